// The game's world stepped frame by frame through RunFrame, as the frame loop
// steps it: jumps and falls, the throw, scoring and damage, the ball speed-ups,
// the stage steps and what a frame draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "world.h"
#include "world_recorder.h"

namespace {

// The player's y after each frame, until the jump or fall is over.
std::vector<int> Heights(GameState &g, FrameKeys first) {
    WorldRecorder out;
    std::vector<int> ys;
    Step(g, first, out);
    ys.push_back(g.player.y);
    for (int i = 0; i < 100 && g.jumping; i++) {
        Step(g, kNoKeys, out);
        ys.push_back(g.player.y);
    }
    return ys;
}

TEST(World, JumpsRiseAndFallByTheStandLevel) {
    // Twice the speed within 48 pixels of the surface, the top at standLevel - 60.
    const std::vector<int> fromGround = {294, 288, 282, 276, 270, 264, 258, 252, 246, 243, 240,
                                         243, 246, 249, 252, 258, 264, 270, 276, 282, 288, 294, 300};
    const std::vector<int> ontoPlatform = {294, 288, 282, 276, 270, 264, 258, 252, 246, 243, 240, 243, 246, 249};
    const std::vector<int> fromPlatform = {243, 237, 231, 225, 219, 213, 207, 201, 195, 192, 189,
                                           192, 195, 198, 201, 207, 213, 219, 225, 231, 237, 243, 249};
    struct Case {
        int x;
        std::vector<int> ys;
        int landedLevel;
    } cases[] = {{240, fromGround, 320}, {200, fromGround, 320}, {140, fromGround, 320},
                 {31, ontoPlatform, 269}, {139, ontoPlatform, 269}, {100, ontoPlatform, 269}};
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.player.x = c.x;
        EXPECT_EQ(Heights(g, kJump), c.ys) << "x " << c.x;
        EXPECT_FALSE(g.jumping);
        EXPECT_EQ(g.player.jumpSpeed, 3);
        WorldRecorder out;
        Step(g, kNoKeys, out); // the stand level follows on the next frame
        EXPECT_EQ(g.standLevel, c.landedLevel) << "x " << c.x;
        EXPECT_EQ(g.player.y, c.landedLevel - 20);
        if (c.landedLevel == 269) {
            EXPECT_EQ(Heights(g, kJump), fromPlatform) << "x " << c.x;
        }
    }
}

TEST(World, WalkingOffThePlatformFallsToTheGround) {
    GameState g = QuietWorld();
    g.player.x = 100;
    Heights(g, kJump);
    WorldRecorder out;
    Step(g, kNoKeys, out);
    ASSERT_EQ(g.standLevel, 269);
    // x 106 ... 136 stays over the platform; at 142 the fall begins.
    for (int i = 0; i < 6; i++) {
        Step(g, kRight, out);
        ASSERT_EQ(g.player.y, 249) << "x " << g.player.x;
        ASSERT_FALSE(g.jumping);
    }
    std::vector<int> expected = {255};
    for (int y = 258; y <= 300; y += 3) expected.push_back(y);
    EXPECT_EQ(Heights(g, kRight), expected);
    EXPECT_EQ(g.player.x, 142);
    EXPECT_EQ(g.standLevel, 269);
    Step(g, kNoKeys, out);
    EXPECT_EQ(g.standLevel, 320);
    EXPECT_EQ(g.player.jumpSpeed, 3);
    EXPECT_EQ(g.player.y, 300);
    EXPECT_FALSE(g.jumping); // standing: nothing moves it any more
}

TEST(World, HoldingTheThrowKeyThrowsAgainOnlyAfterTheLastSnowballLeft) {
    GameState g = QuietWorld();
    WorldRecorder out;
    std::vector<int> launches, ends;
    for (int frame = 0; frame < 400; frame++) {
        bool idle = true;
        for (const Snowball &s : g.snowballs) idle = idle && !s.active;
        const bool wasThrowing = g.throwing;
        const int point = g.point, power = g.spentPower;
        Step(g, kThrow, out);
        int active = 0;
        for (const Snowball &s : g.snowballs) active += s.active;
        if (idle && active) launches.push_back(frame);
        if (wasThrowing && !g.throwing) {
            ends.push_back(frame);
            EXPECT_EQ(g.point - point, 5);
            EXPECT_EQ(g.spentPower - power, 2);
        }
    }
    // The slowest snowball (0, -2) leaves the top after 161 frames (y 300 -> -22).
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(launches[0], 0);
    EXPECT_EQ(ends[0], 160);
    for (size_t i = 0; i + 1 < launches.size(); i++) EXPECT_EQ(launches[i + 1], ends[i] + 1);
    EXPECT_EQ(g.point, 5 * static_cast<int>(ends.size()));
}

TEST(World, ThrownSnowballsStartAtThePlayerAndFlyTheirWays) {
    GameState g = QuietWorld();
    g.player = {77, 300, 3};
    WorldRecorder out;
    Step(g, kThrow, out);
    const int expected[8][2] = {{80, 300}, {77, 302}, {74, 300}, {77, 298},
                                {79, 302}, {75, 298}, {75, 302}, {79, 298}};
    std::vector<std::string> ovals;
    for (const DrawnShape &s : out.shapes)
        if (s.kind == DrawnShape::kOval && s.v[2] == 7) ovals.push_back(s.Describe());
    ASSERT_EQ(ovals.size(), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(g.snowballs[i].x, expected[i][0]) << "slot " << i;
        EXPECT_EQ(g.snowballs[i].y, expected[i][1]) << "slot " << i;
        EXPECT_EQ(ovals[i], "oval " + std::to_string(expected[i][0]) + " " + std::to_string(expected[i][1]) +
                                " 7 5 200 200 250 1");
    }
}

TEST(World, ContactsScoreAndHurtAsTheirBallsAndFlakesAllow) {
    struct Case {
        const char *what;
        std::vector<int> balls; // placed on the player
        int flake;              // placed on the player, or -1
        int point;              // before the frame
        int pointGain, powerCost;
        std::vector<GameSound> sounds;
    } cases[] = {
        {"chaser", {0}, -1, 0, 0, 2, {kDamageSound}},
        {"bouncer 1", {1}, -1, 0, 0, 1, {kDamageSound}},
        {"bouncer 5", {5}, -1, 0, 0, 1, {kDamageSound}},
        {"ball 6", {6}, -1, 0, 0, 0, {}},
        {"ball 7", {7}, -1, 0, 0, 0, {}},
        {"balls 6 and 7 while all seven move", {6, 7}, -1, 2001, 0, 0, {}},
        {"two bouncers cost one", {2, 3}, -1, 0, 0, 1, {kDamageSound}},
        {"everything at once", {0, 1, 6}, 4, 0, 1, 3, {kHitSound, kDamageSound, kDamageSound}},
        // Only flakes 0 and 1 are in play at point 0; flake 12 rests where it started.
        {"a flake not yet in play", {}, 12, 0, 1, 0, {kHitSound}},
        {"the last flake", {}, 19, 0, 1, 0, {kHitSound}},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.point = c.point;
        g.player = {400, 300, 3};
        for (int b : c.balls) g.balls[b] = {405, 285, 0, 0}; // inside the body window
        if (c.flake >= 0) {
            g.flakePositions[c.flake] = {395, 260}; // inside the head window
            g.flakeVelocities[c.flake] = {5, 5};
        }
        WorldRecorder out;
        Step(g, kNoKeys, out);
        EXPECT_EQ(g.point - c.point, c.pointGain) << c.what;
        EXPECT_EQ(g.spentPower - 50, c.powerCost) << c.what;
        EXPECT_EQ(out.sounds, c.sounds) << c.what;
        if (c.flake >= 2) {
            EXPECT_EQ(g.flakePositions[c.flake].x, 395) << "a flake out of play does not move";
        }
    }
}

TEST(World, TheContactWindowIsTheBodyAndTheHeadWithStrictEdges) {
    const Player p = {100, 200, 3};
    struct Case {
        int x, y;
        bool touches;
    } cases[] = {{100, 200, true}, {81, 181, true},  {80, 200, false}, {120, 200, false}, {119, 219, true},
                 {100, 220, false}, {100, 151, true}, {100, 150, false}, {91, 170, true},  {90, 170, false},
                 {109, 189, true},  {110, 175, false}};
    for (const Case &c : cases) EXPECT_EQ(TouchesPlayer(p, c.x, c.y), c.touches) << c.x << "," << c.y;
}

TEST(World, ThePlayerMayLeaveTheScreenAndStillBeTouched) {
    GameState g = QuietWorld();
    WorldRecorder out;
    for (int i = 0; i < 100; i++) Step(g, kLeft, out);
    EXPECT_EQ(g.player.x, 240 - 600);
    g.flakePositions[7] = {-360, 300};
    Step(g, kNoKeys, out);
    EXPECT_EQ(g.point, 1);
    for (int i = 0; i < 300; i++) Step(g, kRight, out);
    EXPECT_EQ(g.player.x, -360 + 1800);
    // Both keys at once cancel.
    Step(g, {true, true, false, false}, out);
    EXPECT_EQ(g.player.x, 1440);
}

TEST(World, BouncersSpeedUpOnePointAtATime) {
    struct Case {
        int point, movedBalls;
        std::vector<int> vxGain, vyGain; // per ball 1..3
        int pointAfter;
    } cases[] = {
        // 520 is a multiple of 130 with three bouncers: ball 1 only, and the point moves on.
        {520, 3, {1, 0, 0}, {0, 0, 0}, 521},
        // 240: a multiple of 120 with one bouncer below 250.
        {240, 1, {1, 0, 0}, {0, 0, 0}, 241},
        // 420: a multiple of 210 with two bouncers: vy of ball 1.
        {420, 2, {0, 0, 0}, {1, 0, 0}, 421},
        // 630 = 210 * 3, not a multiple of 130: vy of ball 1.
        {630, 3, {0, 0, 0}, {1, 0, 0}, 631},
        // 2000 and above: periods 240 and 320, all seven move.
        {2400, 7, {1, 0, 0}, {0, 0, 0}, 2401},
        {2240, 7, {0, 0, 0}, {1, 0, 0}, 2241},
        {499, 2, {0, 0, 0}, {0, 0, 0}, 499},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        for (int i = 1; i <= 7; i++) g.balls[i] = {100 + 60 * i, 100, 2, -3};
        g.point = c.point;
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        EXPECT_EQ(g.point, c.pointAfter) << c.point;
        for (int i = 1; i <= 3; i++) {
            EXPECT_EQ(g.balls[i].vx - 2, c.vxGain[i - 1]) << c.point << " ball " << i;
            EXPECT_EQ(g.balls[i].vy + 3, c.vyGain[i - 1]) << c.point << " ball " << i;
        }
        int moved = 0;
        for (int i = 1; i <= 7; i++) moved += g.balls[i].x != 100 + 60 * i;
        EXPECT_EQ(moved, c.movedBalls) << c.point;
    }
}

TEST(World, BallsBounceOffTheEdgesAndAnIncrementTurnsThem) {
    GameState g = QuietWorld();
    g.balls[1] = {639, 2, 2, -3};
    WorldRecorder out;
    UpdateAndDrawScene(g, out);
    EXPECT_EQ(g.balls[1].x, 641);
    EXPECT_EQ(g.balls[1].y, -1);
    EXPECT_EQ(g.balls[1].vx, -2);
    EXPECT_EQ(g.balls[1].vy, 3);
    // A ball moving left slows down, stops on that axis and turns.
    g.balls[1] = {300, 200, -1, 1};
    g.point = 120;
    UpdateAndDrawScene(g, out);
    EXPECT_EQ(g.balls[1].vx, 0);
    EXPECT_EQ(g.balls[1].x, 300);
}

TEST(World, TheChaserTurnsTowardThePlayer) {
    struct Case {
        Ball ball;
        Player player;
        int vx, vy;
    } cases[] = {
        {{30, 50, 1, 2}, {240, 300, 3}, 2, 2},    // ex/d -0.64, ey/d 0.77: both fast
        {{500, 300, 1, 1}, {240, 290, 3}, -2, -1}, // far to the right, nearly level
        {{240, 100, 2, -2}, {250, 300, 3}, 1, 2},  // straight above
        {{700, 500, -1, -1}, {240, 300, 3}, -2, -1},
        {{700, 100, 1, 2}, {700, 300, 3}, -1, 2}, // level with the player past the right edge: the wall turns it
        {{240, 300, 2, 2}, {240, 300, 3}, 1, 1},  // on the player: both slow
        {{240, 300, -2, -2}, {240, 300, 3}, -1, -1},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.balls[0] = c.ball;
        g.player = c.player;
        SteerChaser(g);
        EXPECT_EQ(g.balls[0].vx, c.vx) << c.ball.x << "," << c.ball.y;
        EXPECT_EQ(g.balls[0].vy, c.vy) << c.ball.x << "," << c.ball.y;
    }
}

TEST(World, TheEndTestTheWrapAndTheCheer) {
    struct Case {
        int point, power;
        bool over;
        int pointAfter, stageAfter;
        bool cheer;
    } cases[] = {
        {3000, 50, true, 3000, 0, false}, {3003, 50, false, 3003, 0, false}, {2999, 87, false, 2999, 0, false},
        {100, 88, true, 100, 0, false},   {30001, 50, false, 7777, 1, false}, {30000, 50, false, 30001, 0, true},
        {1000, 50, false, 1000, 0, true}, {400, 50, false, 400, 0, false},    {500, 50, false, 500, 0, true},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.point = c.point;
        g.spentPower = c.power;
        WorldRecorder out;
        EXPECT_EQ(RunFrame(g, kNoKeys, out), c.over) << c.point;
        if (c.over) {
            EXPECT_TRUE(out.shapes.empty()) << "nothing is drawn after the end test";
            continue;
        }
        // The scene's own steps come after the wrap and the cheer: 30000 is
        // also a speed-up (a multiple of 240) and takes a point.
        EXPECT_EQ(g.point, c.pointAfter) << c.point;
        EXPECT_EQ(g.stage, c.stageAfter) << c.point;
        std::vector<std::string> cheers;
        for (const DrawnShape &s : out.shapes)
            if (s.kind == DrawnShape::kText && s.text == "すごい!") cheers.push_back(s.Describe());
        const std::vector<std::string> places = {
            "text 50 30 255 250 250 すごい!", "text 70 50 255 250 250 すごい!", "text 90 70 255 250 250 すごい!",
            "text 110 90 255 250 250 すごい!", "text 130 110 255 250 250 すごい!"};
        EXPECT_EQ(cheers, c.cheer ? places : std::vector<std::string>()) << c.point;
        EXPECT_EQ(!out.sounds.empty() && out.sounds[0] == kCheerSound, c.cheer) << c.point;
    }
}

TEST(World, StagesStepWithTheBackdrop) {
    struct Case {
        int point, stage;
        const char *picture;
        int pointAfter, stageAfter;
    } cases[] = {
        {0, 0, "picture 21 200 0 0 600 100 0", 0, 0},
        {281, 0, "picture 21 202 0 0 600 100 0", 281, 1},
        {281, 1, "picture 21 202 0 0 600 100 0", 281, 1},
        {561, 1, "picture 21 205 0 280 600 100 0", 561, 2},
        {562, 2, "picture 21 105 100 55 600 200 1", 562, 2},
        {1014, 2, "picture 21 110 100 0 600 200 1", 1015, 3},
        {7777, 1, "picture 21 177 100 172 600 200 1", 7777, 1},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.point = c.point;
        g.stage = c.stage;
        for (Ball &b : g.balls) b.vx = b.vy = 1; // no speed-up takes a point: none of these is a multiple
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        ASSERT_FALSE(out.shapes.empty());
        EXPECT_EQ(out.shapes[0].Describe(), c.picture) << c.point;
        EXPECT_EQ(g.stage, c.stageAfter) << c.point;
        EXPECT_EQ(g.point, c.pointAfter) << c.point;
    }
}

TEST(World, TheFirstFrameDrawsTheSceneInOrder) {
    GameState g = kInitialGameState;
    WorldRecorder out;
    ASSERT_FALSE(Step(g, kNoKeys, out));
    std::vector<std::string> drawn;
    for (const DrawnShape &s : out.shapes) drawn.push_back(s.Describe());
    const std::vector<std::string> expected = {
        "picture 21 200 0 0 600 100 0",
        "text 500 30 255 250 250    0p   stage:0",
        "text 550 400 255 250 250 YP:38",
        // Ball 1, the only bouncer below 250 points.
        "oval 32 11 10 5 0 100 250 1", "circle 32 11 10 230 200 180 0", "circle 32 11 4 20 20 20 1",
        // The chaser, steered on frame 0 to (2, 2), with its oval 5 high.
        "oval 32 52 15 5 0 250 250 1", "circle 32 52 10 230 200 180 0", "circle 32 52 4 20 20 20 1",
        // Flakes 0 and 1.
        "circle 3 4 5 230 250 180 1", "circle 3 4 2 250 150 250 0", "circle 3 4 8 0 190 250 0",
        "circle 204 2 5 230 250 185 1", "circle 204 2 2 240 145 250 0", "circle 204 2 8 0 190 250 0",
        "box 30 270 140 285 0 0 255 1", "box 0 320 700 395 255 255 255 1", "box 25 320 50 395 0 0 0 1",
        "box 75 320 100 395 0 0 0 1", "box 125 320 150 395 0 0 0 1",
        "circle 240 300 20 200 200 255 1", "circle 240 300 10 0 0 0 1", "circle 240 270 10 200 200 255 1",
        "pixel 240 300 40 40 255"};
    EXPECT_EQ(drawn, expected);
}

TEST(World, ColoursFollowThePointsAndTheChaserBreathes) {
    GameState g = QuietWorld();
    g.point = 1234; // 1234/500 + 2 = 4 bouncers, with the extra ovals
    g.frameCount = 13;
    g.balls[0] = {600, 40, 0, 0};
    g.balls[1] = {600, 40, 0, 0};
    WorldRecorder out;
    UpdateAndDrawScene(g, out);
    std::vector<std::string> drawn;
    for (const DrawnShape &s : out.shapes) drawn.push_back(s.Describe());
    // Status colour 250 - 1234 % 250 = 16; ball colours from 1234/3 % 150 = 111, 1234/50 % 100 = 24, 1234/10 % 200 = 123.
    EXPECT_EQ(drawn[1], "text 500 30 255 16 250 1234p   stage:0");
    const std::vector<std::string> ball1 = {"oval 600 40 10 5 0 211 226 1", "circle 600 40 10 230 77 180 0",
                                            "oval 600 40 10 15 200 77 100 0", "oval 600 40 15 10 200 77 150 0",
                                            "circle 600 40 4 20 20 20 1"};
    EXPECT_EQ(std::vector<std::string>(drawn.begin() + 3, drawn.begin() + 8), ball1);
    // Four bouncers of five shapes, then the chaser: frame 13 is in the shrinking half (15 - 3).
    EXPECT_EQ(drawn[3 + 4 * 5], "oval 600 40 15 12 0 250 226 1");
    // All twenty flakes from 900 on; flake 19's blue is 275.
    int flakes = 0;
    for (const std::string &d : drawn) flakes += d.find(" 0 190 250 0") != std::string::npos;
    EXPECT_EQ(flakes, 20) << "1234 is above 900";
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "circle 620 20 5 230 250 275 1"), drawn.end());
    const int breaths[][2] = {{0, 5}, {9, 14}, {10, 15}, {19, 6}, {20, 5}};
    for (const auto &b : breaths) {
        GameState h = QuietWorld();
        h.frameCount = b[0];
        out.Clear();
        UpdateAndDrawScene(h, out);
        EXPECT_EQ(out.shapes[6].v[3], b[1]) << "frame " << b[0];
    }
}

} // namespace

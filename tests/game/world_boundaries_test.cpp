// The world's rules at the exact values where they change, as a player meets
// them: the platform's ends at the x a walk from the start reaches (240 less
// steps of 6), the chaser's steering at the ratio where it speeds up, the
// edges where balls, flakes and snowballs turn or leave, and the point values
// where the bouncers' bands and speed-ups change. Every expected value is
// worked by hand from the rules; the comments show the working.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world.h"
#include "world_recorder.h"

namespace {

// The platform spans 30 < x < 140 for standing and 31 <= x <= 139 for landing.
// Walking from x 240 in steps of 6 the player meets it at 30 (beside), 36 (on),
// 138 (on) and 144 (beside).
TEST(WorldBoundaries, ThePlatformEndsWhereAWalkMeetsThem) {
    struct Walk {
        int fromX;
        FrameKeys keys;
        int toX, y; // after the step
        bool falling;
    } walks[] = {
        // Beside the platform at its height and standing: the speed turns to
        // -3 and the first fall step is doubled (249 + 6 = 255).
        {36, kLeft, 30, 255, true},
        {42, kLeft, 36, 249, false},
        {132, kRight, 138, 249, false},
        {138, kRight, 144, 255, true},
    };
    for (const Walk &w : walks) {
        GameState g = QuietWorld();
        g.player = {w.fromX, 249, 3};
        g.standLevel = 269;
        WorldRecorder out;
        Step(g, w.keys, out);
        EXPECT_EQ(g.player.x, w.toX);
        EXPECT_EQ(g.player.y, w.y) << "walking to x " << w.toX;
        EXPECT_EQ(g.jumping, w.falling) << "walking to x " << w.toX;
        EXPECT_EQ(g.player.jumpSpeed, w.falling ? -3 : 3) << "walking to x " << w.toX;
    }

    // A jump from the ground lands on the platform only over it: rising
    // 294 ... 240 and falling to 249, where 31 <= x <= 139 stops it.
    struct Jump {
        int x;
        int endY, endLevel;
    } jumps[] = {{24, 300, 320}, {30, 300, 320}, {36, 249, 269}, {138, 249, 269}, {144, 300, 320}};
    for (const Jump &j : jumps) {
        GameState g = QuietWorld();
        g.player.x = j.x;
        WorldRecorder out;
        Step(g, kJump, out);
        int frames = 1;
        for (; g.jumping && frames < 100; frames++) Step(g, kNoKeys, out);
        EXPECT_EQ(g.player.y, j.endY) << "jump at x " << j.x;
        // 14 frames to the platform (294 ... 240 is 11, then 243, 246, 249);
        // 23 to come back to the ground.
        EXPECT_EQ(frames, j.endY == 249 ? 14 : 23) << "jump at x " << j.x;
        Step(g, kNoKeys, out);
        EXPECT_EQ(g.standLevel, j.endLevel) << "jump at x " << j.x;
        EXPECT_FALSE(g.jumping) << "jump at x " << j.x;
        EXPECT_EQ(g.player.jumpSpeed, 3) << "jump at x " << j.x;
    }
}

// ex = ball x - player x, ey = player y - ball y, d their length; an axis
// goes at 2 only when its share is beyond 0.6 either way. With (ex, ey) =
// (60, 80) or (80, 60), d is exactly 100 and the shares exactly 0.6 and 0.8.
TEST(WorldBoundaries, TheChaserSpeedsUpOnlyBeyondThreeFifths) {
    const Player player = {300, 280, 3};
    struct Case {
        int ex, ey;
        int vx, vy; // the ball's velocity before
        int wantVx, wantVy;
    } cases[] = {
        // ex > 0: turn to -x, share 0.6 is not beyond: 1; ey > 0: +y, 0.8: 2.
        {60, 80, 1, 1, -1, 2},
        {-60, -80, 1, 1, 1, -2},
        {80, 60, 1, 1, -2, 1},
        {-80, -60, -1, -1, 2, -1},
        {60, -80, -2, 2, -1, -2},
        {-80, 60, 2, -2, 2, 1},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.player = player;
        g.balls[0] = {player.x + c.ex, player.y - c.ey, c.vx, c.vy};
        SteerChaser(g);
        EXPECT_EQ(g.balls[0].vx, c.wantVx) << "ex " << c.ex << " ey " << c.ey;
        EXPECT_EQ(g.balls[0].vy, c.wantVy) << "ex " << c.ex << " ey " << c.ey;
    }
}

// The chaser is steered on frames 0, 180, 360 ... only. Placed at (300, 100)
// moving (-1, -1) with the player at (240, 300), a steering turns it down
// toward the player at 2 (ey / d = 200 / 209 is beyond 0.6); a frame without
// one leaves its speed as it is.
TEST(WorldBoundaries, TheChaserIsSteeredOnEvery180thFrameOnly) {
    std::vector<int> steered;
    for (int frame = 0; frame <= 400; frame++) {
        GameState g = QuietWorld();
        g.frameCount = frame;
        g.balls[0] = {300, 100, -1, -1};
        WorldRecorder out;
        RunFrame(g, kNoKeys, out);
        if (g.balls[0].vy != -1) steered.push_back(frame);
    }
    EXPECT_EQ(steered, std::vector<int>({0, 180, 360}));
}

// Straight above or below the player (ex 0) the chaser keeps the x direction
// the walls give it: at x 640 and x 0 exactly it is still inside and keeps
// its own; one pixel beyond, it turns.
TEST(WorldBoundaries, TheChaserTurnsAtAWallOnlyPastIt) {
    struct Case {
        int x, vx, wantVx;
    } cases[] = {{640, 1, 1}, {641, 1, -1}, {0, -2, -1}, {-1, -2, 1}};
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.player = {c.x, 300, 3};
        g.balls[0] = {c.x, 100, c.vx, 1};
        SteerChaser(g);
        EXPECT_EQ(g.balls[0].vx, c.wantVx) << "x " << c.x;
        EXPECT_EQ(g.balls[0].vy, 2) << "x " << c.x; // ey 200 = d: straight down, fast
    }
}

// A bouncer turns only once its new position is past an edge: landing
// exactly on 0 or 640 (480) keeps its way.
TEST(WorldBoundaries, BouncersTurnOnlyPastTheEdges) {
    struct Case {
        Ball before;
        Ball after;
    } cases[] = {
        {{638, 200, 2, 1}, {640, 201, 2, 1}},   {{639, 200, 2, 1}, {641, 201, -2, 1}},
        {{2, 200, -2, 1}, {0, 201, -2, 1}},     {{1, 200, -2, 1}, {-1, 201, 2, 1}},
        {{300, 478, 1, 2}, {301, 480, 1, 2}},   {{300, 479, 1, 2}, {301, 481, 1, -2}},
        {{300, 2, 1, -2}, {301, 0, 1, -2}},     {{300, 1, 1, -2}, {301, -1, 1, 2}},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.point = 1; // one bouncer, no speed-up
        g.balls[1] = c.before;
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        const Ball &b = g.balls[1];
        EXPECT_EQ(std::vector<int>({b.x, b.y, b.vx, b.vy}),
                  std::vector<int>({c.after.x, c.after.y, c.after.vx, c.after.vy}))
            << "from " << c.before.x << "," << c.before.y;
    }
    // The chaser turns on its position before it moves, every frame.
    struct Chase {
        Ball before;
        Ball after;
    } chases[] = {
        {{640, 200, 2, 1}, {642, 201, 2, 1}}, {{641, 200, 2, 1}, {639, 201, -2, 1}},
        {{300, 480, 1, 2}, {301, 482, 1, 2}}, {{300, 481, 1, 2}, {301, 479, 1, -2}},
        {{0, 200, -1, 1}, {-1, 201, -1, 1}},  {{300, 0, 1, -1}, {301, -1, 1, -1}},
    };
    for (const Chase &c : chases) {
        GameState g = QuietWorld();
        g.balls[0] = c.before;
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        const Ball &b = g.balls[0];
        EXPECT_EQ(std::vector<int>({b.x, b.y, b.vx, b.vy}),
                  std::vector<int>({c.after.x, c.after.y, c.after.vx, c.after.vy}))
            << "chaser from " << c.before.x << "," << c.before.y;
    }
}

// The bouncers' bands: below 500, point/250 + 1 balls with speed-ups at
// multiples of 120 (x) and 210 (y); from 500, point/500 + 2 balls, 130 and
// 210, with the extra ovals; from 2000, all seven, 240 and 320.
TEST(WorldBoundaries, TheBouncerBandsChangeAtTheirExactPoints) {
    struct Case {
        int point;
        int moved;     // bouncers that moved
        bool extra;    // the two extra ovals per ball
        int vxGain, vyGain; // of ball 1
        int pointAfter;
    } cases[] = {
        {0, 1, false, 0, 0, 0},       // a multiple of everything, but not above 0
        {249, 1, false, 0, 0, 249},   {250, 2, false, 0, 0, 250},
        {360, 2, false, 1, 0, 361},   // 3 x 120
        {480, 2, false, 1, 0, 481},   // 4 x 120, the last below 500
        {499, 2, false, 0, 0, 499},   {500, 3, true, 0, 0, 500}, // 500 is neither 130k nor 210k
        {840, 3, true, 0, 1, 841},    // 4 x 210
        {1040, 4, true, 1, 0, 1041},  // 8 x 130
        {1890, 5, true, 0, 1, 1891},  // 9 x 210
        {1950, 5, true, 1, 0, 1951},  // 15 x 130, the last below 2000
        {1999, 5, true, 0, 0, 1999},  {2000, 7, false, 0, 0, 2000},
        {2080, 7, false, 0, 0, 2080}, // 16 x 130, but past 2000 the period is 240
        {2160, 7, false, 1, 0, 2161}, // 9 x 240
        {2520, 7, false, 0, 0, 2520}, // 12 x 210 in the band where y's period is 320
        {2560, 7, false, 0, 1, 2561}, // 8 x 320
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        for (int i = 1; i <= 7; i++) g.balls[i] = {60 * i, 200, 2, 3};
        g.point = c.point;
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        int moved = 0;
        for (int i = 1; i <= 7; i++) moved += g.balls[i].x != 60 * i;
        int extraOvals = 0;
        for (const DrawnShape &s : out.shapes)
            extraOvals += s.kind == DrawnShape::kOval && s.v[2] == 10 && s.v[3] == 15;
        EXPECT_EQ(moved, c.moved) << "point " << c.point;
        EXPECT_EQ(extraOvals, c.extra ? c.moved : 0) << "point " << c.point;
        EXPECT_EQ(g.balls[1].vx - 2, c.vxGain) << "point " << c.point;
        EXPECT_EQ(g.balls[1].vy - 3, c.vyGain) << "point " << c.point;
        EXPECT_EQ(g.point, c.pointAfter) << "point " << c.point;
    }
}

// Below 900 points, point/50 + 2 flakes move and turn past 635 and 475; from
// 900 all twenty, turning past 640 and 480.
TEST(WorldBoundaries, TheFlakesBandChangesAt900) {
    struct Case {
        int point;
        int drawn;
        Point2 at, v;    // flake 0 before
        Point2 atAfter;  // ... and after
    } cases[] = {
        {0, 2, {634, 100}, {1, 1}, {635, 101}},   {0, 2, {635, 100}, {1, 1}, {636, 101}},
        {0, 2, {636, 100}, {1, 1}, {635, 101}},   {0, 2, {300, 475}, {1, 1}, {301, 476}},
        {0, 2, {300, 476}, {1, 1}, {301, 475}},   {0, 2, {0, 0}, {-1, -1}, {-1, -1}},
        {0, 2, {-1, -1}, {-1, -1}, {0, 0}},       {49, 2, {10, 10}, {1, 1}, {11, 11}},
        {50, 3, {10, 10}, {1, 1}, {11, 11}},
        {899, 19, {636, 476}, {1, 1}, {635, 475}}, {900, 20, {636, 476}, {1, 1}, {637, 477}},
        {900, 20, {640, 480}, {1, 1}, {641, 481}}, {900, 20, {641, 481}, {1, 1}, {640, 480}},
    };
    for (const Case &c : cases) {
        GameState g = QuietWorld();
        g.point = c.point;
        g.flakePositions[0] = c.at;
        g.flakeVelocities[0] = c.v;
        WorldRecorder out;
        UpdateAndDrawScene(g, out);
        int drawn = 0;
        for (const DrawnShape &s : out.shapes)
            drawn += s.kind == DrawnShape::kCircle && s.v[2] == 8 && s.colour.g == 190;
        EXPECT_EQ(drawn, c.drawn) << "point " << c.point;
        EXPECT_EQ(g.flakePositions[0].x, c.atAfter.x) << "point " << c.point << " from x " << c.at.x;
        EXPECT_EQ(g.flakePositions[0].y, c.atAfter.y) << "point " << c.point << " from y " << c.at.y;
    }
}

// A snowball leaves once it is beyond -20 or 670 across and -20 or 500 down:
// on the limit it is still in the air and the throw goes on.
TEST(WorldBoundaries, SnowballsLeaveOnlyBeyondTheLimits) {
    GameState g = QuietWorld();
    g.throwing = true;
    for (Snowball &s : g.snowballs) s.active = 0;
    // Slots 0 to 3 fly right, down, left and up; each ends this frame on its limit.
    g.snowballs[0] = {667, 100, 3, 0, 1};
    g.snowballs[1] = {100, 498, 0, 2, 1};
    g.snowballs[2] = {-17, 100, -3, 0, 1};
    g.snowballs[3] = {100, -18, 0, -2, 1};
    WorldRecorder out;
    UpdateAndDrawScene(g, out);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g.snowballs[i].active, 1) << "slot " << i;
    EXPECT_TRUE(g.throwing);
    EXPECT_EQ(g.point, 0);
    EXPECT_EQ(g.spentPower, 50);
    // One more step takes each beyond: the throw ends, +5 points and 2 power.
    out.Clear();
    UpdateAndDrawScene(g, out);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g.snowballs[i].active, 0) << "slot " << i;
    EXPECT_FALSE(g.throwing);
    EXPECT_EQ(g.point, 5);
    EXPECT_EQ(g.spentPower, 52);
}

} // namespace

// The game's world state and the rules of a frame: walking, jumping and
// falling, the snow throw, the chaser's steering and the contacts.
#include "world.h"

#include <math.h>

const GameState kInitialGameState = {
    {{30, 50, 1, 2}, {30, 10, 2, 1}, {125, 3, 1, 2}, {120, 45, 2, 2},
     {300, 8, 2, 2}, {42, 17, 2, 2}, {120, 31, 1, 2}, {82, 12, 2, 2}},
    {240, 300, 3},
    {{0, 0}, {200, 0}, {30, 0}, {50, 0}, {120, 0}, {220, 0}, {260, 0}, {420, 0}, {360, 0}, {502, 0},
     {32, 0}, {610, 0}, {69, 0}, {188, 0}, {88, 0}, {320, 0}, {199, 0}, {601, 0}, {555, 0}, {0, 0}},
    {{3, 4}, {4, 2}, {4, 1}, {3, 4}, {2, 5}, {6, 2}, {2, 1}, {5, 2}, {3, 5}, {1, 4},
     {2, 1}, {4, 2}, {8, 3}, {7, 5}, {1, 7}, {7, 2}, {8, 6}, {9, 6}, {3, 9}, {10, 3}},
    {{0, 0, 3, 0, 0}, {0, 0, 0, 2, 0}, {0, 0, -3, 0, 0}, {0, 0, 0, -2, 0},
     {0, 0, 2, 2, 0}, {0, 0, -2, -2, 0}, {0, 0, -2, 2, 0}, {0, 0, 2, -2, 0}},
    320,
    50,
    "すごい!",
    0,
    0,
    0,
    0,
    false,
    false,
};

GameState gGame = kInitialGameState;

namespace {

const int kGroundY = 300;         // the player's y standing on the snow field
const int kPlatformY = 249;       // ... and on the platform
const int kGroundLevel = 320;     // standLevel on the ground
const int kPlatformLevel = 269;   // standLevel on the platform
const int kPowerLimit = 88;       // spentPower that ends the game
const int kEndingPoint = 3000;    // the one point value that ends the game
const int kPointWrap = 30000;     // points above this start a new stage
const int kChaserSteerPeriod = 180;

} // namespace

bool TouchesPlayer(const Player &p, int x, int y) {
    const bool body = p.x - 20 < x && x < p.x + 20 && p.y - 20 < y && y < p.y + 20;
    const bool head = p.x - 10 < x && x < p.x + 10 && p.y - 50 < y && y < p.y - 10;
    return body || head;
}

void StepJump(GameState &g) {
    Player &p = g.player;
    int v = p.jumpSpeed;
    const int level = g.standLevel;
    // Near the surface the player moves twice as fast.
    if (level - 48 <= p.y + 20 && p.y + 20 <= level)
        p.y -= 2 * v;
    else
        p.y -= v;
    if (p.y + 20 == level - 20 * v) v = -v; // the top of the jump
    if (31 <= p.x && p.x <= 139 && p.y == kPlatformY && v < 0) {
        v = -v; // landed on the platform
        g.jumping = false;
    } else if (p.y == kGroundY) {
        g.jumping = false;
        if (v <= 0) v = -v;
    }
    p.jumpSpeed = v;
}

void SteerChaser(GameState &g) {
    Ball &ball = g.balls[0];
    const int ex = ball.x - g.player.x;
    const int ey = g.player.y - ball.y;
    const double d = sqrt(static_cast<double>(ex) * ex + static_cast<double>(ey) * ey);
    int vx = ball.vx, vy = ball.vy;
    ReflectAtWalls(ball.x, ball.y, vx, vy);
    // Turn toward the player on each axis.
    if ((ex > 0 && vx > 0) || (ex < 0 && vx < 0)) vx = -vx;
    if ((ey > 0 && vy < 0) || (ey < 0 && vy > 0)) vy = -vy;
    const double fx = d == 0 ? 0 : ex / d, fy = d == 0 ? 0 : ey / d;
    ball.vx = (vx > 0 ? 1 : -1) * (fx < -0.6 || fx > 0.6 ? 2 : 1);
    ball.vy = (vy > 0 ? 1 : -1) * (fy < -0.6 || fy > 0.6 ? 2 : 1);
}

void ReflectAtWalls(int x, int y, int &vx, int &vy) {
    if (x > 640 || x < 0) vx = -vx;
    if (y > 480 || y < 0) vy = -vy;
}

void PlaceSnowballsAtPlayer(GameState &g) {
    for (Snowball &s : g.snowballs) {
        if (!s.active) continue;
        s.x = g.player.x;
        s.y = g.player.y;
    }
}

void StartThrowIfIdle(GameState &g) {
    for (const Snowball &s : g.snowballs)
        if (s.active) return;
    for (Snowball &s : g.snowballs) s.active = 1;
    PlaceSnowballsAtPlayer(g);
}

void ApplyStandLevelRules(GameState &g) {
    Player &p = g.player;
    if (p.y + 20 == kGroundLevel) g.standLevel = kGroundLevel;
    if (30 < p.x && p.x < 140) {
        if (p.y + 20 == kPlatformLevel && !g.jumping) g.standLevel = kPlatformLevel;
    } else if (p.y + 20 == kPlatformLevel) {
        // At platform height beside the platform: walked off, start falling.
        if (!g.jumping) p.jumpSpeed = -p.jumpSpeed;
        g.jumping = true;
    }
}

void CheckPlayerContacts(GameState &g, WorldOutput &out) {
    for (const Point2 &flake : g.flakePositions) {
        if (!TouchesPlayer(g.player, flake.x, flake.y)) continue;
        out.Sound(kHitSound);
        g.point += 1;
        break;
    }
    // Balls 6 and 7 never hurt.
    for (int i = 1; i <= 5; i++) {
        if (!TouchesPlayer(g.player, g.balls[i].x, g.balls[i].y)) continue;
        out.Sound(kDamageSound);
        g.spentPower += 1;
        break;
    }
    if (TouchesPlayer(g.player, g.balls[0].x, g.balls[0].y)) {
        out.Sound(kDamageSound);
        g.spentPower += 2;
    }
}

bool RunFrame(GameState &g, const FrameKeys &keys, WorldOutput &out) {
    // The player may leave the screen sideways: x is never clamped.
    if (keys.left) g.player.x -= 6;
    if (keys.right) g.player.x += 6;
    if (keys.jump) g.jumping = true;
    if (!g.throwing && keys.throwKey) g.throwing = true;
    if (g.throwing) StartThrowIfIdle(g);
    ApplyStandLevelRules(g);

    // point can step past the ending value by 5, and the game then goes on.
    if (g.spentPower >= kPowerLimit || g.point == kEndingPoint) return true;
    if (g.point > kPointWrap) {
        g.stage += 1;
        g.point = 7777;
    }
    if (g.point % 500 == 0 && g.point > 400) {
        out.Sound(kCheerSound);
        static const int kCheerPlaces[5][2] = {{50, 30}, {70, 50}, {90, 70}, {110, 90}, {130, 110}};
        for (const auto &at : kCheerPlaces) out.Text(at[0], at[1], {255, 250, 250}, g.cheerText, 0, 0);
    }
    if (g.jumping) StepJump(g);
    if (g.frameCount % kChaserSteerPeriod == 0) SteerChaser(g);
    CheckPlayerContacts(g, out);
    UpdateAndDrawScene(g, out);
    return false;
}

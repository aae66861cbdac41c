// One frame of the scene: the backdrop and the stage steps, the status texts,
// the snowballs, the bouncing balls and their speed-ups, the chaser, the
// flakes, the scenery and the snowman, moved and drawn in that order.
#include "world.h"

#include <initializer_list>

namespace {

const Rgb kPale = {255, 250, 250};
const Rgb kBallCore = {20, 20, 20};
const Rgb kSnow = {200, 200, 255};

// Pictures and stage steps: picture A scrolls until point 562, then picture B.
void DrawBackdrop(GameState &g, WorldOutput &out) {
    if (g.point < 562) {
        out.Picture(21, g.point / 100 + 200, 0, g.point % 281, 600, 100, 0);
        if (g.point == 281 && g.stage == 0) g.stage = 1;
        if (g.point == 561 && g.stage == 1) g.stage = 2;
    } else {
        out.Picture(21, g.point / 100 + 100, 100, g.point % 507, 600, 200, 1);
        if (g.point % 507 == 0) {
            g.stage += 1;
            g.point += 1;
        }
    }
}

void MoveAndDrawSnowballs(GameState &g, WorldOutput &out) {
    bool anyActive = false;
    for (Snowball &s : g.snowballs) {
        if (!s.active) continue;
        s.x += s.vx;
        s.y += s.vy;
        // A snowball that leaves the play area is still drawn this frame.
        if (s.x < -20 || s.x > 670 || s.y < -20 || s.y > 500)
            s.active = 0;
        else
            anyActive = true;
        out.Oval(s.x, s.y, 7, 5, {200, 200, 250}, true);
    }
    // The throw is over once its last snowball has left.
    if (g.throwing && !anyActive) {
        g.spentPower += 2;
        g.throwing = false;
        g.point += 5;
    }
}

// How many bouncers move and how often they speed up, by point.
struct BouncerBand {
    int count, vxPeriod, vyPeriod;
    bool extraOvals;
};

BouncerBand BandFor(int point) {
    if (point < 500) return {point / 250 + 1, 120, 210, false};
    if (point < 2000) return {point / 500 + 2, 130, 210, true};
    return {7, 240, 320, false};
}

void DrawBall(const Ball &b, int point, WorldOutput &out, bool extraOvals) {
    const int ring = 200 - (point / 10) % 200;
    out.Oval(b.x, b.y, 10, 5, {0, (point / 3) % 150 + 100, 250 - (point / 50) % 100}, true);
    out.Circle(b.x, b.y, 10, {230, ring, 180}, false);
    if (extraOvals) {
        out.Oval(b.x, b.y, 10, 15, {200, ring, 100}, false);
        out.Oval(b.x, b.y, 15, 10, {200, ring, 150}, false);
    }
    out.Circle(b.x, b.y, 4, kBallCore, true);
}

void BounceBall(Ball &b) { ReflectAtWalls(b.x, b.y, b.vx, b.vy); }

void MoveAndDrawBouncers(GameState &g, WorldOutput &out) {
    // The band is read again after each ball, since a speed-up adds a point.
    for (int i = 1; i <= 7 && i <= BandFor(g.point).count; i++) {
        const BouncerBand band = BandFor(g.point);
        Ball &b = g.balls[i];
        // The extra point keeps the same value from speeding up the next ball.
        if (g.point > 0 && g.point % band.vxPeriod == 0) {
            b.vx += 1;
            g.point += 1;
        }
        if (g.point > 0 && g.point % band.vyPeriod == 0) {
            b.vy += 1;
            g.point += 1;
        }
        b.x += b.vx;
        b.y += b.vy;
        BounceBall(b);
        DrawBall(b, g.point, out, band.extraOvals);
    }
}

void MoveAndDrawChaser(GameState &g, WorldOutput &out) {
    Ball &c = g.balls[0];
    BounceBall(c);
    c.y += c.vy;
    c.x += c.vx;
    // The oval breathes between 5 and 15 pixels high over 20 frames.
    const int phase = g.frameCount % 10;
    const int height = g.frameCount % 20 < 10 ? phase + 5 : 15 - phase;
    out.Oval(c.x, c.y, 15, height, {0, 250, 250 - (g.point / 50) % 100}, true);
    out.Circle(c.x, c.y, 10, {230, 200 - (g.point / 10) % 200, 180}, false);
    out.Circle(c.x, c.y, 4, kBallCore, true);
}

void MoveAndDrawFlakes(GameState &g, WorldOutput &out) {
    const bool early = g.point < 900;
    const int count = early ? g.point / 50 + 2 : 20;
    const int limitX = early ? 635 : 640, limitY = early ? 475 : 480;
    for (int i = 0; i < 20 && i < count; i++) {
        Point2 &at = g.flakePositions[i];
        Point2 &v = g.flakeVelocities[i];
        if (at.x > limitX || at.x < 0) v.x = -v.x;
        if (at.y > limitY || at.y < 0) v.y = -v.y;
        at.x += v.x;
        at.y += v.y;
        // From flake 16 on the blue passes 255; it goes to the colour call as it is.
        out.Circle(at.x, at.y, 5, {230, 250, 180 + 5 * i}, true);
        out.Circle(at.x, at.y, 2, {250 - 10 * i, 150 - 5 * i, 250}, false);
        out.Circle(at.x, at.y, 8, {0, 190, 250}, false);
    }
}

void DrawScenery(WorldOutput &out) {
    out.Box(30, 270, 140, 285, {0, 0, 255}, true);   // the platform
    out.Box(0, 320, 700, 395, {255, 255, 255}, true); // the snow field
    for (int x : {25, 75, 125}) out.Box(x, 320, x + 25, 395, {0, 0, 0}, true);
}

void DrawSnowman(const Player &p, WorldOutput &out) {
    out.Circle(p.x, p.y, 20, kSnow, true);
    out.Circle(p.x, p.y, 10, {0, 0, 0}, true);
    out.Circle(p.x, p.y - 30, 10, kSnow, true);
    out.Pixel(p.x, p.y, {40, 40, 255});
}

} // namespace

void UpdateAndDrawScene(GameState &g, WorldOutput &out) {
    DrawBackdrop(g, out);
    const Rgb status = g.point >= 500 ? Rgb{255, 250 - g.point % 250, 250} : kPale;
    out.Text(500, 30, status, "%4dp   stage:%d", g.point, g.stage);
    out.Text(550, 400, kPale, "YP:%d", 88 - g.spentPower, 0);
    MoveAndDrawSnowballs(g, out);
    MoveAndDrawBouncers(g, out);
    MoveAndDrawChaser(g, out);
    MoveAndDrawFlakes(g, out);
    DrawScenery(out);
    DrawSnowman(g.player, out);
}

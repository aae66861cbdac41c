// A WorldOutput that keeps what a frame draws and plays, so that tests can
// step the game's world without a window.
#ifndef TESTS_GAME_WORLD_RECORDER_H
#define TESTS_GAME_WORLD_RECORDER_H

#include <stdio.h>

#include <string>
#include <vector>

#include "world.h"

struct DrawnShape {
    enum Kind { kPicture, kText, kBox, kCircle, kOval, kPixel } kind;
    int v[7];   // the coordinates in call order (picture: x, y, srcX, srcY, width, height, picture)
    Rgb colour; // not used by pictures
    bool filled;
    std::string text; // the formatted text

    // One line: "circle 10 20 5 255 0 0 1", "picture 21 200 0 0 600 100 0", "text 500 30 255 250 250    0p".
    std::string Describe() const {
        static const char *const kNames[] = {"picture", "text", "box", "circle", "oval", "pixel"};
        static const int kCoordinates[] = {7, 2, 4, 3, 4, 2};
        std::string line = kNames[kind];
        char number[16];
        for (int i = 0; i < kCoordinates[kind]; i++) {
            snprintf(number, sizeof number, " %d", v[i]);
            line += number;
        }
        if (kind == kPicture) return line;
        snprintf(number, sizeof number, " %d %d %d", colour.r, colour.g, colour.b);
        line += number;
        if (kind == kText) return line + " " + text;
        if (kind != kPixel) line += filled ? " 1" : " 0";
        return line;
    }
};

class WorldRecorder : public WorldOutput {
  public:
    std::vector<DrawnShape> shapes;
    std::vector<GameSound> sounds;

    void Picture(int x, int y, int srcX, int srcY, int width, int height, int picture) override {
        shapes.push_back({DrawnShape::kPicture, {x, y, srcX, srcY, width, height, picture}, {}, false, ""});
    }
    void Text(int x, int y, Rgb colour, const char *format, int a, int b) override {
        char text[128];
        snprintf(text, sizeof text, format, a, b);
        shapes.push_back({DrawnShape::kText, {x, y}, colour, false, text});
    }
    void Box(int x1, int y1, int x2, int y2, Rgb colour, bool filled) override {
        shapes.push_back({DrawnShape::kBox, {x1, y1, x2, y2}, colour, filled, ""});
    }
    void Circle(int x, int y, int radius, Rgb colour, bool filled) override {
        shapes.push_back({DrawnShape::kCircle, {x, y, radius}, colour, filled, ""});
    }
    void Oval(int x, int y, int radiusX, int radiusY, Rgb colour, bool filled) override {
        shapes.push_back({DrawnShape::kOval, {x, y, radiusX, radiusY}, colour, filled, ""});
    }
    void Pixel(int x, int y, Rgb colour) override { shapes.push_back({DrawnShape::kPixel, {x, y}, colour, false, ""}); }
    void Sound(GameSound sound) override { sounds.push_back(sound); }

    void Clear() {
        shapes.clear();
        sounds.clear();
    }
};

// The keys of one frame, as the game's loop reads them.
const FrameKeys kNoKeys = {false, false, false, false};
const FrameKeys kLeft = {true, false, false, false};
const FrameKeys kRight = {false, true, false, false};
const FrameKeys kJump = {false, false, true, false};
const FrameKeys kThrow = {false, false, false, true};

// The initial world with every ball and flake parked far from the player and
// standing still, so that only what a test sets up can touch the player.
inline GameState QuietWorld() {
    GameState g = kInitialGameState;
    // Beyond the edges a ball only turns on the spot, and the chaser is too far to reach the player.
    for (Ball &b : g.balls) b = {-1000, -1000, 0, 0};
    for (int i = 0; i < 20; i++) {
        g.flakePositions[i] = {620, 20};
        g.flakeVelocities[i] = {0, 0};
    }
    return g;
}

// Runs one frame as the game's loop does and counts it.
inline bool Step(GameState &g, const FrameKeys &keys, WorldRecorder &out) {
    out.Clear();
    const bool over = RunFrame(g, keys, out);
    if (!over) g.frameCount += 1;
    return over;
}

#endif

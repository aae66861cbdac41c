// The game's world: the snowman, the balls, the flakes and the snow throw.
//
// The rules here are plain functions of a GameState: they call nothing of the
// library. What a frame shows and plays goes to a WorldOutput, which the game
// implements with the library's drawing and sound calls and a test implements
// with a recorder, so that a test can step the world frame by frame.
#ifndef GAME_WORLD_H
#define GAME_WORLD_H

#include <stdint.h>

struct Ball {
    int32_t x, y, vx, vy;
};

struct Player {
    int32_t x, y, jumpSpeed; // centre of the body; jumpSpeed > 0 rises
};

struct Point2 {
    int32_t x, y;
};

struct Snowball {
    int32_t x, y, vx, vy;
    uint8_t active;
};

struct GameState {
    Ball balls[8]; // ball 0 chases the player; 1 to 7 bounce
    Player player;
    Point2 flakePositions[20];
    Point2 flakeVelocities[20];
    Snowball snowballs[8];
    int32_t standLevel; // y + 20 of the surface under the player
    int32_t spentPower; // the screen shows 88 - spentPower
    const char *cheerText;
    int32_t point;
    int32_t stage;
    int32_t finalScore;
    int32_t frameCount;
    bool jumping;
    bool throwing;
};

// The state every run starts from, and the running game's state.
extern const GameState kInitialGameState;
extern GameState gGame;

struct Rgb {
    int r, g, b;
};

enum GameSound { kHitSound, kMusic, kCheerSound, kDamageSound };

// Where a frame's drawing and sounds go, in the order the frame makes them.
// Coordinates are pixels of the 640 x 480 client area; filled false draws an
// outline.
class WorldOutput {
  public:
    virtual ~WorldOutput() = default;
    // The width x height rectangle of picture 0 (A) or 1 (B) at (srcX, srcY),
    // drawn with its top-left corner at (x, y) and its transparent colour left out.
    virtual void Picture(int x, int y, int srcX, int srcY, int width, int height, int picture) = 0;
    // printf-style text with the default font; the format uses at most a and b.
    virtual void Text(int x, int y, Rgb colour, const char *format, int a, int b) = 0;
    virtual void Box(int x1, int y1, int x2, int y2, Rgb colour, bool filled) = 0;
    virtual void Circle(int x, int y, int radius, Rgb colour, bool filled) = 0;
    virtual void Oval(int x, int y, int radiusX, int radiusY, Rgb colour, bool filled) = 0;
    virtual void Pixel(int x, int y, Rgb colour) = 0;
    // Starts the sound from its beginning and returns at once.
    virtual void Sound(GameSound sound) = 0;
};

// The keys a frame acts on: the cursor keys, Space, and Z or X.
struct FrameKeys {
    bool left, right, jump, throwKey;
};

// One frame of play after the present and the clear: the keys, the throw
// start, the stand level, the end test, the wrap, the cheer, the jump, the
// chaser's steering, the contacts and the scene. Returns true when the game is
// over; nothing after the end test has run then. frameCount is left to the
// caller, which counts a frame once its wait is over.
bool RunFrame(GameState &g, const FrameKeys &keys, WorldOutput &out);

// One frame of vertical motion while jumping or falling.
void StepJump(GameState &g);
// Turns ball 0 toward the player and sets its speed (every 180th frame).
void SteerChaser(GameState &g);
// A ball beyond an edge of the 640 x 480 field turns back on that axis.
void ReflectAtWalls(int x, int y, int &vx, int &vy);
// Puts every active snowball at the player.
void PlaceSnowballsAtPlayer(GameState &g);
// Launches all eight snowballs when none is in the air.
void StartThrowIfIdle(GameState &g);
// The stand-level and platform rules, run after the movement keys.
void ApplyStandLevelRules(GameState &g);
// Flakes score and balls hurt where they stood at the end of the last frame.
void CheckPlayerContacts(GameState &g, WorldOutput &out);
// Moves the snowballs, balls and flakes, applies the scoring and stage rules,
// and draws the frame.
void UpdateAndDrawScene(GameState &g, WorldOutput &out);
// True when (x, y) touches the player's body or head.
bool TouchesPlayer(const Player &player, int x, int y);

#endif

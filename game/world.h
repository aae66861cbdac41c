// The game's world: the snowman, the balls, the flakes and the snow throw.
#ifndef GAME_WORLD_H
#define GAME_WORLD_H

#include <stdint.h>

struct Ball {
    int32_t x, y, vx, vy;
};

struct Player {
    int32_t x, y, jumpSpeed;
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
    int32_t standLevel;
    int32_t spentPower;
    const char *cheerText;
    int32_t point;
    int32_t stage;
    int32_t finalScore;
    int32_t frameCount;
    bool jumping;
    bool throwing;
};

extern GameState gGame;

void StepJump();
void SteerChaser();
void PlaceSnowballsAtPlayer();
// Starts a throw when no snowball is in the air.
void StartThrowIfIdle();
// The stand-level and platform rules, run after the movement keys.
void ApplyStandLevelRules();
void CheckPlayerContacts(int hitSound, int damageSound);
void UpdateAndDrawScene(int pictureA, int pictureB);

#endif

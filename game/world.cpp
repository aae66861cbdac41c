// The game's world state.
//
// Movement, contacts and drawing of the world are not written yet: the world
// stands still and nothing is drawn.
#include "world.h"

GameState gGame = {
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

void StepJump() {}

void SteerChaser() {}

void PlaceSnowballsAtPlayer() {}

void StartThrowIfIdle() {}

void ApplyStandLevelRules() {}

void CheckPlayerContacts(int, int) {}

void UpdateAndDrawScene(int, int) {}

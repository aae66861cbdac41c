// The game's final score and its letter rank.
#ifndef GAME_SCORE_H
#define GAME_SCORE_H

int FinalScore(int stage, int point);
// 'F', 'C', 'B', 'A', 'S' or 'Y'.
char RankLetter(int finalScore);
// The comment shown under the score, or nullptr for ranks without one.
const char *RankComment(char rank);

#endif

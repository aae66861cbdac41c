// Final score and letter rank.
#include "score.h"

// Stage 2 with point 300 gives 2 * 5000 + 300 * 112 = 43600.
int FinalScore(int stage, int point) { return stage * 5000 + point * 112; }

// The limits are tested in rising order, so 43600 falls through 'F' and returns 'C'.
char RankLetter(int finalScore) {
    if (finalScore < 10000) return 'F';
    if (finalScore < 70000) return 'C';
    if (finalScore < 150000) return 'B';
    if (finalScore < 250000) return 'A';
    if (finalScore < 400000) return 'S';
    return 'Y';
}

// Ranks 'B' and 'C' have no case and get nullptr.
const char *RankComment(char rank) {
    switch (rank) {
    case 'A': return "まずまず！";
    case 'F': return "うん";
    case 'S': return "すごい！どんどん行こう！";
    case 'Y': return "おめでとう！";
    default: return nullptr;
    }
}

// The game's final score and rank boundaries.
#include <gtest/gtest.h>

#include <string.h>

#include "score.h"

namespace {

TEST(Score, RankBoundaries) {
    // Each lower bound is paired with the score 8 below it, the highest score a game can reach
    // under that bound, because every final score is a multiple of 8.
    struct Case {
        int score;
        char rank;
    } cases[] = {{0, 'F'},      {9992, 'F'},   {10000, 'C'},  {69992, 'C'},  {70000, 'B'},   {149992, 'B'},
                 {150000, 'A'}, {249992, 'A'}, {250000, 'S'}, {399992, 'S'}, {400000, 'Y'}, {3000000, 'Y'}};
    for (const Case &c : cases) EXPECT_EQ(RankLetter(c.score), c.rank) << c.score;
}

TEST(Score, FinalScoreWeighsStagesAndPoints) {
    EXPECT_EQ(FinalScore(0, 0), 0);
    EXPECT_EQ(FinalScore(2, 3000), 2 * 5000 + 3000 * 112);
    // 5000 and 112 are both multiples of 8 (625 x 8 and 14 x 8), so every weighted sum is too.
    EXPECT_EQ(FinalScore(1, 7777) % 8, 0);
}

TEST(Score, CommentsByRank) {
    EXPECT_STREQ(RankComment('A'), "まずまず！");
    EXPECT_STREQ(RankComment('F'), "うん");
    EXPECT_STREQ(RankComment('S'), "すごい！どんどん行こう！");
    EXPECT_STREQ(RankComment('Y'), "おめでとう！");
    EXPECT_EQ(RankComment('B'), nullptr);
    EXPECT_EQ(RankComment('C'), nullptr);
}

} // namespace

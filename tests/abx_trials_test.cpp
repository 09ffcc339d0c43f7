// The blind test's draws and its score against guessing.

#include "preview/ab_switch.h"
#include "preview/abx_trials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string Letters(const std::vector<int32_t>& sides) {
    std::string text;
    for (int32_t side : sides) {
        text += side == SideA ? 'A' : side == SideB ? 'B' : '?';
    }
    return text;
}

TEST(AbxTrialsTest, GuessProbabilityMatchesExactBinomialTails) {
    struct Case {
        int32_t correct;
        int32_t trials;
        double exact;  // the tail summed by hand, over 2^trials
        const char* text;
    };
    const Case cases[] = {
        {12, 16, 2517.0 / 65536.0, "0.0384"},
        {16, 16, 1.0 / 65536.0, "0.0000153"},
        {8, 16, 39203.0 / 65536.0, "0.598"},
        {0, 16, 1.0, "1.00"},
        {1, 1, 0.5, "0.500"},
        {9, 10, 11.0 / 1024.0, "0.0107"},
    };
    for (const Case& c : cases) {
        const double p = GuessProbability(c.correct, c.trials);
        EXPECT_NEAR(p, c.exact, c.exact * 1e-9) << c.correct << "/" << c.trials;
        EXPECT_EQ(ProbabilityText(p), c.text) << c.correct << "/" << c.trials;
    }
    // Many trials: neither the terms nor the sum overflow.
    EXPECT_NEAR(GuessProbability(500, 1000), 0.5126125091, 1e-6);
    EXPECT_GT(GuessProbability(1000, 1000), 0.0);
}

TEST(AbxTrialsTest, ASeedRepeatsItsSequenceAndTheSystemDrawsBoth) {
    std::vector<int32_t> first;
    ASSERT_TRUE(DrawAbxSides(16, true, 42, first));
    // Fixed for good: tests and scripts that pass --seed rely on it.
    EXPECT_EQ(Letters(first), "BAAAABABABAABBBA");
    std::vector<int32_t> again;
    ASSERT_TRUE(DrawAbxSides(16, true, 42, again));
    EXPECT_EQ(again, first);
    std::vector<int32_t> other;
    ASSERT_TRUE(DrawAbxSides(16, true, 43, other));
    EXPECT_NE(other, first);

    // Two draws of 128 from the system's source are the same once in 2^128.
    std::vector<int32_t> drawn;
    std::vector<int32_t> drawnAgain;
    ASSERT_TRUE(DrawAbxSides(128, false, 0, drawn));
    ASSERT_TRUE(DrawAbxSides(128, false, 0, drawnAgain));
    EXPECT_NE(drawn, drawnAgain);
    const std::string letters = Letters(drawn);
    EXPECT_EQ(letters.find('?'), std::string::npos);
    EXPECT_NE(letters.find('A'), std::string::npos);
    EXPECT_NE(letters.find('B'), std::string::npos);
}

}  // namespace

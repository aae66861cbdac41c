// The microsecond clock's 128-bit arithmetic, which must not overflow where a
// 64-bit product would.
#include <gtest/gtest.h>

#include "window/clock.h"

using namespace quill;

namespace {

// Each row is a, b, c and the floor of a * b / c; the first is 10 ticks of a 10 MHz counter giving
// 1 microsecond, and the fifth truncates 61728394506.17 down.
TEST(ClockMath, MulDivKeepsTheFullProduct) {
    struct Case {
        // When b equals c the quotient is a exactly, even at the 64-bit maximum, which the
        // all-ones row relies on.
        uint64_t a, b, c, expected;
    } cases[] = {
        {10, 1000000, 10000000, 1},
        {0, 1000000, 3579545, 0},
        // A counter near 2^63 ticks at 10 MHz: a * 1000000 overflows 64 bits.
        {0x7FFFFFFFFFFFFFFFull, 1000000, 10000000, 0x7FFFFFFFFFFFFFFFull / 10},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
        {123456789012345ull, 1000000, 2000000000ull, 61728394506ull},
        {3, 5, 0, 0},
    };
    // A zero divisor is expected to give 0, per the last row.
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

#ifdef __SIZEOF_INT128__
TEST(ClockMath, MatchesNative128BitArithmetic) {
    uint64_t seed = 88172645463325252ull;
    // Xorshift generator with a fixed seed, so every run checks the same 20000 triples.
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 20000; i++) {
        // The shifts vary b and c from full width down to a few bits; the final or-ing with 1
        // keeps c nonzero.
        uint64_t a = next(), b = next() >> (i % 64), c = (next() >> (i % 63)) | 1;
        unsigned __int128 wide = (unsigned __int128)a * b / c;
        ASSERT_EQ(MulDiv64(a, b, c), (uint64_t)wide) << a << " " << b << " " << c;
    }
}
#endif

} // namespace

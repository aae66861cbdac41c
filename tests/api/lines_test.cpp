// Lines and triangles read back from the back buffer against a rasteriser
// written here: lines from the closed formula of their pixels, triangles by
// testing each pixel centre against the three edges in exact integers, a
// centre on an edge going to the triangle the lower-right of it lies in.
#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "quill.h"

namespace {

typedef std::set<std::pair<int, int>> PixelSet;

const int kW = 640, kH = 480;

void Keep(PixelSet &set, int x, int y) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) set.insert({x, y});
}

long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// Step i of n along the longer axis, floor(i d / n + 1/2) along the other;
// the end pixel is not drawn.
PixelSet ExpectedLine(int x1, int y1, int x2, int y2) {
    PixelSet set;
    int dx = x2 - x1, dy = y2 - y1;
    int n = std::max(abs(dx), abs(dy));
    bool shallow = abs(dx) >= abs(dy);
    for (int i = 0; i < n; i++) {
        long long along = i * (long long)((shallow ? dx : dy) < 0 ? -1 : 1);
        long long across = FloorDiv(2LL * i * (shallow ? dy : dx) + n, 2LL * n);
        if (shallow) Keep(set, (int)(x1 + along), (int)(y1 + across));
        else Keep(set, (int)(x1 + across), (int)(y1 + along));
    }
    return set;
}

// Pixel (x, y) has its centre at (2x + 1, 2y + 1) in half pixels; the corners
// are at twice their coordinates. A centre exactly on an edge counts as
// inside when a point moved from it by (e, e') with e >> e' > 0 is inside.
PixelSet ExpectedTriangle(int x1, int y1, int x2, int y2, int x3, int y3) {
    long long ax = 2 * x1, ay = 2 * y1, bx = 2 * x2, by = 2 * y2, cx = 2 * x3, cy = 2 * y3;
    long long area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    PixelSet set;
    if (area == 0) return set;
    if (area < 0) std::swap(bx, cx), std::swap(by, cy);
    const long long ex[3][4] = {{ax, ay, bx, by}, {bx, by, cx, cy}, {cx, cy, ax, ay}};
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            long long px = 2 * x + 1, py = 2 * y + 1;
            bool inside = true;
            for (const auto &e : ex) {
                long long side = (e[2] - e[0]) * (py - e[1]) - (e[3] - e[1]) * (px - e[0]);
                if (side == 0) side = e[3] != e[1] ? -(e[3] - e[1]) : (e[2] - e[0]);
                if (side < 0) inside = false;
            }
            if (inside) set.insert({x, y});
        }
    return set;
}

class Lines : public BackScreenTest {
  protected:
    PixelSet Lit(std::vector<uint32_t> *values = nullptr) {
        PixelSet set;
        std::vector<uint32_t> pixels = ReadBackScreen();
        for (size_t i = 0; i < pixels.size(); i++)
            if (pixels[i]) {
                set.insert({(int)(i % kW), (int)(i / kW)});
                if (values) values->push_back(pixels[i]);
            }
        return set;
    }
    static std::string Describe(const PixelSet &got, const PixelSet &want) {
        std::string s;
        int shown = 0;
        for (auto &p : got)
            if (!want.count(p) && shown++ < 8) s += " extra (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
        for (auto &p : want)
            if (!got.count(p) && shown++ < 16) s += " missing (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
        return s;
    }
};

TEST_F(Lines, LinesDrawTheirFormulasPixelsWithoutTheEnd) {
    const int cases[][4] = {
        {10, 10, 60, 10},    // across
        {60, 20, 10, 20},    // back across
        {20, 30, 20, 90},    // down
        {30, 90, 30, 30},    // up
        {100, 100, 140, 140}, // diagonal
        {140, 100, 100, 140}, // the other diagonal
        {200, 200, 237, 211}, // shallow
        {237, 231, 200, 220}, // shallow, backwards
        {300, 10, 309, 80},   // steep
        {309, 180, 300, 110}, // steep, backwards
        {400, 300, 401, 300}, // one pixel
        {400, 310, 400, 310}, // nothing
        {410, 400, 420, 405}, // ties: halves rounded up
        {420, 415, 410, 410},
        {-50, -20, 100, 70},  // from off the screen
        {600, 450, 700, 500}, // to off the screen
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " -> " << c[2] << "," << c[3]);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintLine(c[0], c[1], c[2], c[3], MakeColorCode(255, 255, 255)), 0);
        PixelSet got = Lit(), want = ExpectedLine(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(got, want) << Describe(got, want);
    }
}

// Blended at a = 128 / 255 over black, a pixel drawn twice would be brighter.
TEST_F(Lines, BlendedLinesAndOutlinesTouchEachPixelOnce) {
    SetDrawBlendKind(QUILL_BLEND_ADD, 128);
    PaintLine(10, 10, 300, 77, MakeColorCode(200, 200, 200));
    PaintLine(10, 100, 43, 400, MakeColorCode(200, 200, 200));
    PaintTriangle(350, 50, 600, 120, 420, 400, MakeColorCode(200, 200, 200), 0);
    PaintTriangle(50, 420, 300, 430, 120, 470, MakeColorCode(200, 200, 200), 1);
    SetDrawBlendKind(QUILL_BLEND_NONE, 255);
    std::vector<uint32_t> values;
    PixelSet lit = Lit(&values);
    ASSERT_FALSE(lit.empty());
    std::set<uint32_t> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), 1u) << "pixels of differing brightness";
    EXPECT_NEAR((int)(*distinct.begin() & 0xFF), 200 * 128 / 255, 1);
    PixelSet want = ExpectedLine(10, 10, 300, 77);
    for (auto &p : ExpectedLine(10, 100, 43, 400)) want.insert(p);
    for (auto &p : ExpectedLine(350, 50, 600, 120)) want.insert(p);
    for (auto &p : ExpectedLine(600, 120, 420, 400)) want.insert(p);
    for (auto &p : ExpectedLine(420, 400, 350, 50)) want.insert(p);
    for (auto &p : ExpectedTriangle(50, 420, 300, 430, 120, 470)) want.insert(p);
    EXPECT_EQ(lit, want) << Describe(lit, want);
}

TEST_F(Lines, FilledTrianglesCoverThePixelsWhoseCentresLieInside) {
    const int cases[][6] = {
        {10, 10, 100, 10, 10, 100},      // right angle, edges through pixel centres
        {100, 100, 10, 100, 100, 10},    // the other half of the same square
        {200, 20, 260, 200, 140, 120},   // any
        {300, 300, 301, 300, 300, 400},  // a sliver
        {400, 10, 620, 11, 500, 12},     // flat
        {20, 300, 20, 300, 80, 360},     // no area
        {30, 200, 90, 260, 150, 320},    // no area: corners in a line
        {500, 200, 700, 250, 560, 600},  // partly off the screen
        {-100, 400, 100, 460, 40, 520},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " " << c[2] << "," << c[3] << " " << c[4] << "," << c[5]);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintTriangle(c[0], c[1], c[2], c[3], c[4], c[5], MakeColorCode(255, 255, 255), 1), 0);
        PixelSet got = Lit(), want = ExpectedTriangle(c[0], c[1], c[2], c[3], c[4], c[5]);
        EXPECT_EQ(got, want) << Describe(got, want);
    }
    // Two triangles sharing an edge cover their square once, without a gap.
    ClearScreen(nullptr);
    SetDrawBlendKind(QUILL_BLEND_ADD, 128);
    PaintTriangle(10, 10, 90, 10, 10, 70, MakeColorCode(200, 200, 200), 1);
    PaintTriangle(90, 10, 90, 70, 10, 70, MakeColorCode(200, 200, 200), 1);
    SetDrawBlendKind(QUILL_BLEND_NONE, 255);
    std::vector<uint32_t> values;
    PixelSet got = Lit(&values);
    PixelSet square;
    for (int y = 10; y < 70; y++)
        for (int x = 10; x < 90; x++) square.insert({x, y});
    EXPECT_EQ(got, square) << Describe(got, square);
    EXPECT_EQ(std::set<uint32_t>(values.begin(), values.end()).size(), 1u);
}

TEST_F(Lines, OutlinedTriangleIsItsThreeLines) {
    ASSERT_EQ(PaintTriangle(100, 50, 30, 200, 250, 180, MakeColorCode(255, 255, 255), 0), 0);
    PixelSet want = ExpectedLine(100, 50, 30, 200);
    for (auto &p : ExpectedLine(30, 200, 250, 180)) want.insert(p);
    for (auto &p : ExpectedLine(250, 180, 100, 50)) want.insert(p);
    PixelSet got = Lit();
    EXPECT_EQ(got, want) << Describe(got, want);
}

// A thick line: every pixel whose centre lies more than half a pixel inside
// the rectangle around the segment is drawn, none more than half a pixel
// outside it.
TEST_F(Lines, ThickLineCoversItsRectangle) {
    const int cases[][5] = {{100, 100, 400, 220, 9}, {300, 50, 280, 400, 4}, {50, 300, 250, 300, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " -> " << c[2] << "," << c[3] << " x" << c[4]);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintThickLine(c[0], c[1], c[2], c[3], MakeColorCode(255, 255, 255), c[4]), 0);
        PixelSet got = Lit();
        double dx = c[2] - c[0], dy = c[3] - c[1], length = sqrt(dx * dx + dy * dy);
        int sure = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                // The centre in the segment's frame: along from the first end, across from the line.
                double px = x - c[0], py = y - c[1];
                double along = (px * dx + py * dy) / length, across = fabs(px * dy - py * dx) / length;
                double inside = std::min(std::min(along, length - along), c[4] / 2.0 - across);
                if (inside > 0.5) {
                    sure++;
                    EXPECT_TRUE(got.count({x, y})) << "missing " << x << "," << y;
                } else if (inside < -0.5) {
                    EXPECT_FALSE(got.count({x, y})) << "extra " << x << "," << y;
                }
            }
        EXPECT_GT(sure, (int)(length * (c[4] - 2)) / 2);
    }
    ClearScreen(nullptr);
    PaintThickLine(10, 10, 200, 60, MakeColorCode(255, 255, 255), 1);
    EXPECT_EQ(Lit(), ExpectedLine(10, 10, 200, 60)) << "thickness 1 is the plain line";
}

TEST_F(Lines, FarCoordinatesAreRefusedAndLogged) {
    EXPECT_EQ(PaintLine(0, 0, 2000000, 5, MakeColorCode(255, 255, 255)), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "図形の座標が範囲外です ( -1048576 ～ 1048576 ) : 2000000"), 0);
    EXPECT_EQ(PaintTriangle(0, 0, 10, -3000000, 5, 5, MakeColorCode(255, 255, 255), 1), -1);
    EXPECT_EQ(Lit(), PixelSet());
    // Within the limit a long line is walked only where the screen is.
    EXPECT_EQ(PaintLine(-1000000, 240, 1000000, 240, MakeColorCode(255, 255, 255)), 0);
    EXPECT_EQ(Lit().size(), 640u);
}

TEST(LinesBeforeStartup, FailWithoutGraphics) {
    EXPECT_EQ(PaintLine(0, 0, 10, 10, 0xFFFFFFFF), -1);
    EXPECT_EQ(PaintTriangle(0, 0, 10, 10, 0, 10, 0xFFFFFFFF, 1), -1);
}

} // namespace

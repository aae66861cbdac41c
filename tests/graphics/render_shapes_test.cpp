// Drawing as a game meets it: colour values, the vertex batch, and shapes whose
// pixels are read back from the device's back buffer.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/test_hooks.h"
#include "quill.h"
#include "window/window.h"

using namespace quill;

namespace {

typedef std::set<std::pair<int, int>> PixelSet;

class Drawing : public BackScreenTest {
  protected:
    // Every pixel of the back buffer that is not black, with its colour.
    std::vector<std::pair<std::pair<int, int>, uint32_t>> Lit() {
        std::vector<std::pair<std::pair<int, int>, uint32_t>> lit;
        std::vector<uint32_t> pixels = ReadBackScreen();
        for (size_t i = 0; i < pixels.size(); i++)
            if (pixels[i]) lit.push_back({{(int)(i % 640), (int)(i / 640)}, pixels[i]});
        return lit;
    }
    PixelSet LitSet() {
        PixelSet set;
        for (auto &p : Lit()) set.insert(p.first);
        return set;
    }
    void Clear() { ClearScreen(nullptr); }
};

PixelSet Rect(int l, int t, int r, int b) {
    PixelSet s;
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++) s.insert({x, y});
    return s;
}

// Rows of a shape, top to bottom: row -> (leftmost, rightmost). A row with a
// gap gets rightmost -1, which no expectation matches.
std::vector<std::pair<int, std::pair<int, int>>> Rows(const PixelSet &set) {
    PixelSet byRow;
    for (auto &p : set) byRow.insert({p.second, p.first});
    std::vector<std::pair<int, std::pair<int, int>>> rows;
    for (auto &p : byRow) {
        if (rows.empty() || rows.back().first != p.first) rows.push_back({p.first, {p.second, p.second}});
        else if (rows.back().second.second == p.second - 1) rows.back().second.second = p.second;
        else rows.back().second.second = -1;
    }
    return rows;
}

TEST(ColourCode, FollowsTheScreenDepth) {
    ChangeWindowMode(1);
    ASSERT_EQ(LibraryStartup(), 0);
    ASSERT_EQ(gGraphics.screenFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(MakeColorCode(255, 255, 255), 0xFFFFFFFFu);
    EXPECT_EQ(MakeColorCode(18, 52, 86), 0xFF123456u);
    // Only the low 8 bits of each channel count: 0x112, 0x134, 0x156 and 256.
    EXPECT_EQ(MakeColorCode(256, 0, 0), 0xFF000000u);
    EXPECT_EQ(MakeColorCode(0x112, 0x134, 0x156), 0xFF123456u);
    int r, g, b;
    SplitColorCode(0xFF123456u, &r, &g, &b);
    EXPECT_EQ(r * 65536 + g * 256 + b, 0x123456);

    D3DFORMAT saved = gGraphics.screenFormat;
    SetScreenFormatForTest(D3DFMT_R5G6B5);
    EXPECT_EQ(MakeColorCode(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(MakeColorCode(255, 0, 0), 0xF800u);
    SplitColorCode(0xF800, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    SplitColorCode(0x07E0, &r, &g, &b);
    EXPECT_EQ(g, 255);
    SetScreenFormatForTest(saved);

    SetBrightness(300, -5, 128);
    EXPECT_EQ(gDraw.brightR, 255);
    EXPECT_EQ(gDraw.brightG, 0);
    EXPECT_EQ(gDraw.brightB, 128);
    EXPECT_EQ(gVertexColour, 0xFFFF0080u);
    SetBlendKind(1, 300);
    EXPECT_EQ(gVertexColour, 0xFFFF0080u);
    SetBlendKind(1, 100);
    EXPECT_EQ(gVertexColour, 0x64FF0080u);
    LibraryShutdown();
}

TEST_F(Drawing, LikeShapesShareOneDrawCall) {
    FlushBatch();
    long before = gDrawCallCount;
    PaintBox(0, 0, 10, 10, MakeColorCode(255, 0, 0), 1);
    PaintBox(20, 0, 30, 10, MakeColorCode(0, 255, 0), 1);
    FlushBatch();
    EXPECT_EQ(gDrawCallCount - before, 1);
    before = gDrawCallCount;
    PaintBox(0, 20, 10, 30, MakeColorCode(255, 0, 0), 1);
    PaintPixel(50, 50, MakeColorCode(255, 0, 0));
    PaintBox(20, 20, 30, 30, MakeColorCode(255, 0, 0), 1);
    FlushBatch();
    EXPECT_EQ(gDrawCallCount - before, 3);
    // Both colours survive the shared call.
    PixelSet red, green;
    for (auto &p : Lit()) {
        if (p.second == 0xFF0000) red.insert(p.first);
        if (p.second == 0x00FF00) green.insert(p.first);
    }
    EXPECT_EQ(green, Rect(20, 0, 30, 10));
    EXPECT_EQ(red.count({5, 5}), 1u);
    EXPECT_EQ(red.count({50, 50}), 1u);
}

TEST_F(Drawing, BatchFlushesWhenTheCapacityWouldBeReached) {
    struct Case {
        int already;
        int flushes;
    };
    for (Case c : {Case{3218, 0}, Case{3219, 1}, Case{3220, 1}}) {
        FlushBatch();
        for (int n = c.already; n > 0;) {
            int step = n % 6 ? n % 6 : 6;
            AppendVertices(D3DPT_TRIANGLELIST, VF_2D, step);
            n -= step;
        }
        ASSERT_EQ(gBatch.count, c.already);
        long before = gDrawCallCount;
        AppendVertices(D3DPT_TRIANGLELIST, VF_2D, 6);
        EXPECT_EQ(gDrawCallCount - before, c.flushes) << c.already;
        EXPECT_EQ(gBatch.count, c.flushes ? 6 : c.already + 6);
        DropBatchForTest(); // nothing valid was written
    }
}

TEST_F(Drawing, BoxesCoverTheirCornersExclusively) {
    const int corners[3][4] = {{10, 10, 20, 20}, {20, 20, 10, 10}, {20, 10, 10, 20}};
    PixelSet border = Rect(10, 10, 20, 20);
    for (auto &p : Rect(11, 11, 19, 19)) border.erase(p);
    for (int fill = 0; fill < 2; fill++)
        for (auto &c : corners) {
            Clear();
            EXPECT_EQ(PaintBox(c[0], c[1], c[2], c[3], MakeColorCode(255, 255, 255), fill), 0);
            EXPECT_EQ(LitSet(), fill ? Rect(10, 10, 20, 20) : border) << fill << " " << c[0] << "," << c[1];
        }
    Clear();
    EXPECT_EQ(PaintBox(10, 10, 10, 20, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_EQ(PaintBox(10, 10, 20, 10, MakeColorCode(255, 255, 255), 0), 0);
    EXPECT_TRUE(LitSet().empty());
}

// Grey 100 drawn with each blend kind at parameter 128 (a = 128 / 255) over
// grey 200, worked out by hand from the kind's factors and operation.
TEST_F(Drawing, EveryBlendKindGivesItsWorkedResult) {
    const double a = 128 / 255.0, src = 100, dst = 200;
    const struct {
        int kind;
        double expected;
    } cases[] = {
        {0, src},                                   // no blending
        {1, src * a + dst * (1 - a)},               // alpha: 149.8
        {2, dst + src * a},                         // add: 250.2
        {3, dst - src * a},                         // subtract: 149.8
        {4, dst * src / 255},                       // multiply: 78.4
        {5, dst + src * a},                         // add again
        {6, src},                                   // blending off
        {8, dst},                                   // the source counts for nothing
        {9, src * (1 - dst / 255)},                 // source times inverted destination: 21.6
        {10, (255 - src) * a + dst * (1 - a)},      // inverted source, alpha: 177.4
        {11, dst * (src * a + 255 * (1 - a)) / 255}, // source toward white, multiplied: 139.0
        {14, src},                                  // the source replaces
        {15, dst - src * a},                        // reverse subtract: 149.8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        SetBlendKind(0, 255);
        SetBackgroundColor(200, 200, 200);
        Clear();
        SetBlendKind(c.kind, 128);
        ASSERT_EQ(PaintBox(100, 100, 140, 140, MakeColorCode(100, 100, 100), 1), 0);
        SetBlendKind(0, 255);
        uint32_t pixel = ReadBackScreen()[120 * 640 + 120];
        for (int shift : {0, 8, 16}) EXPECT_NEAR((double)((pixel >> shift) & 0xFF), c.expected, 1.01) << std::hex << pixel;
    }
    SetBackgroundColor(0, 0, 0);
}

TEST_F(Drawing, BlendedOutlineTouchesEachBorderPixelOnce) {
    SetBlendKind(1, 128);
    PaintBox(10, 10, 20, 20, MakeColorCode(255, 255, 255), 0);
    auto lit = Lit();
    PixelSet border = Rect(10, 10, 20, 20);
    for (auto &p : Rect(11, 11, 19, 19)) border.erase(p);
    PixelSet seen;
    for (auto &p : lit) {
        seen.insert(p.first);
        uint32_t v = p.second & 0xFF;
        EXPECT_TRUE(v >= 0x7E && v <= 0x81) << p.first.first << "," << p.first.second << " " << std::hex << p.second;
    }
    EXPECT_EQ(seen, border);
}

TEST_F(Drawing, CircleOfRadiusZeroIsOnePixelAndNegativeIsNothing) {
    for (int fill = 0; fill < 2; fill++) {
        Clear();
        EXPECT_EQ(PaintCircle(100, 100, 0, MakeColorCode(255, 255, 255), fill), 0);
        EXPECT_EQ(LitSet(), PixelSet({{100, 100}})) << fill;
        Clear();
        EXPECT_EQ(PaintCircle(100, 100, -1, MakeColorCode(255, 255, 255), fill), 0);
        EXPECT_TRUE(LitSet().empty());
    }
}

TEST_F(Drawing, FilledOvalRowsHaveTheirHalfWidths) {
    struct Case {
        int rx, ry;
        std::vector<int> halfWidths; // top to bottom
    };
    const int cx = 200, cy = 150;
    for (const Case &c : {Case{7, 5, {3, 4, 6, 6, 7, 7, 7, 6, 6, 4, 3}}, Case{5, 5, {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2}}}) {
        Clear();
        PaintOval(cx, cy, c.rx, c.ry, MakeColorCode(255, 255, 255), 1);
        auto rows = Rows(LitSet());
        ASSERT_EQ(rows.size(), c.halfWidths.size()) << c.rx;
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_EQ(rows[i].first, cy - c.ry + (int)i);
            EXPECT_EQ(rows[i].second.first, cx - c.halfWidths[i]) << "row " << i;
            EXPECT_EQ(rows[i].second.second, cx + c.halfWidths[i]) << "row " << i;
        }
    }
    // The same fill as a circle, and the outline lies on the fill's edge.
    Clear();
    PaintCircle(cx, cy, 5, MakeColorCode(255, 255, 255), 1);
    auto circle = Rows(LitSet());
    ASSERT_EQ(circle.size(), 11u);
    const int circleHalf[11] = {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2};
    for (size_t i = 0; i < 11; i++) {
        EXPECT_EQ(circle[i].second.first, cx - circleHalf[i]) << "row " << i;
        EXPECT_EQ(circle[i].second.second, cx + circleHalf[i]) << "row " << i;
    }
    PixelSet filled = LitSet();
    Clear();
    PaintCircle(cx, cy, 5, MakeColorCode(255, 255, 255), 0);
    for (auto &p : LitSet()) EXPECT_EQ(filled.count(p), 1u) << p.first << "," << p.second;
    Clear();
    PaintOval(cx, cy, 4, 1, MakeColorCode(255, 255, 255), 1);
    PixelSet expect = Rect(cx - 4, cy, cx + 5, cy + 1);
    expect.insert({cx, cy - 1});
    EXPECT_EQ(LitSet(), expect);
    Clear();
    EXPECT_EQ(PaintOval(cx, cy, 0, 5, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_EQ(PaintOval(cx, cy, 3, -1, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_TRUE(LitSet().empty());
}

TEST_F(Drawing, BlendedFilledCircleHasNoDarkerRows) {
    SetBlendKind(1, 128);
    PaintCircle(100, 100, 20, MakeColorCode(255, 255, 255), 1);
    PaintOval(300, 100, 30, 12, MakeColorCode(255, 255, 255), 1);
    PaintOval(400, 100, 9, 25, MakeColorCode(255, 255, 255), 1);
    auto lit = Lit();
    ASSERT_GT(lit.size(), 1000u);
    for (auto &p : lit) {
        uint32_t v = p.second & 0xFF;
        ASSERT_TRUE(v >= 0x7E && v <= 0x81) << p.first.first << "," << p.first.second << " " << std::hex << p.second;
    }
}

TEST_F(Drawing, ShapesStayInsideTheDrawRegion) {
    unsigned white = MakeColorCode(255, 255, 255);
    ASSERT_EQ(SetDrawRegion(100, 100, 150, 140), 0);
    PaintBox(90, 90, 200, 200, white, 1);
    EXPECT_EQ(LitSet(), Rect(100, 100, 150, 140));
    Clear();
    PaintBox(90, 90, 200, 200, white, 0);
    PaintCircle(100, 100, 30, white, 1);
    PaintCircle(100, 100, 30, white, 0);
    PaintOval(150, 140, 20, 10, white, 1);
    PaintPixel(99, 120, white);
    PaintPixel(120, 140, white);
    for (auto &p : LitSet()) {
        EXPECT_GE(p.first, 100);
        EXPECT_LT(p.first, 150);
        EXPECT_GE(p.second, 100);
        EXPECT_LT(p.second, 140);
    }
    EXPECT_EQ(LitSet().count({100, 100}), 1u);
    Clear();
    ASSERT_EQ(SetDrawRegion(100, 100, 100, 200), 0);
    EXPECT_EQ(PaintBox(0, 0, 640, 480, white, 1), 0);
    EXPECT_EQ(PaintCircle(100, 150, 20, white, 1), 0);
    EXPECT_EQ(PaintOval(100, 150, 20, 10, white, 0), 0);
    EXPECT_EQ(PaintPixel(100, 150, white), 0);
    EXPECT_TRUE(LitSet().empty());
    ASSERT_EQ(SetDrawRegion(0, 0, 640, 480), 0);
    PaintPixel(639, 479, white);
    EXPECT_EQ(LitSet(), PixelSet({{639, 479}}));
}

TEST_F(Drawing, ClearWithNegativeLeftClearsTheWholeTarget) {
    PaintBox(0, 0, 640, 480, MakeColorCode(0, 0, 255), 1);
    SetBackgroundColor(0, 0, 0);
    RECT part = {-1, 0, 10, 10};
    ClearScreen(&part);
    EXPECT_TRUE(LitSet().empty());
    PaintBox(0, 0, 640, 480, MakeColorCode(0, 0, 255), 1);
    RECT corner = {0, 0, 10, 10};
    ClearScreen(&corner);
    PixelSet expect = Rect(0, 0, 640, 480);
    for (auto &p : Rect(0, 0, 10, 10)) expect.erase(p);
    EXPECT_EQ(LitSet(), expect);
}

// A program that draws frame after frame without pumping still gets one pump
// pass per frame from its drawing calls: the window's button log shows which
// posted clicks reached it.
TEST_F(Drawing, DrawingPumpsOncePerFrameWhenTheProgramDoesNot) {
    struct Step {
        bool presentFirst;
        int clicksSeen;
    };
    PresentScreen();
    ClearButtonPressesForTest();
    for (Step step : {Step{false, 1}, Step{false, 1}, Step{true, 3}, Step{false, 3}, Step{true, 5}}) {
        if (step.presentFirst) PresentScreen();
        PostMessageA(MainWindow(), WM_LBUTTONDOWN, 0, MAKELPARAM(7, 9));
        PaintBox(0, 0, 10, 10, MakeColorCode(255, 255, 255), 1);
        PaintPixel(20, 20, MakeColorCode(255, 255, 255));
        EXPECT_EQ(ButtonPressCountForTest(), step.clicksSeen);
    }
}

// Pumping after a present does not present again and again (a system may
// answer each present with a paint of the whole window), even when frames are
// slow, but a repaint asked for long after the last present is answered.
TEST_F(Drawing, PaintsAreAnsweredWithoutPresentingInALoop) {
    PresentScreen();
    unsigned before = gTarget.presentCount;
    PumpFor(400);
    EXPECT_LE(gTarget.presentCount - before, 2u);
    // A frame that took longer than that.
    PresentScreen();
    Sleep(100);
    before = gTarget.presentCount;
    PumpFor(40);
    EXPECT_EQ(gTarget.presentCount - before, 0u);
    Sleep(100);
    before = gTarget.presentCount;
    InvalidateRect(MainWindow(), nullptr, FALSE);
    PumpFor(40);
    EXPECT_GE(gTarget.presentCount - before, 1u);
}

TEST(DrawTarget, NeedsGraphicsAndStartsOnTheFrontScreen) {
    EXPECT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), -1);
    EXPECT_EQ(CurrentDrawTarget(), QUILL_FRONT_SCREEN);
    ChangeWindowMode(1);
    ASSERT_EQ(LibraryStartup(), 0);
    EXPECT_EQ(CurrentDrawTarget(), QUILL_FRONT_SCREEN);
    EXPECT_EQ(SelectDrawTarget(12345), -1);
    EXPECT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
    EXPECT_EQ(CurrentDrawTarget(), QUILL_BACK_SCREEN);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ClearScreen(nullptr), 0);
    LibraryShutdown();
    EXPECT_EQ(PresentScreen(), -1);
}

} // namespace

namespace {

TEST(FrontScreen, DrawingAppearsWithoutAPresent) {
    ChangeWindowMode(1);
    SetBackgroundColor(0, 0, 0);
    ASSERT_EQ(LibraryStartup(), 0);
    ASSERT_EQ(CurrentDrawTarget(), QUILL_FRONT_SCREEN);
    ClearScreen(nullptr);
    PresentScreen();
    EXPECT_EQ(WaitForWindowPixels({{50, 50, RGB(0, 0, 0)}}), "");
    PaintBox(0, 0, 100, 100, MakeColorCode(255, 0, 0), 1);
    EXPECT_EQ(WaitForWindowPixels({{50, 50, RGB(255, 0, 0)}}), "");
    // The back screen is shown only by a present.
    SelectDrawTarget(QUILL_BACK_SCREEN);
    PaintBox(0, 0, 100, 100, MakeColorCode(0, 0, 255), 1);
    PumpFor(150);
    EXPECT_EQ(WindowPixel(50, 50), RGB(255, 0, 0));
    PresentScreen();
    EXPECT_EQ(WaitForWindowPixels({{50, 50, RGB(0, 0, 255)}}), "");
    LibraryShutdown();
}

// Window presents at 640 x 480 with the 320 x 240 emulation flag show the
// top-left quarter of the back buffer, one to one.
TEST_F(Drawing, EmulatedSmallScreenShowsTheTopLeftQuarter) {
    PresentScreen();
    SetEmulate320ForTest(1);
    int w = 0, h = 0;
    LogicalScreenSize(&w, &h);
    EXPECT_EQ(w * 1000 + h, 320240);
    PaintBox(0, 0, 640, 480, MakeColorCode(0, 0, 255), 1);
    PaintBox(200, 150, 640, 480, MakeColorCode(255, 0, 0), 1);
    EXPECT_EQ(PresentScreen(), 0);
    SetEmulate320ForTest(0);
    // Black beyond the quarter: nothing is drawn outside it.
    EXPECT_EQ(WaitForWindowPixels({{100, 100, RGB(0, 0, 255)},
                                   {319, 239, RGB(255, 0, 0)},
                                   {330, 250, RGB(0, 0, 0)},
                                   {600, 100, RGB(0, 0, 0)}}),
              "");
}

// The screen is drawn in a render target of its own, which the draw region
// cuts, and a present copies it to the back buffer before showing it.
TEST_F(Drawing, ScreenRenderTargetKeepsTheScreenAndIsPresented) {
    ASSERT_NE(gGraphics.subBackBuffer, nullptr);
    SetDrawRegion(0, 0, 320, 480);
    PaintBox(0, 0, 100, 100, MakeColorCode(255, 0, 0), 1);
    PaintBox(0, 200, 640, 300, MakeColorCode(0, 255, 0), 1); // the region still cuts it at 320
    EXPECT_EQ(ReadBackScreen()[50 * 640 + 50], 0xFF0000u);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(WaitForWindowPixels({{50, 50, RGB(255, 0, 0)}, {50, 250, RGB(0, 255, 0)}, {400, 250, RGB(0, 0, 0)}}), "");
}

// The back screen keeps its picture through presents: it can be drawn on bit
// by bit over several presents, and read back in between.
TEST_F(Drawing, BackScreenKeepsItsPictureThroughPresents) {
    PaintBox(0, 0, 100, 100, MakeColorCode(255, 0, 0), 1);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ReadBackScreen()[50 * 640 + 50], 0xFF0000u);
    PaintBox(200, 0, 300, 100, MakeColorCode(0, 255, 0), 1);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(WaitForWindowPixels({{50, 50, RGB(255, 0, 0)}, {250, 50, RGB(0, 255, 0)}, {400, 50, RGB(0, 0, 0)}}), "");
    std::vector<uint32_t> screen = ReadBackScreen();
    EXPECT_EQ(screen[50 * 640 + 50], 0xFF0000u);
    EXPECT_EQ(screen[50 * 640 + 250], 0x00FF00u);
}

// A clear also clears depth that drawing wrote: a box drawn nearer before the
// clear must not hide a farther one drawn after it.
TEST_F(Drawing, ClearForgetsTheDepthThatDrawingWrote) {
    SetDepthForTest(1, 1, 0.1f);
    PaintBox(0, 0, 100, 100, MakeColorCode(255, 0, 0), 1);
    ClearScreen(nullptr);
    SetDepthForTest(1, 1, 0.9f);
    PaintBox(0, 0, 100, 100, MakeColorCode(0, 255, 0), 1);
    EXPECT_EQ(ReadBackScreen()[50 * 640 + 50], 0x00FF00u) << "the nearer box's depth survived the clear";
    SetDepthForTest(0, 1, 0.2f);
}

} // namespace

// The draw settings through the calls a program makes: each blend kind
// against the value worked out by hand from its factors, brightness per
// channel, the draw region and the texture filter, read back from the
// device's back buffer.
#include <gtest/gtest.h>

#include <string>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

namespace {

class DrawSettings : public BackScreenTest {
  protected:
    // Reads one pixel of the back buffer, stored row by row 640 pixels wide: (120, 120) is entry
    // 120 * 640 + 120 = 76920.
    uint32_t At(int x, int y) { return ReadBackScreen()[(size_t)y * 640 + x]; }
};

// A plain test, not the fixture, so the library has not started and every setter and getter
// answers -1.
TEST(DrawSettingsBeforeStartup, SettersRefuse) {
    EXPECT_EQ(SetDrawBlendKind(QUILL_BLEND_ALPHA, 128), -1);
    EXPECT_EQ(SetDrawBrightness(10, 20, 30), -1);
    EXPECT_EQ(SetDrawArea(0, 0, 10, 10), -1);
    EXPECT_EQ(ResetDrawArea(), -1);
    RECT area;
    EXPECT_EQ(GetDrawArea(&area), -1);
    EXPECT_EQ(SetDrawFilter(QUILL_FILTER_BILINEAR), -1);
}

// Grey 100 drawn with each blend kind at parameter 128 (a = 128 / 255) over
// grey 200; each expected value from the kind's factors and operation.
TEST_F(DrawSettings, EveryBlendKindGivesItsWorkedResult) {
    // a = 128 / 255 is about 0.502, so alpha gives 100 * 0.502 + 200 * 0.498 = 149.8.
    const double a = 128 / 255.0, src = 100, dst = 200;
    const struct {
        int kind;
        double expected;
    } cases[] = {
        {QUILL_BLEND_NONE, src},
        {QUILL_BLEND_ALPHA, src * a + dst * (1 - a)},                    // 149.8
        {QUILL_BLEND_ADD, dst + src * a},                                // 250.2
        {QUILL_BLEND_SUBTRACT, dst - src * a},                           // 149.8
        {QUILL_BLEND_MULTIPLY, dst * src / 255},                         // 78.4
        {QUILL_BLEND_ADD_STEP, dst + src * a},
        {QUILL_BLEND_NONE_FADING, src},
        {QUILL_BLEND_DESTINATION, dst},
        {QUILL_BLEND_INVERT, src * (1 - dst / 255)},                     // 21.6
        {QUILL_BLEND_ALPHA_INVERTED, (255 - src) * a + dst * (1 - a)},   // 177.4
        {QUILL_BLEND_MULTIPLY_FADING, dst * (src * a + 255 * (1 - a)) / 255}, // 139.0
        {QUILL_BLEND_SOURCE, src},
        {QUILL_BLEND_SUBTRACT_DEVICE, dst - src * a},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case starts from a fresh grey-200 screen cleared with no blending, so one kind's
        // result does not carry into the next case.
        ASSERT_EQ(SetDrawBlendKind(QUILL_BLEND_NONE, 255), 0);
        SetBackgroundColor(200, 200, 200);
        ClearScreen(nullptr);
        ASSERT_EQ(SetDrawBlendKind(c.kind, 128), 0);
        int kind = -1, parameter = -1;
        EXPECT_EQ(GetDrawBlendKind(&kind, &parameter), 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(parameter, 128);
        ASSERT_EQ(PaintBox(100, 100, 140, 140, MakeColorCode(100, 100, 100), 1), 0);
        // Back to no blending before the read-back, and for the cases and tests that follow.
        SetDrawBlendKind(QUILL_BLEND_NONE, 255);
        uint32_t pixel = At(120, 120);
        // Checks the blue, green and red bytes; the tolerance of 1.01 allows one step of rounding
        // either way.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR((double)((pixel >> shift) & 0xFF), c.expected, 1.01) << std::hex << pixel;
    }
    // Black again, so later tests that clear the screen find unlit pixels as 0.
    SetBackgroundColor(0, 0, 0);
}

TEST_F(DrawSettings, BlendKindOutsideTheRangeIsRefusedAndLogged) {
    // An out-of-range parameter is not refused: 300 is clamped to 255 and the call answers 0.
    ASSERT_EQ(SetDrawBlendKind(QUILL_BLEND_ADD, 300), 0);
    int kind, parameter;
    GetDrawBlendKind(&kind, &parameter);
    EXPECT_EQ(kind, QUILL_BLEND_ADD);
    EXPECT_EQ(parameter, 255) << "the parameter is clamped";
    // Kinds 16 and -1 are refused, and the kind and parameter set before stay as they were.
    EXPECT_EQ(SetDrawBlendKind(16, 10), -1);
    EXPECT_EQ(SetDrawBlendKind(-1, 10), -1);
    GetDrawBlendKind(&kind, &parameter);
    EXPECT_EQ(kind, QUILL_BLEND_ADD);
    EXPECT_EQ(parameter, 255);
    std::vector<LogLine> log = ReadLog();
    int first = FindLogLine(log, "描画ブレンドモードの値が異常です : 16");
    EXPECT_GE(first, 0);
    // The search starts at the first line's index, so the -1 message must come after the 16
    // message.
    EXPECT_GE(FindLogLine(log, "描画ブレンドモードの値が異常です : -1", first), 0);
    EXPECT_EQ(SetDrawFilter(3), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "テクスチャフィルタの値が異常です : 3"), 0);
    // A refused filter leaves the default, nearest.
    EXPECT_EQ(GetDrawFilter(), QUILL_FILTER_NEAREST);
}

// White scaled channel by channel: 255 * 200 / 255, 255 * 100 / 255, 0; and a
// colour (100, 200, 50) by (128, 255, 300 -> 255) = (50, 200, 50).
TEST_F(DrawSettings, BrightnessScalesEachChannel) {
    ASSERT_EQ(SetDrawBrightness(200, 100, 0), 0);
    int r, g, b;
    GetDrawBrightness(&r, &g, &b);
    // 200 * 65536 + 100 * 256 packs to 0xC86400, the pixel expected where white is painted at this
    // brightness.
    EXPECT_EQ(r * 65536 + g * 256 + b, 200 * 65536 + 100 * 256);
    PaintBox(10, 10, 20, 20, MakeColorCode(255, 255, 255), 1);
    // Blue 300 is clamped to 255; (100, 200, 50) scaled by (128, 255, 255) gives red 100 * 128 /
    // 255 = 50.2, so 50.
    ASSERT_EQ(SetDrawBrightness(128, 255, 300), 0);
    GetDrawBrightness(&r, &g, &b);
    EXPECT_EQ(b, 255) << "clamped";
    PaintBox(30, 10, 40, 20, MakeColorCode(100, 200, 50), 1);
    // A negative value is clamped to 0, and the getter takes null for channels it is not asked
    // for.
    SetDrawBrightness(-4, 255, 255);
    GetDrawBrightness(&r, nullptr, nullptr);
    EXPECT_EQ(r, 0);
    // Full brightness again before the read-back and for later tests.
    SetDrawBrightness(255, 255, 255);
    std::vector<uint32_t> screen = ReadBackScreen();
    EXPECT_EQ(screen[15 * 640 + 15], 0xC86400u);
    uint32_t second = screen[15 * 640 + 35];
    EXPECT_NEAR((int)(second >> 16), 50, 1);
    EXPECT_EQ((second >> 8) & 0xFF, 200u);
    EXPECT_EQ(second & 0xFF, 50u);
}

TEST_F(DrawSettings, DrawAreaClipsAndResets) {
    // The corners are given as (100, 100) and (50, 60); the stored area is normalised to left 50,
    // top 60, right 100, bottom 100.
    ASSERT_EQ(SetDrawArea(100, 100, 50, 60), 0) << "corners in either order";
    RECT area = {};
    ASSERT_EQ(GetDrawArea(&area), 0);
    EXPECT_EQ(area.left, 50);
    EXPECT_EQ(area.top, 60);
    EXPECT_EQ(area.right, 100);
    EXPECT_EQ(area.bottom, 100);
    EXPECT_EQ(GetDrawArea(nullptr), -1);
    PaintBox(0, 0, 640, 480, MakeColorCode(255, 255, 255), 1);
    std::vector<uint32_t> screen = ReadBackScreen();
    // A pixel is lit exactly when it lies in [50, 100) by [60, 100): the right and bottom edges
    // are exclusive.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool inside = x >= 50 && x < 100 && y >= 60 && y < 100;
            ASSERT_EQ(screen[(size_t)y * 640 + x] != 0, inside) << x << ", " << y;
        }
    // Cut to the target; then an empty area draws nothing and answers 0.
    ASSERT_EQ(SetDrawArea(600, 400, 900, 900), 0);
    GetDrawArea(&area);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);
    ClearScreen(nullptr);
    // Left equals right, so the area is empty: the paint below answers 0 yet draws nothing.
    SetDrawArea(10, 10, 10, 50);
    EXPECT_EQ(PaintBox(0, 0, 640, 480, MakeColorCode(255, 255, 255), 1), 0);
    ASSERT_EQ(ResetDrawArea(), 0);
    GetDrawArea(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);
    // (10, 30) is in the empty area's rows, so any drawing there would have lit it.
    EXPECT_EQ(ReadBackScreen()[30 * 640 + 10], 0u) << "nothing was drawn while the area was empty";
    PaintBox(0, 0, 640, 480, MakeColorCode(255, 255, 255), 1);
    screen = ReadBackScreen();
    // After the reset both far corners are lit, so the whole 640 x 480 target is drawable.
    EXPECT_EQ(screen[0], 0xFFFFFFu);
    EXPECT_EQ(screen[479 * 640 + 639], 0xFFFFFFu);
}

// A 2 x 1 picture, black then white, stretched to 200 x 10: nearest shows
// only the two colours, split at x = 100; bilinear shows the greys between.
TEST_F(DrawSettings, FilterModeDecidesHowAStretchedGraphIsSampled) {
    // The callback colours by x: texel 0 black, texel 1 white.
    std::string bmp = MakeBmp24(2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
    int graph = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GetDrawFilter(), QUILL_FILTER_NEAREST);
    PaintGraphStretched(0, 0, 200, 10, graph, 0);
    ASSERT_EQ(SetDrawFilter(QUILL_FILTER_BILINEAR), 0);
    EXPECT_EQ(GetDrawFilter(), QUILL_FILTER_BILINEAR);
    PaintGraphStretched(0, 20, 200, 30, graph, 0);
    SetDrawFilter(QUILL_FILTER_NEAREST);
    std::vector<uint32_t> screen = ReadBackScreen();
    int greys = 0;
    for (int x = 0; x < 200; x++) {
        // Only the blue byte is read; black, white and the greys between have equal channels.
        uint32_t nearest = screen[5 * 640 + x] & 0xFF, mixed = screen[25 * 640 + x] & 0xFF;
        EXPECT_EQ(nearest, x < 100 ? 0u : 255u) << x;
        if (mixed > 10 && mixed < 245) greys++;
    }
    // Between the two texel centres (x = 50 and 150) the mix climbs through the greys.
    EXPECT_GE(greys, 80);
    // x = 100 is halfway between the centres at 50 and 150, so about 127.5.
    uint32_t middle = screen[25 * 640 + 100] & 0xFF;
    EXPECT_NEAR((int)middle, 128, 6);
    FreeGraph(graph);
}

} // namespace

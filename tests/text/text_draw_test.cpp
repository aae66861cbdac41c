// Text drawn on the back screen and read back, compared with what GDI draws
// with the same font: formatted numbers, Shift-JIS text, spaces, edges, the
// glyph cache's reuse and eviction, the memory cache, and a device rebuild.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

#include "common/test_util.h"
#include "text/text_fixture.h"
#include "window/window.h"

using namespace quill;

namespace {

const unsigned kWhite = 0xFFFFFF;

class TextDrawTest : public TextScreenTest {
  protected:
    // GDI's mask of the text as a font of `request` draws it at (x, y): the
    // cell starts heightExtra / 2 rows higher, so that the letters start near y.
    static Mask Reference(const FontRequest &request, const char *text, int x, int y) {
        const ExpectedSizes e = WorkOutSizes(request);
        HFONT font = MakeReferenceFont(request, e.gdiHeight);
        Mask mask = GdiTextMask(font, text, x, y - e.heightExtra / 2);
        DeleteObject(font);
        return mask;
    }
    static int ReferenceWidth(const FontRequest &request, const char *text) {
        HFONT font = MakeReferenceFont(request, WorkOutSizes(request).gdiHeight);
        int width = GdiTextWidth(font, text);
        DeleteObject(font);
        return width;
    }
    static Mask Drawn() { return ScreenMask(ReadBackScreen(), 0); }
};

const FontRequest kDefault = {nullptr, 16, 6, 0, 1};

TEST_F(TextDrawTest, FormattedNumberIsRightAlignedOnOneLineAsGdiDrawsIt) {
    ASSERT_EQ(PaintFormattedText(40, 60, MakeColorCode(255, 255, 255), "%4dp   stage:%d", 12, 3), 0);
    const Mask expected = Reference(kDefault, "  12p   stage:3", 40, 60);
    ASSERT_GT(MaskCount(expected), 50u);
    EXPECT_EQ(MaskDifference(expected, Drawn()), "");
}

// Strings drawn with PaintText, each compared with GDI's rendering.
TEST_F(TextDrawTest, StringsMatchGdiGlyphForGlyph) {
    struct Case {
        const char *name, *text;
    };
    const Case cases[] = {
        {"ascii", "Game Over!!! [x] 0123"},
        // The second bytes of 表 and ソ are 0x5C, the backslash.
        {"trail byte 0x5C", "表示 ソース"},
        {"half and full width with a full-width space", "ａbｃ　dＥ　　f"},
        {"game banner", " Go MoFuRiN!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintText(13, 101, c.text, MakeColorCode(255, 255, 255), 0), 0);
        const Mask expected = Reference(kDefault, c.text, 13, 101);
        ASSERT_GT(MaskCount(expected), 20u);
        EXPECT_EQ(MaskDifference(expected, Drawn()), "");
        EXPECT_EQ(MeasureStringWithFont(c.text, -1, CurrentDefaultFont()), ReferenceWidth(kDefault, c.text));
    }
}

TEST_F(TextDrawTest, FullWidthSpaceAdvancesWithoutDrawing) {
    const int font = CurrentDefaultFont();
    ASSERT_EQ(PaintText(10, 10, "　", MakeColorCode(255, 255, 255), 0), 0);
    EXPECT_EQ(MaskCount(Drawn()), 0u);
    EXPECT_EQ(MeasureStringWithFont("　", -1, font), ReferenceWidth(kDefault, "　"));
    EXPECT_GT(MeasureStringWithFont("　", -1, font), 0);
    // Spacing adds to every character's advance.
    ASSERT_EQ(SetGlyphSpacing(3, font), 0);
    EXPECT_EQ(MeasureStringWithFont("ab　", -1, font), ReferenceWidth(kDefault, "ab　") + 9);
}

// The length given to MeasureStringWithFont only limits the string: a length
// far past its end measures up to the end, whatever the number.
TEST_F(TextDrawTest, MeasureStopsAtTheStringsEndWhateverTheLength) {
    const int font = CurrentDefaultFont();
    const std::string longText = std::string(300, 'M') + "測定";
    struct Case {
        const char *name;
        std::string text;
        int length;
        std::string measured; // the part GDI measures
    };
    const Case cases[] = {
        {"the largest length", "abc", INT_MAX, "abc"},
        // 0x55555556 x 3 is 2 in 32 bits.
        {"a length whose triple wraps", "abc", 0x55555556, "abc"},
        {"a long string, the largest length", longText, INT_MAX, longText},
        {"a long string, a length whose triple wraps", longText, 0x55555556, longText},
        {"a length inside the string", "abcdefgh", 5, "abcde"},
        {"a length of 0", "abc", 0, ""},
        {"a length that cuts a double-byte character", "a漢字", 2, "a"},
        {"-1 for the whole string", longText, -1, longText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeasureStringWithFont(c.text.c_str(), c.length, font), ReferenceWidth(kDefault, c.measured.c_str()));
    }
}

TEST_F(TextDrawTest, BadStringsAndHandles) {
    // A lead byte without its trail byte ends the text: the characters before it are drawn.
    ASSERT_EQ(PaintText(30, 30, "AB\x82", MakeColorCode(255, 255, 255), 0), 0);
    EXPECT_EQ(MaskDifference(Reference(kDefault, "AB", 30, 30), Drawn()), "");

    // A format result longer than the buffer is cut.
    ClearScreen(nullptr);
    std::string longText(5000, 'W');
    EXPECT_EQ(PaintFormattedText(0, 200, MakeColorCode(255, 255, 255), "%s%s", "ab", longText.c_str()), 0);
    EXPECT_EQ(MaskDifference(Reference(kDefault, (std::string("ab") + std::string(2045, 'W')).c_str(), 0, 200), Drawn()),
              "");

    EXPECT_EQ(PaintText(0, 0, "", kWhite, 0), 0);
    EXPECT_EQ(PaintText(0, 0, nullptr, kWhite, 0), 0);
    EXPECT_EQ(DrawStringWithFont(0, 0, "abc", kWhite, 12345, 0, 0), -1);
    EXPECT_NE(FindLogLine(ReadLog(), "フォントハンドル値が異常です"), -1);
}

// The outline of an edged font is GDI's glyph grown by the four neighbours.
Mask Grown(const Mask &m) {
    Mask out(m);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            if (!m[(size_t)y * 640 + x]) continue;
            const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto &o : d) {
                int nx = x + o[0], ny = y + o[1];
                if (nx >= 0 && ny >= 0 && nx < 640 && ny < 480) out[(size_t)ny * 640 + nx] = 1;
            }
        }
    return out;
}

TEST_F(TextDrawTest, EdgedFontDrawsItsEdgeColourAroundTheLettersAndTheDefaultFontIgnoresIt) {
    const unsigned red = MakeColorCode(255, 0, 0), white = MakeColorCode(255, 255, 255);
    // The default font: an edge colour changes nothing.
    ASSERT_EQ(PaintText(20, 20, "Edge 縁", white, red), 0);
    std::vector<uint32_t> pixels = ReadBackScreen();
    const Mask plain = Reference(kDefault, "Edge 縁", 20, 20);
    for (size_t i = 0; i < pixels.size(); i++) ASSERT_EQ(pixels[i], plain[i] ? kWhite : 0u) << "pixel " << i;

    // An edged font, with its glyph cache in a texture and in system memory.
    for (int memory = 0; memory < 2; memory++) {
        SCOPED_TRACE(memory ? "memory cache" : "texture cache");
        SetFontCacheSettings(memory, 0);
        ClearScreen(nullptr);
        const FontRequest edged = {nullptr, 16, 6, 1, 1};
        const int font = CreateFontToHandle(nullptr, 16, 6, 1, -1, 1, 0, -1);
        ASSERT_NE(font, -1);
        ASSERT_EQ(FontOf(font)->useTexture, 1 - memory);
        ASSERT_EQ(DrawStringWithFont(20, 20, "Edge 縁", white, font, red, 0), 0);
        pixels = ReadBackScreen();
        // Each glyph sits one pixel right and down in its edged cell, and advances two more.
        std::string text = "Edge 縁";
        Mask body(640 * 480, 0);
        {
            const ExpectedSizes e = WorkOutSizes(edged);
            HFONT gdi = MakeReferenceFont(edged, e.gdiHeight);
            int pen = 0;
            for (size_t i = 0; i < text.size();) {
                size_t n = ((unsigned char)text[i] >= 0x81 && (unsigned char)text[i] <= 0x9F) ||
                                   (unsigned char)text[i] >= 0xE0
                               ? 2
                               : 1;
                std::string one = text.substr(i, n);
                Mask m = GdiTextMask(gdi, one.c_str(), 20 + pen + 1, 20 - e.heightExtra / 2 + 1);
                for (size_t k = 0; k < m.size(); k++) body[k] |= m[k];
                pen += GdiTextWidth(gdi, one.c_str()) + 2;
                i += n;
            }
            DeleteObject(gdi);
        }
        const Mask outline = Grown(body);
        size_t redCount = 0;
        for (size_t i = 0; i < pixels.size(); i++) {
            const uint32_t want = body[i] ? kWhite : outline[i] ? 0xFF0000u : 0u;
            ASSERT_EQ(pixels[i], want) << "pixel (" << i % 640 << ", " << i / 640 << ")";
            redCount += pixels[i] == 0xFF0000u;
        }
        EXPECT_GT(redCount, 100u);
        ReleaseFontHandle(font);
    }
}

TEST_F(TextDrawTest, SameStringTwiceRendersEachCharacterWithGdiOnce) {
    const int font = CreateFontToHandle(nullptr, 22, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const long before = gGlyphRenderCount;
    const char *text = "abcabc 漢字漢字";
    ASSERT_EQ(DrawStringWithFont(0, 0, text, kWhite, font, 0, 0), 0);
    // a, b, c, space, 漢, 字.
    EXPECT_EQ(gGlyphRenderCount - before, 6);
    ASSERT_EQ(DrawStringWithFont(0, 40, text, kWhite, font, 0, 0), 0);
    EXPECT_EQ(gGlyphRenderCount - before, 6);
}

// A character pushed out of a small cache comes back drawn as before.
TEST_F(TextDrawTest, EvictedCharacterIsCachedAgainAndDrawnAlike) {
    SetFontCacheSettings(0, 3);
    const FontRequest request = {nullptr, 24, 6, 0, 1};
    const int font = CreateFontToHandle(nullptr, 24, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const int capacity = FontOf(font)->capacity;
    ASSERT_GE(capacity, 4);
    ASSERT_LT(capacity, 40);
    // capacity + 1 distinct characters from a run of kana.
    std::string chars;
    for (int i = 0; i <= capacity; i++) {
        chars += (char)0x82;
        chars += (char)(0xA0 + i);
    }
    const long before = gGlyphRenderCount;
    for (int i = 0; i <= capacity; i++)
        ASSERT_EQ(DrawStringWithFont(0, 0, chars.substr((size_t)i * 2, 2).c_str(), kWhite, font, 0, 0), 0);
    EXPECT_EQ(gGlyphRenderCount - before, capacity + 1);
    const std::string first = chars.substr(0, 2);
    EXPECT_EQ(FontOf(font)->index[(uint8_t)first[0] | (uint8_t)first[1] << 8].cached, 0);

    ClearScreen(nullptr);
    ASSERT_EQ(DrawStringWithFont(50, 50, first.c_str(), kWhite, font, 0, 0), 0);
    EXPECT_EQ(gGlyphRenderCount - before, capacity + 2);
    EXPECT_EQ(MaskDifference(Reference(request, first.c_str(), 50, 50), Drawn()), "");

    // More distinct characters in one string than the cache holds: all drawn.
    ClearScreen(nullptr);
    const std::string many = chars + chars.substr(0, 8) + "ABCDEFGHIJ";
    ASSERT_EQ(DrawStringWithFont(5, 200, many.c_str(), kWhite, font, 0, 0), 0);
    EXPECT_EQ(MaskDifference(Reference(request, many.c_str(), 5, 200), Drawn()), "");
}

// Fonts cached in system memory draw the same glyphs.
TEST_F(TextDrawTest, MemoryCacheDrawsTheSameGlyphs) {
    SetFontCacheSettings(1, 0);
    const FontRequest request = {nullptr, 20, 6, 0, 1};
    const int font = CreateFontToHandle(nullptr, 20, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(FontOf(font)->useTexture, 0);
    const char *text = "Memory 記憶 cache";
    ASSERT_EQ(DrawStringWithFont(30, 90, text, kWhite, font, 0, 0), 0);
    EXPECT_EQ(MaskDifference(Reference(request, text, 30, 90), Drawn()), "");
}

TEST_F(TextDrawTest, RebuiltDeviceDrawsTheSamePixelsUnderTheSameHandles) {
    const int font = CreateFontToHandle(nullptr, 18, 6, 3, -1, 2, 0, -1);
    ASSERT_NE(font, -1);
    SetGlyphSpacing(1, font);
    const int defaultFont = CurrentDefaultFont();
    auto draw = [&] {
        ClearScreen(nullptr);
        EXPECT_EQ(PaintText(10, 10, "再構築 Rebuild", MakeColorCode(200, 255, 100), 0), 0);
        EXPECT_EQ(DrawStringWithFont(10, 80, "再構築 Rebuild", MakeColorCode(255, 255, 255), font,
                                     MakeColorCode(0, 0, 255), 0),
                  0);
        return ReadBackScreen();
    };
    const std::vector<uint32_t> before = draw();
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    EXPECT_EQ(CurrentDefaultFont(), defaultFont);
    EXPECT_EQ(ValidFontHandle(font), 1);
    EXPECT_EQ(FontOf(font)->spacing, 1);
    const std::vector<uint32_t> after = draw();
    EXPECT_EQ(MaskDifference(ScreenMask(before, 0), ScreenMask(after, 0)), "");
    EXPECT_TRUE(before == after);
}

// Vertical text: each glyph turned a quarter clockwise, its columns running
// down from the pen and its rows leftwards from the cell's right side.
TEST_F(TextDrawTest, VerticalTextTurnsGdiGlyphsAQuarterClockwise) {
    const int font = CurrentDefaultFont();
    const int x = 300, y = 40;
    const char *text = "縦書きA";
    ASSERT_EQ(DrawStringWithFont(x, y, text, kWhite, font, 0, 1), 0);
    const ExpectedSizes e = WorkOutSizes(kDefault);
    const Mask upright = Reference(kDefault, text, 0, e.heightExtra / 2); // cell top at row 0
    Mask expected(640 * 480, 0);
    const int right = x - e.heightExtra / 2 + e.cellHeight - 1;
    for (int gy = 0; gy < 480; gy++)
        for (int gx = 0; gx < 640; gx++)
            if (upright[(size_t)gy * 640 + gx] && right - gy >= 0 && y + gx < 480)
                expected[(size_t)(y + gx) * 640 + (right - gy)] = 1;
    ASSERT_GT(MaskCount(expected), 50u);
    EXPECT_EQ(MaskDifference(expected, Drawn()), "");
}

// Anti-aliased glyphs: drawn where GDI's grey levels are above the lowest, in
// shades that grow with the level.
TEST_F(TextDrawTest, AntiAliasedGlyphFollowsGdiGreyLevels) {
    const int font = CreateFontToHandle(nullptr, 32, 6, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const int x = 100, y = 100;
    ASSERT_EQ(DrawStringWithFont(x, y, "あ", kWhite, font, 0, 0), 0);
    const std::vector<uint32_t> pixels = ReadBackScreen();

    const FontRequest request = {nullptr, 32, 6, 2, 1};
    const ExpectedSizes e = WorkOutSizes(request);
    HFONT gdi = MakeReferenceFont(request, e.gdiHeight);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gdi);
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm;
    const UINT code = 0x82A0; // あ
    DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &gm, 0, nullptr, &identity);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<uint8_t> levels(size);
    GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &gm, size, levels.data(), &identity);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(gdi);

    const int pitch = ((int)gm.gmBlackBoxX + 3) & ~3;
    const int left = x + gm.gmptGlyphOrigin.x, top = y - e.heightExtra / 2 + e.metrics.tmAscent - gm.gmptGlyphOrigin.y;
    Mask expected(640 * 480, 0);
    int shadeOfLevel[17] = {};
    int distinct = 0;
    for (int j = 0; j < (int)gm.gmBlackBoxY; j++)
        for (int i = 0; i < (int)gm.gmBlackBoxX; i++) {
            const int c = levels[(size_t)j * pitch + i];
            const size_t at = (size_t)(top + j) * 640 + left + i;
            expected[at] = c >= 2; // level 1 has alpha 0
            const int shade = (int)(pixels[at] >> 16 & 0xFF);
            if (c >= 2 && shadeOfLevel[c] == 0) shadeOfLevel[c] = shade, distinct++;
            EXPECT_EQ(shade, shadeOfLevel[c]) << "one level, one shade: level " << c;
        }
    EXPECT_EQ(MaskDifference(expected, Drawn()), "");
    EXPECT_GE(distinct, 3);
    for (int c = 3; c <= 16; c++) {
        if (shadeOfLevel[c] && shadeOfLevel[c - 1]) {
            EXPECT_GT(shadeOfLevel[c], shadeOfLevel[c - 1]) << "level " << c;
        }
    }
}

// A cache texture that went away is made again, empty, at the next drawing.
TEST_F(TextDrawTest, LostCacheTextureIsRebuiltWhenTextIsDrawn) {
    const int font = CurrentDefaultFont();
    ASSERT_EQ(PaintText(10, 10, "Lost", kWhite, 0), 0);
    const long before = gGlyphRenderCount;
    ASSERT_EQ(FreeGraph(FontOf(font)->cacheGraph), 0);
    ClearScreen(nullptr);
    ASSERT_EQ(PaintText(10, 10, "Lost", kWhite, 0), 0);
    EXPECT_EQ(gGlyphRenderCount - before, 4);
    EXPECT_EQ(MaskDifference(Reference(kDefault, "Lost", 10, 10), Drawn()), "");
}

// A new frame in which the desktop's settings change, as another program
// could change them; the change reaches the window at the frame's first pump.
void StartFrameWithDisplayChange() {
    ASSERT_EQ(PresentScreen(), 0);
    ClearScreen(nullptr);
    ASSERT_TRUE(PostMessageA(MainWindow(), WM_DISPLAYCHANGE, 32,
                             MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))));
}

// A display change arrives while a string is drawn, or while a font is made:
// the device and the fonts are made again, and the text still comes out
// whole, as GDI draws it.
TEST_F(TextDrawTest, DisplayChangeDuringDrawingOrCreationLeavesTheTextWhole) {
    const int font = CurrentDefaultFont();
    const char *text = "Display 表示";
    ASSERT_EQ(PaintText(0, 0, text, kWhite, 0), 0); // its glyphs cached
    const int cacheGraph = FontOf(font)->cacheGraph;
    StartFrameWithDisplayChange();
    ASSERT_EQ(PaintText(40, 50, text, kWhite, 0), 0);
    ASSERT_EQ(CurrentDefaultFont(), font);
    ASSERT_NE(FontOf(font)->cacheGraph, cacheGraph) << "the display change did not rebuild the device";
    EXPECT_EQ(MaskDifference(Reference(kDefault, text, 40, 50), Drawn()), "");

    const int rebuiltGraph = FontOf(font)->cacheGraph;
    StartFrameWithDisplayChange();
    const int made = CreateFontToHandle(nullptr, 20, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(made, -1);
    ASSERT_NE(FontOf(font)->cacheGraph, rebuiltGraph) << "the display change did not rebuild the device";
    ASSERT_EQ(DrawStringWithFont(40, 150, text, kWhite, made, 0, 0), 0);
    EXPECT_EQ(MaskDifference(Reference({nullptr, 20, 6, 0, 1}, text, 40, 150), Drawn()), "");
}

// Two fonts whose cache textures have one size and format, caching glyphs in
// turn, each keep their own glyphs.
TEST_F(TextDrawTest, FontsWithCachesOfOneSizeKeepTheirOwnGlyphs) {
    const FontRequest small = {nullptr, 16, 6, 0, 1}, large = {nullptr, 22, 6, 0, 1};
    const int first = CreateFontToHandle(nullptr, small.size, 6, 0, -1, -1, 0, -1);
    const int second = CreateFontToHandle(nullptr, large.size, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    ASSERT_EQ(FontOf(first)->textureWidth, FontOf(second)->textureWidth);
    ASSERT_EQ(FontOf(first)->textureHeight, FontOf(second)->textureHeight);
    ASSERT_NE(FontOf(first)->cellWidth, FontOf(second)->cellWidth);
    ASSERT_EQ(DrawStringWithFont(0, 0, "AB", kWhite, first, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(0, 0, "WXYZ#", kWhite, second, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(0, 0, "C", kWhite, first, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(0, 0, "AB", kWhite, second, 0, 0), 0);
    ClearScreen(nullptr);
    ASSERT_EQ(DrawStringWithFont(10, 20, "ABC", kWhite, first, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(10, 100, "WXYZ#AB", kWhite, second, 0, 0), 0);
    Mask expected = Reference(small, "ABC", 10, 20);
    const Mask lower = Reference(large, "WXYZ#AB", 10, 100);
    for (size_t i = 0; i < expected.size(); i++) expected[i] |= lower[i];
    EXPECT_EQ(MaskDifference(expected, Drawn()), "");
}

} // namespace

// Font creation: the sizes a font gets from GDI's metrics, the sizes of its
// glyph cache, the defaults, the fallbacks and the limits.
#include <gtest/gtest.h>

#include <string.h>

#include "common/test_util.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/test_hooks.h"
#include "text/text_fixture.h"

using namespace quill;

namespace {

class FontSizesTest : public TextScreenTest {};

TEST_F(FontSizesTest, DefaultFontIsTheGothicFaceAtSixteenWithSizesFromItsMetrics) {
    const int font = CurrentDefaultFont();
    ASSERT_NE(font, -1);
    const FontRecord *f = FontOf(font);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->faceName, "");
    EXPECT_EQ(f->size, 16);
    EXPECT_EQ(f->thickness, 6);
    EXPECT_EQ(f->fontType, 0);
    EXPECT_EQ(f->edgeSize, 1);
    EXPECT_EQ(f->italic, 0);
    EXPECT_EQ(f->useTexture, 1);

    const ExpectedSizes e = WorkOutSizes({nullptr, 16, 6, 0, 1});
    // The Gothic face under Wine has leading, so the font is asked for taller.
    EXPECT_GT(e.metrics.tmInternalLeading + e.metrics.tmExternalLeading, 0);
    EXPECT_EQ(f->heightExtra, e.heightExtra);
    EXPECT_EQ(f->cellWidth, e.cellWidth);
    EXPECT_EQ(f->cellHeight, e.cellHeight);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f->gdiFont);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(tm.tmHeight, e.metrics.tmHeight);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET) << "face " << face;
}

// Fonts of many sizes and kinds: the cell and cache sizes follow the rules.
TEST_F(FontSizesTest, CellsAreSquaresOfMultiplesOfEightHoldingTheLine) {
    const FontRequest requests[] = {
        {nullptr, 8, 6, 0, 1},  {nullptr, 12, 6, 0, 1}, {nullptr, 16, 4, 1, 1}, {nullptr, 20, 6, 2, 1},
        {nullptr, 24, 6, 3, 2}, {nullptr, 32, 9, 0, 1}, {nullptr, 40, 6, 1, 4}, {nullptr, 13, 6, 0, 3},
    };
    for (const FontRequest &r : requests) {
        const int font = CreateFontToHandle(r.face, r.size, r.thickness, r.fontType, -1, r.edgeSize, 0, -1);
        ASSERT_NE(font, -1) << "size " << r.size;
        const FontRecord *f = FontOf(font);
        const ExpectedSizes e = WorkOutSizes(r);
        SCOPED_TRACE(testing::Message() << "size " << r.size << " type " << r.fontType << " edge " << r.edgeSize);
        EXPECT_EQ(f->heightExtra, e.heightExtra);
        EXPECT_EQ(f->cellHeight, e.cellHeight);
        EXPECT_EQ(f->cellWidth, e.cellWidth);
        EXPECT_EQ(f->cellWidth % 8, 0);
        EXPECT_GE(f->cellWidth, f->cellHeight);
        // An edge size above 1 makes the font edged whatever its type said.
        EXPECT_EQ(f->fontType, r.fontType | (r.edgeSize > 1 ? 1 : 0));
        EXPECT_EQ(ReleaseFontHandle(font), 0);
    }
}

// The smallest size whose font gets cells of `cellWidth`, or -1.
int SizeWithCellWidth(int cellWidth) {
    for (int size = 6; size < 40; size++)
        if (WorkOutSizes({nullptr, size, 6, 0, 1}).cellWidth == cellWidth) return size;
    return -1;
}

TEST_F(FontSizesTest, CacheSizesForTextureAndMemoryCaches) {
    struct Case {
        int cellWidth, noTextureCache, glyphCount;
        int textureWidth, textureHeight, capacity, memoryPitch;
    };
    const Case cases[] = {
        {16, 0, 0, 512, 512, 1024, 0},        // (512 / 16)^2
        {24, 0, 0, 512, 512, 441, 0},         // 21^2
        {16, 0, 100, 256, 256, 256, 0},       // (10 + 1) x 16 = 176 -> 256
        {16, 1, 0, 16, 1280 * 16, 1280, 2},   // 0x50000 / 16^2 glyphs of one bit per pixel
        {24, 1, 0, 24, 568 * 24, 568, 3},     // 0x50000 / 24^2
        {16, 1, 100, 16, 100 * 16, 100, 2},
    };
    for (const Case &c : cases) {
        const int size = SizeWithCellWidth(c.cellWidth);
        ASSERT_NE(size, -1) << "no font size gives cells of " << c.cellWidth;
        SCOPED_TRACE(testing::Message() << "cellWidth " << c.cellWidth << " memory " << c.noTextureCache << " glyphs "
                                        << c.glyphCount);
        ASSERT_EQ(SetFontCacheSettings(c.noTextureCache, c.glyphCount), 0);
        const int font = CreateFontToHandle(nullptr, size, 6, 0, -1, -1, 0, -1);
        ASSERT_NE(font, -1);
        const FontRecord *f = FontOf(font);
        EXPECT_EQ(f->cellWidth, c.cellWidth);
        EXPECT_EQ(f->useTexture, c.noTextureCache ? 0 : 1);
        EXPECT_EQ(f->textureWidth, c.textureWidth);
        EXPECT_EQ(f->textureHeight, c.textureHeight);
        EXPECT_EQ(f->capacity, c.capacity);
        if (c.noTextureCache) {
            EXPECT_EQ(f->memoryBits, 1);
            EXPECT_EQ(f->memoryPitch, c.memoryPitch);
            EXPECT_NE(f->memoryCache, nullptr);
        } else {
            int w = 0, h = 0;
            EXPECT_EQ(GraphSize(f->cacheGraph, &w, &h), 0);
            EXPECT_EQ(w, c.textureWidth);
            EXPECT_EQ(h, c.textureHeight);
        }
        ReleaseFontHandle(font);
    }
    // Anti-aliased and edged fonts keep a byte per pixel in memory.
    SetFontCacheSettings(1, 0);
    const int font = CreateFontToHandle(nullptr, SizeWithCellWidth(16), 6, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(FontOf(font)->memoryBits, 8);
    EXPECT_EQ(FontOf(font)->memoryPitch, FontOf(font)->cellWidth);
}

// GDI's log lines are compared as the library writes them (Shift-JIS).
TEST_F(FontSizesTest, MissingFaceFailsWithItsLineAndTheFortyFirstFontMeetsTheLimit) {
    EXPECT_EQ(CreateFontToHandle("QuillNoSuchFaceAnywhere", 16, 6, 0, -1, -1, 0, -1), -1);
    EXPECT_NE(FindLogLine(ReadLog(), "指定のフォントの作成に失敗しました"), -1);

    std::vector<int> fonts;
    int font;
    while ((font = CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, 0, -1)) != -1 && fonts.size() < 50)
        fonts.push_back(font);
    // The default font and the start-up log's font hold two of the forty.
    EXPECT_EQ(fonts.size(), 38u);
    EXPECT_NE(FindLogLine(ReadLog(), "フォントハンドルの数が限界数( 40 )に達していて新たなハンドルを作成できません"), -1);
    ASSERT_EQ(ReleaseFontHandle(fonts.back()), 0);
    EXPECT_EQ(ValidFontHandle(fonts.back()), 0);
    EXPECT_EQ(ReleaseFontHandle(fonts.back()), -1);
    EXPECT_NE(CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, 0, -1), -1);
}

TEST_F(FontSizesTest, AccessorsAndTheDeleteFlag) {
    const int font = CreateFontToHandle(nullptr, 20, 8, 0, -1, -1, 1, -1);
    ASSERT_NE(font, -1);
    char face[256] = "x";
    int size = 0, thickness = 0;
    EXPECT_EQ(QueryFontFace(face, &size, &thickness, font), 0);
    EXPECT_STREQ(face, "");
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 8);
    EXPECT_EQ(FontSizeOf(font), 20);
    EXPECT_EQ(ValidFontHandle(font), 1);
    int deleted = 7;
    EXPECT_EQ(SetFontDeleteNotify(font, &deleted), 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(ReleaseFontHandle(font), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(FontSizeOf(font), -1);
    EXPECT_EQ(SetGlyphSpacing(2, font), -1);
    EXPECT_EQ(QueryFontFace(face, &size, &thickness, font), -1);
}

TEST_F(FontSizesTest, ApplyDefaultFontMakesTheNextDefaultFont) {
    const int before = CurrentDefaultFont();
    EXPECT_EQ(ApplyDefaultFont(nullptr, 24, 3), 0);
    const int after = CurrentDefaultFont();
    ASSERT_NE(after, -1);
    EXPECT_EQ(ValidFontHandle(before), 0);
    EXPECT_EQ(FontSizeOf(after), 24);
    // The same settings again keep the font.
    EXPECT_EQ(ApplyDefaultFont("", 24, 3), 0);
    EXPECT_EQ(CurrentDefaultFont(), after);
    EXPECT_EQ(ApplyDefaultFont(nullptr, -1, -1), 0);
    EXPECT_EQ(FontSizeOf(CurrentDefaultFont()), 16);
}

// Wine answers GetGuiResources with 0, so the GDI fonts are checked one by
// one: after shut-down none of them is a GDI object any more.
TEST(FontSystem, StartAndEndAreLoggedAndLeaveNoMemoryOrGdiFonts) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillFontSystem");
    ASSERT_EQ(LibraryStartup(), 0);
    std::vector<int> fonts;
    for (int type = 0; type < 4; type++) fonts.push_back(CreateFontToHandle(nullptr, 18, 6, type, -1, 2, 0, -1));
    SetFontCacheSettings(1, 0);
    fonts.push_back(CreateFontToHandle(nullptr, 18, 6, 3, -1, 2, 0, -1));
    SetFontCacheSettings(0, 0);
    for (int font : fonts) {
        EXPECT_NE(font, -1);
        EXPECT_EQ(DrawStringWithFont(0, 0, "Quill 文字", MakeColorCode(255, 255, 255), font, 0, 0), 0);
    }
    std::vector<HGDIOBJ> gdiFonts;
    for (HandleListNode *n = gFonts.table.listHead.next; n != &gFonts.table.listTail; n = n->next)
        gdiFonts.push_back(static_cast<FontRecord *>(n->data)->gdiFont);
    EXPECT_EQ(gdiFonts.size(), fonts.size() + 2); // with the default and the start-up log's
    for (HGDIOBJ font : gdiFonts) EXPECT_EQ(GetObjectType(font), (DWORD)OBJ_FONT);
    const std::vector<LogLine> log = ReadLog();
    int start = FindLogLine(log, "フォントの初期化を行います");
    ASSERT_NE(start, -1);
    EXPECT_NE(FindLogLine(log, "フォントの初期化は正常に終了しました", start), -1);
    LibraryShutdown();
    EXPECT_EQ(TrackedBlockCount(), 0);
    for (HGDIOBJ font : gdiFonts) EXPECT_EQ(GetObjectType(font), 0u);
}

} // namespace

namespace {

// Without Direct3D the fonts keep their glyphs in memory, from where the
// software renderer draws them.
TEST(FontSystem, SoftwareModeFontsUseTheMemoryCache) {
    FailGraphicsForTest(0, 1);
    ChangeWindowMode(1);
    SetWindowCaption("QuillSoftwareText");
    ASSERT_EQ(LibraryStartup(), 0);
    FailGraphicsForTest(0, 0);
    EXPECT_EQ(IsHardwareMode(), 0);
    const FontRecord *f = FontOf(CurrentDefaultFont());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->useTexture, 0);
    EXPECT_NE(f->memoryCache, nullptr);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    ClearScreen(nullptr);
    EXPECT_EQ(PaintText(0, 0, "soft", MakeColorCode(255, 255, 255), 0), 0);
    RasterImage image;
    ASSERT_EQ(OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0), 0);
    int lit = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) lit += (GetPixelArgb(&image, x, y) & 0xFFFFFF) != 0;
    CloseDrawTargetPixels();
    EXPECT_GT(lit, 20);
    LibraryShutdown();
}

// A new screen mode makes the fonts again; the default font keeps the face,
// size and thickness the program gave it.
TEST_F(FontSizesTest, ScreenModeChangeKeepsTheDefaultFontsSettings) {
    ASSERT_EQ(ApplyDefaultFont(nullptr, 22, 4), 0);
    ASSERT_EQ(SetScreenMode(640, 480, 32), 0);
    const int font = CurrentDefaultFont();
    ASSERT_NE(font, -1);
    EXPECT_EQ(FontSizeOf(font), 22);
    int thickness = 0;
    QueryFontFace(nullptr, nullptr, &thickness, font);
    EXPECT_EQ(thickness, 4);
    SetScreenMode(640, 480, 16); // the mode outlives the library
}

// Faces named by the program: the face GDI gives the default font, the
// library's default face itself (a substitute on the test machines), a face
// the system lists as a substitute for another, and installed faces by their
// English and by their Japanese family names.
TEST_F(FontSizesTest, NamedFacesThatExist) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FontOf(CurrentDefaultFont())->gdiFont);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    DeleteDC(dc);
    const char *names[] = {face, kGothicFace, "MS Shell Dlg", "IPAGothic", "IPAゴシック", "IPAPGothic", "IPA Pゴシック"};
    for (const char *name : names) {
        const int font = CreateFontToHandle(name, 16, 6, 0, -1, -1, 0, -1);
        EXPECT_NE(font, -1) << "face " << name;
        char got[256] = "";
        QueryFontFace(got, nullptr, nullptr, font);
        EXPECT_STREQ(got, name);
    }
}

} // namespace

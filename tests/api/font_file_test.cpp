// Fonts from a font file: an installed TrueType file copied under a family
// name no installed font has, loaded, and its letters drawn; they must match
// the letters of the installed original. The line height and ascent are
// checked against the lit pixels of drawn letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "text/font.h"
#include "quill.h"

namespace {

const char kInstalled[] = "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Every occurrence of `from` in the file (as 8-bit and as UTF-16BE text)
// replaced by `to`, of the same length: a font only this test has.
std::string Renamed(std::string file, const std::string &from, const std::string &to) {
    auto replaceAll = [&](const std::string &a, const std::string &b) {
        for (size_t at = file.find(a); at != std::string::npos; at = file.find(a, at + b.size())) file.replace(at, a.size(), b);
    };
    auto wide = [](const std::string &s) {
        std::string w;
        for (char c : s) w += '\0', w += c;
        return w;
    };
    replaceAll(from, to);
    replaceAll(wide(from), wide(to));
    return file;
}

std::string FaceOf(int font) {
    FontRecord *f = FontOf(font);
    if (!f) return "";
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f->gdiFont);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    DeleteDC(dc);
    return face;
}

class FontFile : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        if (HasFatalFailure()) return;
        std::string original = ReadFileBytes(kInstalled);
        ASSERT_GT(original.size(), 10000u) << "the installed font " << kInstalled;
        WriteFileBytes("glyph.ttf", Renamed(original, "DejaVu Sans", "Quill Glyph"));
    }
    // The lit pixels of a rectangle: (x, y) of each.
    std::vector<std::pair<int, int>> LitIn(const std::vector<uint32_t> &screen, int l, int t, int r, int b) {
        std::vector<std::pair<int, int>> lit;
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++)
                if (screen[(size_t)y * 640 + x]) lit.push_back({x - l, y - t});
        return lit;
    }
};

TEST_F(FontFile, LoadedFontDrawsTheFilesGlyphs) {
    // Before the file is loaded the name is nobody's. (Another size than
    // below: Wine keeps the face it found for a font's whole description, so
    // the same description would keep its stand-in face after the load.)
    EXPECT_EQ(CreateFontToHandle("Quill Glyph", 20, -1, -1, 0, -1, 0, -1), -1);

    char face[64] = "unset";
    ASSERT_EQ(LoadFontFile("glyph.ttf", face, sizeof face), 0);
    EXPECT_STREQ(face, "Quill Glyph");
    // Of normal weight (thickness 4), which the file has: no face is made bolder.
    int loaded = CreateFontToHandle(face, 24, 4, -1, 0, -1, 0, -1);
    int original = CreateFontToHandle("DejaVu Sans", 24, 4, -1, 0, -1, 0, -1);
    ASSERT_NE(loaded, -1);
    ASSERT_NE(original, -1);
    EXPECT_EQ(FaceOf(loaded), "Quill Glyph");
    ASSERT_EQ(FaceOf(original), "DejaVu Sans") << "the installed font is there to compare with";

    const char text[] = "Quill 1234 Wave";
    unsigned white = MakeColorCode(255, 255, 255);
    ASSERT_EQ(DrawStringWithFont(10, 10, text, white, loaded, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(10, 110, text, white, original, 0, 0), 0);
    std::vector<uint32_t> screen = ReadBackScreen();
    auto fromFile = LitIn(screen, 0, 0, 640, 100), installed = LitIn(screen, 0, 100, 640, 200);
    EXPECT_GT(fromFile.size(), 300u) << "letters were drawn";
    EXPECT_EQ(fromFile, installed) << "the file's letters are the installed font's";
    EXPECT_EQ(MeasureStringWithFont(text, -1, loaded), MeasureStringWithFont(text, -1, original));
    EXPECT_GT(MeasureStringWithFont(text, -1, loaded), 100);
}

// 'H' stands on the baseline: the ascent is the row under its last lit row.
// Lines one line height apart do not overlap, and the bar, which reaches from
// the top of the letters to below the baseline, fills most of a line.
TEST_F(FontFile, AscentAndLineHeightFitTheDrawnLetters) {
    ASSERT_EQ(LoadFontFile("glyph.ttf", nullptr, 0), 0);
    for (int size : {16, 30}) {
        SCOPED_TRACE(size);
        int font = CreateFontToHandle("Quill Glyph", size, -1, -1, 0, -1, 0, -1);
        ASSERT_NE(font, -1);
        ClearScreen(nullptr);
        const int y = 50, line = FontLineHeight(font);
        ASSERT_GT(line, size);
        DrawStringWithFont(10, y, "H", MakeColorCode(255, 255, 255), font, 0, 0);
        DrawStringWithFont(100, y, "gjpqy|", MakeColorCode(255, 255, 255), font, 0, 0);
        DrawStringWithFont(300, y, "|", MakeColorCode(255, 255, 255), font, 0, 0);
        DrawStringWithFont(300, y + line, "|", MakeColorCode(255, 0, 0), font, 0, 0);
        std::vector<uint32_t> screen = ReadBackScreen();
        auto h = LitIn(screen, 0, 0, 90, 480), tails = LitIn(screen, 90, 0, 290, 480);
        ASSERT_FALSE(h.empty());
        ASSERT_FALSE(tails.empty());
        int hBottom = 0, tailBottom = 0;
        for (auto &p : h) hBottom = std::max(hBottom, p.second);
        for (auto &p : tails) tailBottom = std::max(tailBottom, p.second);
        EXPECT_EQ(hBottom + 1, y + FontAscent(font)) << "the baseline";
        EXPECT_GT(tailBottom, y + FontAscent(font)) << "the tails hang below the baseline";
        int whiteTop = 480, whiteBottom = 0, redTop = 480;
        for (int py = 0; py < 480; py++)
            for (int px = 300; px < 340; px++) {
                uint32_t c = screen[(size_t)py * 640 + px];
                if (c == 0xFFFFFF) whiteTop = std::min(whiteTop, py), whiteBottom = std::max(whiteBottom, py);
                if (c == 0xFF0000) redTop = std::min(redTop, py);
            }
        EXPECT_LT(whiteBottom, redTop) << "two lines one line height apart overlap";
        EXPECT_GE(whiteBottom - whiteTop + 1, line * 7 / 10) << "the bar is short of a line";
        ReleaseFontHandle(font);
    }
    EXPECT_EQ(FontLineHeight(12345), -1);
    EXPECT_EQ(FontAscent(-1), -1);
}

TEST_F(FontFile, FilesThatNameNoFontAreRefused) {
    EXPECT_EQ(LoadFontFile("missing.ttf", nullptr, 0), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "フォントファイル missing.ttf が開けませんでした"), 0);
    // A header that claims 50 tables in a file of 20 bytes, and one whose name
    // table lies past the end of the file.
    std::string claims("\0\1\0\0\0\x32\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    WriteFileBytes("claims.ttf", claims);
    EXPECT_EQ(LoadFontFile("claims.ttf", nullptr, 0), -1);
    std::string distant("\0\1\0\0\0\1\0\0\0\0\0\0name\0\0\0\0\0\0\x10\0\0\0\0\x40", 28);
    WriteFileBytes("far.ttf", distant);
    EXPECT_EQ(LoadFontFile("far.ttf", nullptr, 0), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "フォントファイル far.ttf からフォント名が読み取れませんでした"), 0);
    char face[8];
    EXPECT_EQ(LoadFontFile("glyph.ttf", face, 0), -1);
    EXPECT_EQ(LoadFontFile(nullptr, nullptr, 0), -1);
    // A name longer than the room given is cut.
    ASSERT_EQ(LoadFontFile("glyph.ttf", face, sizeof face), 0);
    EXPECT_STREQ(face, "Quill G");
}

} // namespace

// A program whose strings are UTF-8 (SetUtf8Strings(1) before start-up): text
// drawn with characters Shift-JIS lacks, compared with GDI's own Unicode
// drawing of the same string; a picture whose file name has accents; a file in
// an archive named in Japanese; the window's caption. Every string below is a
// u8 literal, UTF-8 whatever this program's execution character set.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/archive_format.h"
#include "text/text_fixture.h"
#include "window/window.h"

using namespace quill;

namespace {

// Chosen before anything starts the library.
const int kModeSet = SetUtf8Strings(1);

std::wstring Wide(const char *utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring w((size_t)(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

// GDI draws the wide string with the font at (x, y) on a 640 x 480 DIB; where it put ink.
Mask GdiWideTextMask(HFONT font, const std::wstring &text, int x, int y) {
    const int width = 640, height = 480;
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    memset(bits, 0, (size_t)width * height * 4);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    ExtTextOutW(dc, x, y, 0, nullptr, text.c_str(), (UINT)text.size(), nullptr);
    GdiFlush();
    Mask mask((size_t)width * height);
    const uint32_t *p = static_cast<const uint32_t *>(bits);
    for (size_t i = 0; i < mask.size(); i++) mask[i] = (p[i] & 0xFFFFFF) != 0;
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return mask;
}

int GdiWideTextWidth(HFONT font, const std::wstring &text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// A 2 x 2 24-bit BMP of one colour, written out byte by byte.
std::string TinyBmp(unsigned char red, unsigned char green, unsigned char blue) {
    std::string b;
    auto u16 = [&](unsigned v) { b += (char)(v & 0xFF), b += (char)(v >> 8 & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(70), u32(0), u32(54);
    u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16), u32(2835), u32(2835), u32(0), u32(0);
    const char pixel[3] = {(char)blue, (char)green, (char)red};
    for (int row = 0; row < 2; row++) b += std::string(pixel, 3) + std::string(pixel, 3) + std::string(2, '\0');
    return b;
}

// Written under a wide name, so that the system's own conversion names the file.
void WriteWideFile(const std::wstring &name, const std::string &bytes) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

class Utf8Strings : public TextScreenTest {
  protected:
    static Mask Drawn() { return ScreenMask(ReadBackScreen(), 0); }
};

const FontRequest kDefault = {nullptr, 16, 6, 0, 1};

TEST_F(Utf8Strings, TextMatchesGdisUnicodeDrawing) {
    ASSERT_EQ(kModeSet, 0);
    const char *const texts[] = {u8"Café", u8"Straße", u8"€5", u8"日本語のテキスト", u8"Ŵales ŷ ő"};
    const ExpectedSizes e = WorkOutSizes(kDefault);
    HFONT font = MakeReferenceFont(kDefault, e.gdiHeight);
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintText(13, 101, text, MakeColorCode(255, 255, 255), 0), 0);
        const Mask expected = GdiWideTextMask(font, Wide(text), 13, 101 - e.heightExtra / 2);
        ASSERT_GT(MaskCount(expected), 20u);
        EXPECT_EQ(MaskDifference(expected, Drawn()), "");
        EXPECT_EQ(MeasureStringWithFont(text, -1, CurrentDefaultFont()), GdiWideTextWidth(font, Wide(text)));
    }
    DeleteObject(font);
}

// A character beyond 16 bits is drawn as the replacement character and said in the log.
TEST_F(Utf8Strings, CharacterBeyondSixteenBitsIsReplacedAndLogged) {
    const std::string before = ReadFileBytes("Log.txt");
    ASSERT_EQ(PaintText(13, 101, u8"a\U0001F600b", MakeColorCode(255, 255, 255), 0), 0);
    const std::vector<LogLine> added = ParseLog(ReadFileBytes("Log.txt").substr(before.size()));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].text, "U+1F600 の文字は描画できないため U+FFFD に置き換えました");
    const ExpectedSizes e = WorkOutSizes(kDefault);
    HFONT font = MakeReferenceFont(kDefault, e.gdiHeight);
    EXPECT_EQ(MaskDifference(GdiWideTextMask(font, L"a\xFFFD" L"b", 13, 101 - e.heightExtra / 2), Drawn()), "");
    DeleteObject(font);
}

TEST_F(Utf8Strings, FileNamesWithAccentsAndArchivePathsInJapanese) {
    WriteWideFile(Wide(u8"Café-Straße.bmp"), TinyBmp(255, 0, 0));
    // An archive named 画像.qla holding 絵.bmp, its names in Shift-JIS (this
    // program's plain literals are Shift-JIS).
    const std::vector<unsigned char> archive =
        BuildArchive({{"絵.bmp", 0, 0x20, 0, 0, 0, TinyBmp(0, 0, 255)}}, ArchiveBuildOptions());
    WriteWideFile(Wide(u8"画像.qla"), std::string(archive.begin(), archive.end()));
    struct Case {
        const char *path;
        uint32_t colour;
    };
    const Case cases[] = {{u8"Café-Straße.bmp", 0xFF0000}, {u8"画像/絵.bmp", 0x0000FF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const int graph = LoadGraphFromFile(c.path, 0);
        ASSERT_NE(graph, -1) << GetLastErrorTextUtf8();
        int width = 0, height = 0;
        EXPECT_EQ(GraphSize(graph, &width, &height), 0);
        EXPECT_EQ(width, 2);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintGraph(5, 7, graph, 0), 0);
        EXPECT_EQ(ReadBackScreen()[7 * 640 + 5], c.colour);
        FreeGraph(graph);
    }
}

TEST_F(Utf8Strings, CaptionKeepsEveryCharacter) {
    const char *caption = u8"Café €5 日本 Ŵ";
    ASSERT_EQ(SetWindowCaption(caption), 0);
    // The text the window keeps (and the title bar shows), read without a
    // message to the window, whose plain procedure would narrow it on the way.
    wchar_t shown[64] = {};
    InternalGetWindowText(MainWindow(), shown, 64);
    EXPECT_EQ(std::wstring(shown), Wide(caption));
}

TEST_F(Utf8Strings, ModeIsRefusedOnceStarted) {
    EXPECT_EQ(SetUtf8Strings(0), -1);
    EXPECT_EQ(std::string(GetLastErrorTextUtf8()), std::string(u8"SetUtf8Strings は LibraryStartup の前に呼んでください"));
}

} // namespace

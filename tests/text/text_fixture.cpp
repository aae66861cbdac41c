// GDI references for the text tests.
#include "text/text_fixture.h"

#include <stdio.h>
#include <string.h>

using namespace quill;

HFONT MakeReferenceFont(const FontRequest &request, int height) {
    const char *face = request.face ? request.face : kGothicFace;
    // Weight is the thickness times 100, so the default thickness of 6 asks GDI for weight 600;
    // the face, charset, quality and pitch are fixed so that every reference font differs only in
    // height and weight.
    return CreateFontA(height, 0, 0, 0, (request.thickness == -1 ? 6 : request.thickness) * 100, FALSE, FALSE, FALSE,
                       SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                       face);
}

namespace {

// Reads the font's metrics through a throwaway memory DC; the old object is selected back before
// the DC is deleted, so the caller still owns the font and may delete it.
TEXTMETRICA MetricsOf(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm;
}

// Rounds up to a multiple of step, e.g. RoundUp(21, 8) = 24; a value already on a multiple is
// kept.
int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

} // namespace

// Needs two GDI fonts when the face has leading: the first, asked for `size`, only measures the
// leading; the second, asked for the enlarged height, gives the metrics kept in the result.
ExpectedSizes WorkOutSizes(const FontRequest &request) {
    ExpectedSizes e = {};
    const int size = request.size == -1 ? 16 : request.size;
    HFONT first = MakeReferenceFont(request, size);
    TEXTMETRICA tm = MetricsOf(first);
    DeleteObject(first);
    e.gdiHeight = size;
    const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
    if (leading >= 1) {
        // The letters are to be `size` tall: ask for size / (1 - leading share).
        const int firstHeight = tm.tmHeight;
        // For example, a 16-pixel request whose first font has tmHeight 16 and leading 2 asks for
        // 16 / (1 - 2/16) = 18.28, truncated to 18.
        e.gdiHeight = (int)(size / (1.0 - (double)leading / tm.tmHeight));
        HFONT second = MakeReferenceFont(request, e.gdiHeight);
        tm = MetricsOf(second);
        DeleteObject(second);
        // heightExtra stays 0 when there is no leading, because `e` was zeroed.
        e.heightExtra = tm.tmHeight - firstHeight;
    }
    e.metrics = tm;
    const int edged = (request.fontType & 1) || request.edgeSize > 1;
    const int edge = request.edgeSize == -1 ? 1 : request.edgeSize;
    // With tmMaxCharWidth 16 and an edge of 1: 16 + 2 + 2 = 20, rounded up to 24.
    e.cellWidth = RoundUp(tm.tmMaxCharWidth + 2 + (edged ? 2 * edge : 0), 8);
    e.cellHeight = RoundUp(tm.tmHeight + (edged ? 2 * edge : 0), 2);
    // Keeps the cell at least as wide as it is tall, still on a multiple of 8.
    if (e.cellWidth < e.cellHeight) e.cellWidth = RoundUp(e.cellHeight, 8);
    return e;
}

// Works in three steps: a top-down 32-bit DIB (negative biHeight, so row 0 is the top), cleared to
// black, then white text drawn with a transparent background. GdiFlush makes GDI finish writing
// the bits before they are read, and only the colour bytes are tested, so the top byte plays no
// part.
Mask GdiTextMask(HFONT font, const char *text, int x, int y) {
    const int width = 640, height = 480;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    memset(bits, 0, (size_t)width * height * 4);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    ExtTextOutA(dc, x, y, 0, nullptr, text, (UINT)strlen(text), nullptr);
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

int GdiTextWidth(HFONT font, const char *text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// Any pixel whose whole 32-bit value differs from background counts as ink, including one
// differing only in its top byte.
Mask ScreenMask(const std::vector<uint32_t> &pixels, uint32_t background) {
    Mask mask(pixels.size());
    for (size_t i = 0; i < pixels.size(); i++) mask[i] = pixels[i] != background;
    return mask;
}

size_t MaskCount(const Mask &mask) {
    size_t n = 0;
    for (uint8_t m : mask) n += m;
    return n;
}

// Missing counts pixels GDI inked that the actual mask lacks; extra counts the reverse. The first
// differing index is turned into (x, y) for a 640-pixel row, e.g. index 1293 gives (13, 2).
std::string MaskDifference(const Mask &expected, const Mask &actual) {
    if (expected.size() != actual.size()) return "masks of different sizes";
    size_t missing = 0, extra = 0;
    int firstX = -1, firstY = -1;
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] == actual[i]) continue;
        if (expected[i]) missing++;
        else extra++;
        if (firstX < 0) firstX = (int)(i % 640), firstY = (int)(i / 640);
    }
    if (!missing && !extra) return "";
    char text[200];
    snprintf(text, sizeof text, "%zu pixels of GDI's missing, %zu extra (of %zu expected); first at (%d, %d)", missing,
             extra, MaskCount(expected), firstX, firstY);
    return text;
}

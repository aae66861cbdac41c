// Edged text compared with what GDI renders for the same font: anti-aliased
// edged glyphs shade by shade from GDI's grey levels, and edged fonts drawn
// from the glyph cache in system memory pixel for pixel.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "text/text_fixture.h"

using namespace quill;

namespace {

// One glyph as GDI renders it in 17 grey levels (0 none, 16 full).
struct GreyGlyph {
    GLYPHMETRICS metrics;
    std::vector<uint8_t> levels; // gmBlackBoxX x gmBlackBoxY, unpadded
};

GreyGlyph GdiGreyGlyph(HFONT font, UINT code) {
    GreyGlyph g = {};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &g.metrics, 0, nullptr, &identity);
    if (size != GDI_ERROR && size > 0) {
        std::vector<uint8_t> padded(size);
        GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &g.metrics, size, padded.data(), &identity);
        const int pitch = ((int)g.metrics.gmBlackBoxX + 3) & ~3; // rows are padded to 4 bytes
        for (int j = 0; j < (int)g.metrics.gmBlackBoxY; j++)
            for (int i = 0; i < (int)g.metrics.gmBlackBoxX; i++) g.levels.push_back(padded[(size_t)j * pitch + i]);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return g;
}

class EdgedTextTest : public TextScreenTest {};

// An anti-aliased font with an edge of one pixel, white on black with a blue
// edge. GDI's grey level c (0..16) of a glyph pixel becomes an opacity of
// (c - 1) / 15 in the cache's 4-bit alpha (level 1 is fully transparent);
// the edge under each pixel gathers the levels c of the glyph pixels of its
// plus-shaped neighbourhood, each as e = (256 - (16 - e) x (16 - c)) / 16 in
// whole numbers, so that a full glyph pixel makes a full edge. The edge is drawn first in its colour,
// then the glyph in the text colour, each blended by its opacity.
// Tolerance: the edge's level within 1 of the worked one (it is gathered in
// whole sixteenths, and the order of gathering changes the rounding), and
// each channel within 3 of 255.
TEST_F(EdgedTextTest, AntiAliasedEdgedTextShadesAsGdisGreyLevelsGive) {
    const FontRequest request = {nullptr, 32, 6, 3, 1};
    const int font = CreateFontToHandle(nullptr, 32, 6, 3, -1, 1, 0, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(FontOf(font)->useTexture, 1);
    ASSERT_EQ(FontOf(font)->staging.format.alphaWidth, 4) << "a 16-bit cache with 4 bits of alpha";
    const int x = 60, y = 100;
    const char *text = "あA縁";
    ASSERT_EQ(DrawStringWithFont(x, y, text, MakeColorCode(255, 255, 255), font, MakeColorCode(0, 0, 255), 0), 0);
    const std::vector<uint32_t> pixels = ReadBackScreen();

    const ExpectedSizes sizes = WorkOutSizes(request);
    HFONT gdi = MakeReferenceFont(request, sizes.gdiHeight);
    std::vector<int> cover(640 * 480, 0), edge(640 * 480, 0);
    const UINT codes[3] = {0x82A0, 'A', 0x898F}; // あ, A, 縁 in Shift-JIS
    int pen = 0;
    for (UINT code : codes) {
        const GreyGlyph g = GdiGreyGlyph(gdi, code);
        ASSERT_FALSE(g.levels.empty());
        // The glyph sits one pixel (the edge) right and down in its box.
        const int left = x + pen + g.metrics.gmptGlyphOrigin.x + 1;
        const int top = y - sizes.heightExtra / 2 + sizes.metrics.tmAscent - g.metrics.gmptGlyphOrigin.y + 1;
        const int w = (int)g.metrics.gmBlackBoxX, h = (int)g.metrics.gmBlackBoxY;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const int c = g.levels[(size_t)j * w + i];
                if (!c) continue;
                cover[(size_t)(top + j) * 640 + left + i] = c;
                const int plus[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                for (const auto &d : plus) {
                    int &e = edge[(size_t)(top + j + d[1]) * 640 + left + i + d[0]];
                    e = (256 - (16 - e) * (16 - c)) >> 4;
                }
            }
        pen += g.metrics.gmCellIncX + 2;
    }
    DeleteObject(gdi);

    auto opacity = [](int level) { return level <= 1 ? 0.0 : (level - 1) / 15.0; };
    int wrong = 0, shaded = 0;
    for (int py = 0; py < 480; py++)
        for (int px = 0; px < 640; px++) {
            const size_t at = (size_t)py * 640 + px;
            const double body = opacity(cover[at]);
            const int got[3] = {(int)(pixels[at] >> 16 & 0xFF), (int)(pixels[at] >> 8 & 0xFF), (int)(pixels[at] & 0xFF)};
            bool fits = false;
            for (int e = std::max(0, edge[at] - 1); e <= std::min(16, edge[at] + 1) && !fits; e++) {
                const double white = 255 * body, blue = 255 * body + 255 * opacity(e) * (1 - body);
                fits = abs(got[0] - (int)lround(white)) <= 3 && abs(got[1] - (int)lround(white)) <= 3 &&
                       abs(got[2] - (int)lround(blue)) <= 3;
            }
            if (!fits && wrong++ < 5)
                ADD_FAILURE() << "(" << px << ", " << py << ") " << std::hex << pixels[at] << std::dec << ": grey level "
                              << cover[at] << ", edge level " << edge[at];
            shaded += body > 0 && body < 1;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(shaded, 50) << "the glyphs must have shades between none and full";
}

} // namespace

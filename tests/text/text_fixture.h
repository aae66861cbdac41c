// Text tests: the library started in a 640 x 480 window drawing on the back
// screen, and GDI as the reference. The tests make their own GDI fonts, work
// out a font's sizes from GDI's metrics by the library's rules, and render
// strings with ExtTextOutA into a DIB, so that the glyphs read back from the
// device can be compared with the ones GDI draws, pixel for pixel.
#ifndef QUILL_TESTS_TEXT_TEXT_FIXTURE_H
#define QUILL_TESTS_TEXT_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "graphics/back_screen_fixture.h"
#include "text/font.h"

using namespace quill;

// The face that the library uses when none is named.
const char kGothicFace[] = "ＭＳ ゴシック";

// What a font is made of, as the tests ask GDI for it.
struct FontRequest {
    const char *face; // null: the default Gothic face
    int size, thickness, fontType, edgeSize;
};

// The sizes a font must get, worked out from GDI's own metrics.
struct ExpectedSizes {
    int heightExtra;
    int gdiHeight; // the height the GDI font was finally asked for
    TEXTMETRICA metrics;
    int cellWidth, cellHeight;
};

HFONT MakeReferenceFont(const FontRequest &request, int height);
ExpectedSizes WorkOutSizes(const FontRequest &request);

// A screen-sized mask: 1 where something was drawn.
typedef std::vector<uint8_t> Mask;

// GDI draws the string with the font at (x, y) (its cell top) on a 640 x 480
// DIB; returns where it put ink.
Mask GdiTextMask(HFONT font, const char *text, int x, int y);
// Width GDI gives the string.
int GdiTextWidth(HFONT font, const char *text);

// The screen pixels that differ from `background`.
Mask ScreenMask(const std::vector<uint32_t> &pixels, uint32_t background);
// Where two masks differ, described for a failure message ("" when equal).
std::string MaskDifference(const Mask &expected, const Mask &actual);
size_t MaskCount(const Mask &mask);

class TextScreenTest : public BackScreenTest {
  protected:
    void TearDown() override {
        BackScreenTest::TearDown();
        SetFontCacheSettings(0, 0);
    }
};

#endif

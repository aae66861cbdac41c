// Graphs as a game meets them: pictures loaded from files and memory, drawn
// whole, as rectangles, mirrored, stretched, tinted and blended, cut to the
// draw region, split into tiles; the pixels are read back from the device.
#include <gtest/gtest.h>

#include <stdint.h>

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/render_state.h"
#include "graphics/test_hooks.h"
#include "graphs/picture_fixture.h"
#include "frame/memory.h"
#include "quill.h"

using namespace quill;

namespace {

// Each pixel that nothing draws on is expected to hold this colour after ClearScreen. The test
// that sets its own background colour compares with a literal value instead.
const uint32_t kBackground = kGraphBackground;

// The helpers assume a back screen 640 pixels wide, read back row by row as one 0x00RRGGBB word
// per pixel.
class GraphDrawing : public GraphScreenTest {
  protected:
    // Writes the picture as a file in the test folder and loads it.
    static int LoadBmp(const std::string &name, int width, int height, uint32_t (*colour)(int, int)) {
        // The file name is relative, so the picture lands in the fixture's working folder and a
        // later test that uses the same name overwrites it.
        WriteFileBytes(name, MakeBmp24(width, height, colour));
        // The tests treat -1 as a failed load. The second argument is 0 here, while one scene
        // elsewhere passes 1 for a second graph of the same file.
        return LoadGraphFromFile(name.c_str(), 0);
    }
    // The index is row-major with a row length of 640. The size_t cast makes the multiply happen
    // in size_t.
    static uint32_t At(const std::vector<uint32_t> &screen, int x, int y) { return screen[(size_t)y * 640 + x]; }
};

// The picture is 640 x 400 and the part drawn is 600 x 100, starting at picture row 281. So screen
// (21, 200) shows picture (0, 281) and screen (620, 299) shows picture (599, 380), which is still
// inside the 400 rows.
TEST_F(GraphDrawing, TheGamesRectangleShowsExactlyItsPartOfThePicture) {
    int g = LoadBmp("picture.bmp", 640, 400, Pattern);
    ASSERT_NE(g, -1);
    // The arguments are read in this order: screen x and y, picture x and y, width and height,
    // graph, transparent flag, turn flag. The expected formula on the next lines bears this out.
    ASSERT_EQ(PaintGraphRect(21, 200, 0, 281, 600, 100, g, 1, 0), 0);
    std::vector<uint32_t> screen = ReadBackScreen();
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // The bounds are half-open, so the drawn area is x 21 to 620 and y 200 to 299.
            bool inside = x >= 21 && x < 621 && y >= 200 && y < 300;
            uint32_t expected = inside ? Pattern(x - 21, y - 200 + 281) : kBackground;
            // All wrong pixels are counted, but only the first five are reported, which keeps a
            // broken draw from flooding the log.
            if (At(screen, x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(screen, x, y) << " != " << expected;
        }
    EXPECT_EQ(wrong, 0);
}

// A picture of the screen where each drawn pixel is compared with a formula
// and everything else with the background.
int CountWrong(const std::vector<uint32_t> &screen, const std::function<bool(int, int, uint32_t *)> &expect) {
    // CountWrong returns the number of mismatches; a result of 0 means the whole 640 x 480 screen
    // matched.
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint32_t expected = kBackground;
            // The callback only overwrites `expected` for the pixels it claims. Its bool result is
            // not read here, so the value it writes is what counts.
            expect(x, y, &expected);
            uint32_t got = screen[(size_t)y * 640 + x];
            if (got != expected && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " != " << expected;
        }
    return wrong;
}

TEST_F(GraphDrawing, MirroredFormsShowThePictureTurned) {
    int g = LoadBmp("picture.bmp", 640, 400, Pattern);
    // The square is a 100 x 100 graph taken from the picture's top-left corner. The stretched and
    // quad cases draw it.
    int square = DeriveGraph(0, 0, 100, 100, g);
    ASSERT_NE(square, -1);
    struct Case {
        const char *what;
        std::function<int()> draw;
        std::function<bool(int, int, uint32_t *)> expect;
    } cases[] = {
        {"turned rectangle", [&] { return PaintGraphRect(30, 40, 50, 60, 200, 120, g, 1, 1); },
         [](int x, int y, uint32_t *e) {
             // The last argument 1 turns the picture. Screen x 30 shows picture column 249 and
             // screen x 229 shows column 50, while rows keep their order.
             if (x < 30 || x >= 230 || y < 40 || y >= 160) return false;
             *e = Pattern(50 + 200 - 1 - (x - 30), 60 + (y - 40));
             return true;
         }},
        {"stretched right to left", [&] { return PaintGraphStretched(100, 0, 0, 100, square, 0); },
         [](int x, int y, uint32_t *e) {
             // The right edge 0 lies left of the left edge 100, so columns run backwards. Screen x
             // 0 shows texel 99 and x 99 shows texel 0.
             if (x >= 100 || y >= 100) return false;
             *e = Pattern(99 - x, y);
             return true;
         }},
        {"stretched bottom to top", [&] { return PaintGraphStretched(200, 300, 300, 200, square, 0); },
         [](int x, int y, uint32_t *e) {
             // The top edge 300 lies below the bottom edge 200, so rows are reversed. Screen y 200
             // shows row 99 and y 299 shows row 0.
             if (x < 200 || x >= 300 || y < 200 || y >= 300) return false;
             *e = Pattern(x - 200, 299 - y);
             return true;
         }},
        {"stretched twice as large", [&] { return PaintGraphStretched(10, 10, 210, 210, square, 0); },
         [](int x, int y, uint32_t *e) {
             // 100 texels cover 200 pixels. Screen x 10 and 11 both show texel 0, and x 209 shows
             // texel 99.
             if (x < 10 || x >= 210 || y < 10 || y >= 210) return false;
             *e = Pattern((x - 10) / 2, (y - 10) / 2);
             return true;
         }},
        {"quad as a plain rectangle", [&] { return PaintGraphQuad(40, 50, 140, 50, 40, 150, 140, 150, square, 0); },
         [](int x, int y, uint32_t *e) {
             // The corners are given as top-left, top-right, bottom-left, bottom-right. At those
             // points the quad is the unturned 100 x 100 rectangle.
             if (x < 40 || x >= 140 || y < 50 || y >= 150) return false;
             *e = Pattern(x - 40, y - 50);
             return true;
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The screen is cleared per case, so pixels left by an earlier case count as wrong.
        ClearScreen(nullptr);
        ASSERT_EQ(c.draw(), 0);
        EXPECT_EQ(CountWrong(ReadBackScreen(), c.expect), 0);
    }
}

TEST_F(GraphDrawing, DrawingIsCutExactlyAtTheRegionEdges) {
    int g = LoadBmp("picture.bmp", 640, 400, Pattern);
    // The region is half-open, as the check at the loop's end shows: x 50 to 299 and y 60 to 199.
    ASSERT_EQ(SetDrawRegion(50, 60, 300, 200), 0);
    struct Case {
        const char *what;
        std::function<int()> draw;
        std::function<uint32_t(int, int)> pixel;
    } cases[] = {
        {"unscaled, reaching past every edge", [&] { return PaintGraph(20, 30, g, 0); },
         [](int x, int y) { return Pattern(x - 20, y - 30); }},
        {"stretched three times", [&] { return PaintGraphStretched(41, 52, 41 + 1920, 52 + 1200, g, 0); },
         [](int x, int y) { return Pattern((x - 41) / 3, (y - 52) / 3); }},
        {"mirrored", [&] { return PaintGraphStretched(400, 0, -240, 400, g, 0); },
         [](int x, int y) { return Pattern(399 - x, y); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen(nullptr);
        ASSERT_EQ(c.draw(), 0);
        EXPECT_EQ(CountWrong(ReadBackScreen(),
                             [&](int x, int y, uint32_t *e) {
                                 if (x < 50 || x >= 300 || y < 60 || y >= 200) return false;
                                 *e = c.pixel(x, y);
                                 return true;
                             }),
                  0);
    }
    // Entirely outside: nothing drawn, no failure.
    ClearScreen(nullptr);
    // The picture starts at x 300, which is the region's exclusive right edge, so no pixel of it
    // is inside.
    EXPECT_EQ(PaintGraph(300, 0, g, 0), 0);
    // The callback claims no pixel, so every pixel must still be the background.
    EXPECT_EQ(CountWrong(ReadBackScreen(), [](int, int, uint32_t *) { return false; }), 0);
    // An empty region draws nothing and answers 0.
    ASSERT_EQ(SetDrawRegion(100, 100, 100, 200), 0);
    EXPECT_EQ(PaintGraph(0, 0, g, 0), 0);
    // The rectangle call succeeds too, even though its region has no area.
    EXPECT_EQ(PaintGraphRect(0, 0, 0, 0, 10, 10, g, 0, 0), 0);
}

TEST_F(GraphDrawing, BadCallsFail) {
    // The picture is 64 x 64, so the failures below come from bad arguments or handles, not from
    // the size.
    int g = LoadBmp("picture.bmp", 64, 64, Pattern);
    // A zero width makes the call fail.
    EXPECT_EQ(PaintGraphRect(0, 0, 0, 0, 0, 10, g, 0, 0), -1);
    // A negative height makes the call fail.
    EXPECT_EQ(PaintGraphRect(0, 0, 0, 0, 10, -1, g, 0, 0), -1);
    // Equal left and right edges make a stretch of zero width, which fails.
    EXPECT_EQ(PaintGraphStretched(5, 5, 5, 50, g, 0), -1);
    // The handle next to g is expected to name no graph.
    EXPECT_EQ(PaintGraph(0, 0, g + 1, 0), -1);
    ASSERT_EQ(FreeGraph(g), 0);
    // Once freed, the handle is refused by every drawing call and by a second free.
    EXPECT_EQ(PaintGraph(0, 0, g, 0), -1);
    EXPECT_EQ(PaintGraphRect(0, 0, 0, 0, 10, 10, g, 0, 1), -1);
    EXPECT_EQ(FreeGraph(g), -1);
    // The region narrowed for a rectangle is put back after a failure too.
    EXPECT_EQ(gTarget.left, 0);
    EXPECT_EQ(gTarget.right, 640);
    EXPECT_EQ(gTarget.regionEmpty, 0);
}

// A JPEG written by libjpeg: 8 x 8 blocks of black and of one colour, which
// decode to exactly their values.
std::string MakeBlockJpeg(int width, int height, uint32_t (*colour)(int, int)) {
    // jpeg_std_error installs libjpeg's standard error manager.
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // out starts as null and size as 0, so jpeg_mem_dest allocates the output buffer itself.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = (JDIMENSION)width;
    c.image_height = (JDIMENSION)height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Quality 100 keeps the quantisation loss at its smallest.
    jpeg_set_quality(&c, 100, TRUE);
    // No chroma subsampling, so that colours do not bleed into the black blocks.
    for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row((size_t)width * 3);
    // next_scanline advances by one for each row written, so this loop feeds exactly image_height
    // rows.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; x++) {
            uint32_t v = colour(x, (int)c.next_scanline);
            // The 0x00RRGGBB value is split into the R, G and B bytes that JCS_RGB input expects.
            row[x * 3] = (unsigned char)(v >> 16), row[x * 3 + 1] = (unsigned char)(v >> 8), row[x * 3 + 2] = (unsigned char)v;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the compressor is destroyed; then the buffer that
    // jpeg_mem_dest allocated is released with free.
    std::string bytes(reinterpret_cast<char *>(out), size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// The same bytes decoded by libjpeg directly: 0x00RRGGBB per pixel.
std::vector<uint32_t> DecodeJpegDirectly(const std::string &bytes, int *width) {
    jpeg_decompress_struct d;
    jpeg_error_mgr error;
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
    // out_color_space must be set between jpeg_read_header and jpeg_start_decompress to take
    // effect.
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    *width = (int)d.output_width;
    std::vector<uint32_t> pixels;
    std::vector<unsigned char> row((size_t)d.output_width * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&d, rows, 1);
        for (size_t x = 0; x < d.output_width; x++)
            pixels.push_back((uint32_t)row[x * 3] << 16 | (uint32_t)row[x * 3 + 1] << 8 | row[x * 3 + 2]);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

// The blocks are 8 x 8 and alternate. Block (0, 0) is the colour and block (1, 0) is black. They
// line up with the JPEG's own 8 x 8 blocks.
uint32_t Checker(int x, int y) { return ((x / 8 + y / 8) % 2) ? 0x000000 : 0xC86432; }

TEST_F(GraphDrawing, BlackPixelsOfAJpegAreCutOnlyWithTheTransparentFlag) {
    std::string jpeg = MakeBlockJpeg(64, 48, Checker);
    int width;
    std::vector<uint32_t> decoded = DecodeJpegDirectly(jpeg, &width);
    ASSERT_EQ(width, 64);
    int black = 0;
    for (uint32_t p : decoded) black += p == 0;
    // Half of the 64 x 48 pixels, 1536, are black in the source. At least a third, 1024, must
    // decode to exact zero for the transparent case to test anything.
    ASSERT_GT(black, 64 * 48 / 3) << "the fixture must hold exact black";
    WriteFileBytes("checker.jpg", jpeg);
    int g = LoadGraphFromFile("checker.jpg", 0);
    ASSERT_NE(g, -1);
    for (int transparent = 0; transparent < 2; transparent++) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        ClearScreen(nullptr);
        ASSERT_EQ(PaintGraph(100, 100, g, transparent), 0);
        EXPECT_EQ(CountWrong(ReadBackScreen(),
                             [&](int x, int y, uint32_t *e) {
                                 if (x < 100 || x >= 164 || y < 100 || y >= 148) return false;
                                 // The expectation comes from libjpeg's own decode rather than
                                 // from Checker, because the coloured blocks may not decode to
                                 // exactly 0xC86432.
                                 uint32_t p = decoded[(size_t)(y - 100) * 64 + (x - 100)];
                                 // With the flag set, only exact-black pixels are left showing the
                                 // background.
                                 if (p == 0 && transparent) return false;
                                 *e = p;
                                 return true;
                             }),
                  0);
    }
}

TEST_F(GraphDrawing, BrightnessAndBlendingModulateThePicture) {
    int g = LoadBmp("picture.bmp", 256, 256, Pattern);
    // i = 0 picks red (shift 16), 1 picks green and 2 picks blue.
    auto channels = [](uint32_t c, int i) { return (int)((c >> (16 - 8 * i)) & 0xFF); };
    struct Case {
        const char *what;
        int r, g, b, kind, param;
        // Expected channel from the source channel s and the background channel d, worked by hand.
        int (*mix)(int s, int d);
    } cases[] = {
        {"brightness 128 halves", 128, 128, 128, 0, 255, [](int s, int) { return s * 128 / 255; }},
        {"blend 1 at 128 mixes half and half", 255, 255, 255, 1, 128,
         [](int s, int d) { return (s * 128 + d * 127) / 255; }},
        {"blend 2 at 128 adds half", 255, 255, 255, 2, 128,
         [](int s, int d) { return s * 128 / 255 + d > 255 ? 255 : s * 128 / 255 + d; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen(nullptr);
        // Brightness and blend kind are set before the draw and put back to 255 and kind 0 right
        // after it.
        SetBrightness(c.r, c.g, c.b);
        SetBlendKind(c.kind, c.param);
        ASSERT_EQ(PaintGraph(0, 0, g, 0), 0);
        SetBrightness(255, 255, 255);
        SetBlendKind(0, 255);
        std::vector<uint32_t> screen = ReadBackScreen();
        int wrong = 0;
        // Only every third pixel in both directions is checked, and a channel may differ by 1 for
        // rounding.
        for (int y = 0; y < 256; y += 3)
            for (int x = 0; x < 256; x += 3)
                for (int i = 0; i < 3; i++) {
                    int got = channels(screen[(size_t)y * 640 + x], i);
                    int want = c.mix(channels(Pattern(x, y), i), channels(kBackground, i));
                    if (abs(got - want) > 1 && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << i << ": " << got << " != " << want;
                }
        EXPECT_EQ(wrong, 0);
    }
}

uint32_t Grey50(int, int) { return 0x323232; }

// Every blend kind on a picture of grey 50 over (120, 140, 160), and the
// brightening kinds on shapes; the expected channels are worked out by hand
// from each kind's blend.
TEST_F(GraphDrawing, BlendKindsOnPicturesAndShapes) {
    int g = LoadBmp("grey.bmp", 32, 32, Grey50);
    ASSERT_NE(g, -1);
    // This background is 0x788CA0, the value checked outside the picture.
    SetBackgroundColor(120, 140, 160);
    struct Case {
        int kind, param;
        int r, g, b;
    } cases[] = {
        {0, 255, 50, 50, 50},     // replaced
        {1, 128, 85, 95, 105},    // 50 x 128/255 + d x 127/255
        {2, 128, 145, 165, 185},  // d + 50 x 128/255
        {3, 255, 70, 90, 110},    // d - 50
        {4, 255, 23, 27, 31},     // d x 50/255
        {5, 128, 145, 165, 185},  // d + 50 x 128/255
        {10, 255, 205, 205, 205}, // the inverted picture, 255 - 50
        {10, 128, 162, 172, 182}, // 205 x 128/255 + d x 127/255
        {11, 255, 23, 27, 31},    // d x 50/255 at full strength
        {11, 0, 120, 140, 160},   // no strength: d stays
        {12, 255, 200, 200, 200}, // the picture four times as bright
        {15, 255, 70, 90, 110},   // d - 50
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.param);
        ClearScreen(nullptr);
        SetBlendKind(c.kind, c.param);
        ASSERT_EQ(PaintGraph(100, 100, g, 0), 0);
        SetBlendKind(0, 255);
        std::vector<uint32_t> screen = ReadBackScreen();
        // Point (110, 110) lies inside the 32 x 32 picture drawn at (100, 100), which covers x and
        // y 100 to 131.
        uint32_t got = At(screen, 110, 110);
        int channels[3] = {(int)(got >> 16) & 0xFF, (int)(got >> 8) & 0xFF, (int)got & 0xFF};
        EXPECT_NEAR(channels[0], c.r, 2);
        EXPECT_NEAR(channels[1], c.g, 2);
        EXPECT_NEAR(channels[2], c.b, 2);
        EXPECT_EQ(At(screen, 90, 90), 0x788CA0u) << "outside the picture";
    }
    // Without the device's reverse subtraction, kind 3 is emulated over the
    // picture's rectangle, with the same result.
    const int native = gGraphics.capability.nativeSubtract;
    SetNativeSubtractForTest(0);
    ClearScreen(nullptr);
    SetBlendKind(3, 255);
    EXPECT_EQ(PaintGraph(100, 100, g, 0), 0);
    SetBlendKind(0, 255);
    SetNativeSubtractForTest(native);
    std::vector<uint32_t> emulated = ReadBackScreen();
    uint32_t got = At(emulated, 110, 110);
    EXPECT_NEAR((int)(got >> 16) & 0xFF, 70, 2);
    EXPECT_NEAR((int)(got >> 8) & 0xFF, 90, 2);
    EXPECT_NEAR((int)got & 0xFF, 110, 2);
    // x 99 lies just left of the picture and x 132 just right of it. The emulation must leave both
    // at the background.
    EXPECT_EQ(At(emulated, 99, 110), 0x788CA0u);
    EXPECT_EQ(At(emulated, 132, 110), 0x788CA0u);

    // Untextured shapes of the brightening kinds, grey 50 over (120, 140, 160).
    const Case boxes[] = {
        {12, 255, 200, 200, 200}, // four times as bright
        {13, 128, 220, 240, 255}, // d + 200 x 128/255
        {11, 0, 120, 140, 160},   // no strength: d stays
    };
    for (const Case &c : boxes) {
        SCOPED_TRACE(testing::Message() << "box, kind " << c.kind << " at " << c.param);
        ClearScreen(nullptr);
        SetBlendKind(c.kind, c.param);
        // A filled 20 x 20 box drawn in grey 50 under each kind. The pixel checked is inside it.
        ASSERT_EQ(PaintBox(100, 100, 120, 120, MakeColorCode(50, 50, 50), 1), 0);
        SetBlendKind(0, 255);
        uint32_t got = At(ReadBackScreen(), 110, 110);
        EXPECT_NEAR((int)(got >> 16) & 0xFF, c.r, 2);
        EXPECT_NEAR((int)(got >> 8) & 0xFF, c.g, 2);
        EXPECT_NEAR((int)got & 0xFF, c.b, 2);
    }
}

// Multiplying y by 7 makes the 40 rows of the wide picture take values spread further apart.
uint32_t WidePattern(int x, int y) { return Pattern(x, y * 7); }

TEST_F(GraphDrawing, APictureSplitIntoTilesDrawsWithoutSeams) {
    WriteFileBytes("wide.bmp", MakeBmp24(3000, 40, WidePattern));
    int whole = LoadGraphFromFile("wide.bmp", 0);
    // The size limit only applies to loads made while it is set. That is why the same file gives
    // one tile before and three tiles here: 3000 across with textures of at most 1024.
    ASSERT_EQ(SetGraphMaxTextureSize(1024), 0);
    int tiled = LoadGraphFromFile("wide.bmp", 0);
    ASSERT_EQ(SetGraphMaxTextureSize(0), 0);
    ASSERT_NE(whole, -1);
    ASSERT_NE(tiled, -1);
    ASSERT_EQ(GraphOf(whole)->image->textures.tileCount, 1);
    ASSERT_EQ(GraphOf(tiled)->image->textures.tileCount, 3);
    for (int filter = 0; filter < 2; filter++) {
        SCOPED_TRACE(filter ? "bilinear" : "nearest");
        SetFilterModeForTest(filter);
        std::vector<uint32_t> screens[2];
        for (int i = 0; i < 2; i++) {
            int g = i ? tiled : whole;
            ClearScreen(nullptr);
            // The tile edges at 1024 and 2048 land on the screen.
            PaintGraph(-900, 0, g, 0);
            // Screen x 124 shows column 2024, and x 148 shows column 2048, the second tile edge.
            PaintGraph(-1900, 100, g, 0);
            // Screen x 24 shows picture column 1024.
            PaintGraphRect(0, 200, 1000, 0, 640, 40, g, 0, 0);
            screens[i] = ReadBackScreen();
        }
        // Under each filter, the tiled graph must give the screen exactly the same pixels as the
        // whole one.
        EXPECT_TRUE(screens[0] == screens[1]);
        EXPECT_EQ(CountWrong(screens[1],
                             [](int x, int y, uint32_t *e) {
                                 if (y < 40) *e = WidePattern(x + 900, y);
                                 else if (y >= 100 && y < 140) *e = WidePattern(x + 1900, y - 100);
                                 else if (y >= 200 && y < 240) *e = WidePattern(x + 1000, y - 200);
                                 else return false;
                                 return true;
                             }),
                  0);
    }
    // The filter mode is put back to nearest so that later tests start from it.
    SetFilterModeForTest(0);
}

TEST_F(GraphDrawing, ShapesDrawnIntoADrawableGraphAppearWhereTheGraphIsDrawn) {
    // The switch is on only for the MakeGraph call, so the picture loaded afterwards is an
    // ordinary graph.
    ASSERT_EQ(SetDrawableGraphs(1, 0), 0);
    int canvas = MakeGraph(200, 100, 0);
    ASSERT_EQ(SetDrawableGraphs(0, 0), 0);
    ASSERT_NE(canvas, -1);
    int picture = LoadBmp("picture.bmp", 64, 64, Pattern);
    EXPECT_EQ(SelectDrawTarget(picture), -1) << "an ordinary graph cannot be drawn on";
    ASSERT_EQ(SelectDrawTarget(canvas), 0);
    int w, h;
    DrawTargetSize(&w, &h);
    // Width and height are packed into one number: 200 x 1000 + 100.
    EXPECT_EQ(w * 1000 + h, 200100);
    ClearScreen(nullptr);
    PaintBox(10, 10, 50, 40, MakeColorCode(255, 0, 0), 1);
    PaintGraph(100, 20, picture, 0);
    // The box reaches to (260, 160), but only canvas pixels 190 to 199 across and 90 to 99 down
    // can hold it.
    PaintBox(190, 90, 260, 160, MakeColorCode(0, 255, 0), 1); // cut at the graph's edge
    ASSERT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
    ClearScreen(nullptr);
    // The canvas is drawn with the flag 0, so its cleared background pixels are shown as they are.
    ASSERT_EQ(PaintGraph(300, 200, canvas, 0), 0);
    EXPECT_EQ(CountWrong(ReadBackScreen(),
                         [](int x, int y, uint32_t *e) {
                             if (x < 300 || x >= 500 || y < 200 || y >= 300) return false;
                             int cx = x - 300, cy = y - 200;
                             if (cx >= 10 && cx < 50 && cy >= 10 && cy < 40) *e = 0xFF0000;
                             else if (cx >= 100 && cx < 164 && cy >= 20 && cy < 84) *e = Pattern(cx - 100, cy - 20);
                             else if (cx >= 190 && cy >= 90) *e = 0x00FF00;
                             return true;
                         }),
              0);
    // Deleting the graph being drawn on hands drawing back to the front screen.
    ASSERT_EQ(SelectDrawTarget(canvas), 0);
    ASSERT_EQ(FreeGraph(canvas), 0);
    // Freeing the current target moves drawing to the front screen.
    EXPECT_EQ(CurrentDrawTarget(), QUILL_FRONT_SCREEN);
    // Drawing on the front screen after the free still answers 0.
    EXPECT_EQ(PaintBox(0, 0, 10, 10, MakeColorCode(0, 0, 255), 1), 0);
}

} // namespace

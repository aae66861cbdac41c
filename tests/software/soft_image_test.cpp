// Software images and the renderer's own rules, without a screen: the layout
// of a screen image, views sharing their parent's pixels, the shapes' limits,
// lines by their slope, refused sizes and the handle limit.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "frame/handle_table.h"
#include "image/soft_blend.h"
#include "image/soft_draw.h"
#include "image/soft_image.h"
#include "quill.h"

using namespace quill;

namespace {

SoftDrawSettings Plain(int left, int top, int right, int bottom) {
    MakeSoftBlendTables();
    return {255, 255, 255, 0, 255, left, top, right, bottom};
}

uint32_t At32(const SoftImage &image, int x, int y) { return reinterpret_cast<const uint32_t *>(SoftRow(&image, y))[x]; }

// Every pixel of a 32-bit image that is not `background`.
std::set<std::pair<int, int>> Drawn(const SoftImage &image, uint32_t background) {
    std::set<std::pair<int, int>> drawn;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (At32(image, x, y) != background) drawn.insert({x, y});
    return drawn;
}

TEST(SoftImage, ScreenImagesHaveTheirPitch) {
    struct {
        int kind, pitch, shift;
    } cases[] = {{SOFT_RGB565, 1280, -1}, {SOFT_XRGB8888, 2560, -1}};
    for (const auto &c : cases) {
        SoftImage image = {};
        ASSERT_EQ(MakeScreenSoftImage(&image, 640, 480, c.kind), 0);
        EXPECT_EQ(image.base->pitch, c.pitch) << c.kind;
        EXPECT_EQ(image.base->pitchShift, c.shift) << c.kind;
        EXPECT_EQ(image.base->format.pixelBytes, c.kind == SOFT_RGB565 ? 2 : 4);
        ReleaseSoftImage(&image);
        EXPECT_FALSE(IsSoftImage(&image));
    }
    // A power-of-two pitch is kept as a shift: 256 pixels of 4 bytes.
    SoftImage image = {};
    ASSERT_EQ(MakeScreenSoftImage(&image, 256, 4, SOFT_XRGB8888), 0);
    EXPECT_EQ(image.base->pitch, 1024);
    EXPECT_EQ(image.base->pitchShift, 10);
    ReleaseSoftImage(&image);
}

TEST(SoftImage, ViewDrawsIntoItsParentAndOutlivesIt) {
    SoftImage parent = {}, view = {};
    ASSERT_EQ(MakeScreenSoftImage(&parent, 64, 48, SOFT_XRGB8888), 0);
    ClearSoftImage(&parent, nullptr, 0xFF000000u);
    ASSERT_EQ(DeriveSoftImage(&view, &parent, 10, 20, 30, 15), 0);
    EXPECT_EQ(view.width, 30);
    EXPECT_EQ(view.height, 15);
    // A box over the view's whole area lands at (10, 20) of the parent, cut to the view.
    SoftFillRect(&view, -5, -5, 100, 100, 0xFF00FF00u, Plain(0, 0, 30, 15));
    std::set<std::pair<int, int>> expected;
    for (int y = 20; y < 35; y++)
        for (int x = 10; x < 40; x++) expected.insert({x, y});
    EXPECT_EQ(Drawn(parent, 0xFF000000u), expected);
    // A rectangle that leaves the image makes no view.
    SoftImage refused = {};
    EXPECT_EQ(DeriveSoftImage(&refused, &parent, 40, 40, 30, 15), -1);
    EXPECT_FALSE(IsSoftImage(&refused));
    // Released first, the parent leaves the shared pixels to the view.
    ReleaseSoftImage(&parent);
    ASSERT_TRUE(IsSoftImage(&view));
    SoftDrawPixel(&view, 0, 0, 0xFFFF0000u, Plain(0, 0, 30, 15));
    EXPECT_EQ(At32(view, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At32(view, 1, 0), 0xFF00FF00u);
    ReleaseSoftImage(&view);
}

TEST(SoftImage, ShapesOutsideTheRegionOrOfNoSizeDrawNothing) {
    SoftImage image = {};
    ASSERT_EQ(MakeScreenSoftImage(&image, 64, 64, SOFT_XRGB8888), 0);
    ClearSoftImage(&image, nullptr, 0xFF000000u);
    const SoftDrawSettings region = Plain(20, 20, 40, 40);
    const uint32_t white = 0xFFFFFFFFu;
    SoftDrawOval(&image, 30, 30, 0, 10, white, 1, region);
    SoftDrawOval(&image, 30, 30, 10, 0, white, 0, region);
    SoftFillRect(&image, 0, 0, 20, 64, white, region);
    SoftDrawCircle(&image, 5, 5, 10, white, 1, region);
    SoftDrawLine(&image, 0, 50, 63, 50, white, region);
    SoftDrawPixel(&image, 40, 30, white, region);
    SoftDrawTriangle(&image, 0, 0, 19, 0, 0, 63, white, 1, region);
    EXPECT_TRUE(Drawn(image, 0xFF000000u).empty());
    // An empty region draws nothing at all.
    SoftFillRect(&image, 0, 0, 64, 64, white, Plain(30, 30, 30, 40));
    EXPECT_TRUE(Drawn(image, 0xFF000000u).empty());
    ReleaseSoftImage(&image);
}

TEST(SoftImage, LinesLeaveOutTheirEndAndClipByTheirSlope) {
    SoftImage image = {};
    ASSERT_EQ(MakeScreenSoftImage(&image, 32, 32, SOFT_XRGB8888), 0);
    const uint32_t white = 0xFFFFFFFFu;
    typedef std::set<std::pair<int, int>> Pixels;
    Pixels halfSlope;
    for (int x = 0; x < 32; x++) halfSlope.insert({x, (x + 1) / 2});
    struct {
        int x1, y1, x2, y2;
        SoftDrawSettings region;
        Pixels expected;
    } cases[] = {
        // Five steps across, two down: the row moves where half a step is passed.
        {0, 0, 5, 2, Plain(0, 0, 32, 32), {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {5, 2, 0, 0, Plain(0, 0, 32, 32), {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {3, 3, 3, 7, Plain(0, 0, 32, 32), {{3, 3}, {3, 4}, {3, 5}, {3, 6}}},
        {3, 3, 3, 3, Plain(0, 0, 32, 32), {}},
        // Far outside on both ends: only the part inside the region, found without walking the rest.
        {-2000000000, 7, 2000000000, 7, Plain(10, 0, 14, 32), {{10, 7}, {11, 7}, {12, 7}, {13, 7}}},
        // Slope 1/2 through (0, 0) from a million pixels away: y = (x + 1) / 2 rounded down.
        {-1000000, -500000, 1000000, 500000, Plain(0, 0, 32, 32), halfSlope},
        {-20, 0, 44, 32, Plain(4, 0, 8, 32), {{4, 12}, {5, 13}, {6, 13}, {7, 14}}},
    };
    for (const auto &c : cases) {
        ClearSoftImage(&image, nullptr, 0xFF000000u);
        SoftDrawLine(&image, c.x1, c.y1, c.x2, c.y2, white, c.region);
        EXPECT_EQ(Drawn(image, 0xFF000000u), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
    ReleaseSoftImage(&image);
}

TEST(SoftImage, OverflowingSizesAndTheHandleLimitAreRefusedWithALogLine) {
    StartLogHere();
    SoftImage image = {};
    EXPECT_EQ(CreateSoftImage(&image, 65536, 65536, -1, 0, SOFT_XRGB8888, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateSoftImage(&image, 0x7FFFFFFF, 1, -1, 0, SOFT_RGB565, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateSoftImage(&image, 0, 10, -1, 0, SOFT_RGB565, 0, 0, 0, nullptr), -1);
    EXPECT_FALSE(IsSoftImage(&image));
    std::vector<LogLine> log = ReadLog();
    EXPECT_GE(FindLogLine(log, "ソフトイメージのサイズが不正です 幅:65536 高さ:65536"), 0);
    EXPECT_GE(FindLogLine(log, "ソフトイメージのサイズが不正です 幅:2147483647 高さ:1"), 0);

    ASSERT_EQ(StartSoftImageTable(), 0);
    std::vector<int> handles;
    for (int i = 0; i < 8192; i++) {
        int handle = CreateSoftImageHandle(1, 1, SOFT_RGB565, 0, 0);
        ASSERT_NE(handle, -1) << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(CreateSoftImageHandle(1, 1, SOFT_RGB565, 0, 0), -1);
    log = ReadLog();
    EXPECT_GE(FindLogLine(log, "ソフトイメージハンドルの数が限界数( 8192 )に達していて新たなハンドルを作成できません"), 0);
    EXPECT_NE(SoftImageOfHandle(handles[100]), nullptr);
    EXPECT_EQ(DeleteSoftImageHandle(handles[100]), 0);
    EXPECT_EQ(SoftImageOfHandle(handles[100]), nullptr);
    EXPECT_NE(CreateSoftImageHandle(1, 1, SOFT_RGB565, 0, 0), -1);
    EXPECT_EQ(DeleteAllSoftImages(), 0);
    EXPECT_EQ(EndSoftImageTable(), 0);
}

} // namespace

namespace {

// An 8-bit palette raster of 4 x 2: index = x + 4 y, entry i = (i * 30, 255 - i * 20, i * 7).
RasterImage PaletteRaster() {
    PixelFormatInfo format;
    MakePaletteFormat(&format);
    for (int i = 0; i < 256; i++) {
        format.palette[i][0] = (uint8_t)(i * 7), format.palette[i][1] = (uint8_t)(255 - i * 20);
        format.palette[i][2] = (uint8_t)(i * 30), format.palette[i][3] = 0;
    }
    RasterImage raster;
    EXPECT_EQ(CreateRasterImage(4, 2, &format, &raster), 0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) raster.pixels[y * raster.pitch + x] = (uint8_t)(x + 4 * y);
    return raster;
}

TEST(SoftImage, PaletteImagesKeepTheirColoursAndSkipTheirTransparentIndex) {
    RasterImage raster = PaletteRaster();
    SoftImage picture = {}, screen = {};
    ASSERT_EQ(CreateSoftImage(&picture, 4, 2, -1, 0, SOFT_XRGB8888, 1, 0, 1, nullptr), 0);
    ASSERT_EQ(LoadRasterIntoSoftImage(&raster, nullptr, &picture, 0, 0, 4, 2, 0, 0, 0), 0);
    // The highest index used is 7.
    EXPECT_EQ(picture.base->paletteCount, 8);
    // Entry 5 is (150, 155, 35).
    SetSoftImageTransColor(&picture, 0x969B23);
    EXPECT_EQ(picture.base->transColor, 5u);
    ASSERT_EQ(MakeScreenSoftImage(&screen, 8, 4, SOFT_XRGB8888), 0);
    for (int transparent : {0, 1}) {
        ClearSoftImage(&screen, nullptr, 0xFF000000u);
        SoftDrawImage(&screen, &picture, 2, 1, transparent, nullptr, Plain(0, 0, 8, 4));
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++) {
                const int i = x + 4 * y;
                const uint32_t expected = transparent && i == 5 ? 0xFF000000u
                                                                : 0xFF000000u | (uint32_t)(i * 30) << 16 |
                                                                      (uint32_t)(255 - i * 20) << 8 | (uint32_t)(i * 7);
                EXPECT_EQ(At32(screen, 2 + x, 1 + y), expected) << x << "," << y << " transparent " << transparent;
            }
    }
    ReleaseSoftImage(&picture);
    ReleaseSoftImage(&screen);
    ReleaseRasterImage(&raster);
}

TEST(SoftImage, CopyConvertsBetweenLayoutsAndClearFillsTheRectangle) {
    SoftImage from = {}, to = {};
    ASSERT_EQ(MakeScreenSoftImage(&from, 4, 4, SOFT_RGB565), 0);
    ASSERT_EQ(MakeScreenSoftImage(&to, 6, 6, SOFT_XRGB8888), 0);
    ClearSoftImage(&from, nullptr, 0xF800); // red
    const int blue[4] = {1, 1, 3, 2};
    ClearSoftImage(&from, blue, 0x001F);
    ClearSoftImage(&to, nullptr, 0xFF000000u);
    // Rectangle (1, 0)-(4, 3) of the source at (4, 4): only 2 x 2 of it fits.
    const int part[4] = {1, 0, 4, 3};
    ASSERT_EQ(CopySoftImage(&to, &from, part, 4, 4), 0);
    // R5G6B5 widens by shifting: 0xF800 is red 0xF8, 0x001F blue 0xF8.
    EXPECT_EQ(At32(to, 4, 4), 0xFFF80000u);
    EXPECT_EQ(At32(to, 5, 4), 0xFFF80000u);
    EXPECT_EQ(At32(to, 4, 5), 0xFF0000F8u);
    EXPECT_EQ(At32(to, 5, 5), 0xFF0000F8u);
    EXPECT_EQ(Drawn(to, 0xFF000000u).size(), 4u);
    ReleaseSoftImage(&from);
    ReleaseSoftImage(&to);
}

} // namespace

namespace {

TEST(SoftImage, SingleChannelImagesTakeTheRedChannel) {
    PixelFormatInfo rgb;
    MakeRgb24Format(&rgb);
    RasterImage raster;
    ASSERT_EQ(CreateRasterImage(3, 1, &rgb, &raster), 0);
    const uint8_t bytes[9] = {1, 2, 10, 4, 5, 200, 255, 255, 0}; // blue, green, red
    memcpy(raster.pixels, bytes, sizeof bytes);
    SoftImage grey = {};
    ASSERT_EQ(CreateSoftImage(&grey, 3, 1, -1, 0, SOFT_GREY8, 1, 1, 1, nullptr), 0);
    // Single-channel kinds have neither palette nor alpha, whatever was asked.
    EXPECT_EQ(grey.base->usePalette, 0);
    EXPECT_EQ(grey.base->hasAlpha, 0);
    ASSERT_EQ(LoadRasterIntoSoftImage(&raster, nullptr, &grey, 0, 0, 3, 1, 0, 0, 0), 0);
    EXPECT_EQ(grey.pixels[0], 10);
    EXPECT_EQ(grey.pixels[1], 200);
    EXPECT_EQ(grey.pixels[2], 0);
    ReleaseSoftImage(&grey);
    ReleaseRasterImage(&raster);
}

} // namespace

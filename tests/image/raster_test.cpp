// Pixel formats, colour packing, the general conversion and its dedicated
// loops, raster image operations, block decompression, YUV frames and DIBs.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>
#include <windows.h>

#include "frame/memory.h"
#include "image/raster_image.h"

using namespace quill;

namespace {

PixelFormatInfo Format(void (*make)(PixelFormatInfo *)) {
    PixelFormatInfo f;
    memset(&f, 0, sizeof f);
    make(&f);
    return f;
}
PixelFormatInfo Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    PixelFormatInfo f;
    memset(&f, 0, sizeof f);
    MakeMaskFormat(&f, bits, r, g, b, a);
    return f;
}
PixelFormatInfo R565() { return Masks(16, 0xF800, 0x7E0, 0x1F, 0); }
PixelFormatInfo X555() { return Masks(16, 0x7C00, 0x3E0, 0x1F, 0); }
PixelFormatInfo A1555() { return Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000); }

uint32_t Lcg(uint32_t *s) { return *s = *s * 1664525u + 1013904223u; }

TEST(PixelFormats, MaskFormatShapes) {
    PixelFormatInfo f = R565();
    EXPECT_EQ(f.redWidth, 5);
    EXPECT_EQ(f.greenWidth, 6);
    EXPECT_EQ(f.blueWidth, 5);
    EXPECT_EQ(f.redShift, 11);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.blueShift, 0);
    EXPECT_EQ(f.noneMask, 0u);
    EXPECT_EQ(f.pixelBytes, 2);
    PixelFormatInfo x = X555();
    EXPECT_EQ(x.noneMask, 0x8000u);
    EXPECT_EQ(x.noneShift, 15);
    EXPECT_EQ(x.noneWidth, 1);
    PixelFormatInfo xrgb = Format(MakeXrgb8Format);
    EXPECT_EQ(xrgb.noneMask, 0xFF000000u);
    PixelFormatInfo argb = Format(MakeArgb8Format);
    EXPECT_EQ(argb.noneMask, 0u);
    EXPECT_EQ(argb.alphaWidth, 8);
    EXPECT_EQ(argb.alphaShift, 24);
    // A 24-bit format whose three channels fill the pixel has no unused bits.
    PixelFormatInfo odd = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
    odd.bitDepth = 24;
    UpdateNoneMask(&odd);
    EXPECT_EQ(odd.noneMask, 0u);
    odd.bitDepth = 32;
    UpdateNoneMask(&odd);
    EXPECT_EQ(odd.noneMask, 0xFF000000u);
}

TEST(PixelFormats, PackAndUnpack) {
    PixelFormatInfo r565 = R565(), xrgb = Format(MakeXrgb8Format), x555 = X555(), argb = Format(MakeArgb8Format);
    EXPECT_EQ(PackColor(&r565, 255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(PackColor(&xrgb, 1, 2, 3, 99), 0xFF010203u);
    EXPECT_EQ(PackColor(&argb, 1, 2, 3, 0x80), 0x80010203u);
    EXPECT_EQ(PackColor(&x555, 8, 0, 255, 0), 0x8000u | 1 << 10 | 31);
    int r, g, b, a = -1;
    UnpackColor(&x555, 0x7FFF, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 0);
    UnpackColor(&xrgb, 0xAB123456, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(a, 0);
    UnpackColor(&r565, 0x0400, nullptr, &g, nullptr, nullptr); // green 32 of 63
    EXPECT_EQ(g, 32 * 255 / 63);
}

TEST(PixelFormats, PaletteNearestEntryLowestIndexWins) {
    PixelFormatInfo pal = Format(MakePaletteFormat);
    memset(pal.palette, 0, sizeof pal.palette);
    for (int i = 0; i < 256; i++) pal.palette[i][2] = 255; // all far away (pure red)
    pal.palette[3][0] = pal.palette[3][1] = pal.palette[3][2] = 100;
    pal.palette[7][0] = pal.palette[7][1] = pal.palette[7][2] = 100;
    pal.palette[9][0] = 120;
    pal.palette[9][1] = pal.palette[9][2] = 80;
    EXPECT_EQ(PackColor(&pal, 100, 100, 100, 0), 3u);
    EXPECT_EQ(PackColor(&pal, 79, 81, 119, 0), 9u);
    PixelFormatInfo gray = Format(MakeGrayFormat);
    EXPECT_EQ(PackColor(&gray, 77, 77, 77, 0), 77u);
}

// One pixel through ConvertPixels.
uint32_t ConvertOne(const PixelFormatInfo &to, const PixelFormatInfo &from, uint32_t value,
                    const ConvertOptions *options = nullptr) {
    uint8_t src[4], dst[4] = {0x11, 0x22, 0x33, 0x44};
    WritePixelValue(src, from.pixelBytes, value);
    ConvertPixels(dst, 4, &to, src, 4, &from, nullptr, 0, nullptr, 0, 0, 0, 0, 1, 1, options);
    return ReadPixelValue(dst, to.pixelBytes);
}

TEST(ConvertPixels, GeneralRuleWidensMaximumToMaximum) {
    PixelFormatInfo argb = Format(MakeArgb8Format), x555 = X555(), xrgb = Format(MakeXrgb8Format);
    EXPECT_EQ(ConvertOne(argb, x555, 31u << 10), 0xFFFF0000u);
    EXPECT_EQ(ConvertOne(argb, x555, 16u << 10 | 1), 0xFF830008u); // 16 -> 128 + 16*7/31 = 131, 1 -> 8
    EXPECT_EQ(ConvertOne(xrgb, argb, 0x00000000) >> 24, 0xFFu) << "X8R8G8B8 always has 0xFF on top";
    EXPECT_EQ(ConvertOne(xrgb, x555, 0) >> 24, 0xFFu);
    // Narrowing drops low bits; alpha without a source alpha is the maximum.
    EXPECT_EQ(ConvertOne(A1555(), xrgb, 0x00FF8040), 0x8000u | 31u << 10 | 16u << 5 | 8u);
    EXPECT_EQ(ConvertPixels(nullptr, 0, &xrgb, nullptr, 0, &argb, nullptr, 0, nullptr, 0, 0, 5, 5, 5, 9, nullptr), -1);
}

// Alpha between layouts of different alpha widths, worked out by hand: the top
// bits of the alpha survive narrowing, and a full alpha widens to full.
TEST(ConvertPixels, RealAlphaKeepsItsTopBits) {
    PixelFormatInfo argb = Format(MakeArgb8Format), a1555 = A1555(), a4444 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);
    const struct {
        const char *name;
        PixelFormatInfo from, to;
        uint32_t value, expected;
    } cases[] = {
        {"full alpha to 1 bit", argb, a1555, 0xFF000000, 0x8000},
        {"alpha 0x7F to 1 bit", argb, a1555, 0x7F000000, 0x0000},
        {"alpha 0x80 with white to 1 bit", argb, a1555, 0x80FFFFFF, 0xFFFF},
        {"full alpha to 4 bits", argb, a4444, 0xFF000000, 0xF000},
        {"alpha 0x9C with grey 0x9C to 4 bits", argb, a4444, 0x9C9C9C9C, 0x9999},
        {"1 bit to 8 bits", a1555, argb, 0x8000, 0xFF000000},
        {"4 bits 0xA to 8 bits", a4444, argb, 0xA000, 0xAA000000},
    };
    for (const auto &c : cases) EXPECT_EQ(ConvertOne(c.to, c.from, c.value), c.expected) << c.name;
}

TEST(ConvertPixels, TransparencyOptions) {
    PixelFormatInfo argb = Format(MakeArgb8Format), xrgb = Format(MakeXrgb8Format), rgb24 = Format(MakeRgb24Format),
                    r565 = R565();
    ConvertOptions key = {};
    key.transparentToAlpha = 1;
    key.transparentColor = 0x000000;
    // Black is the key: transparent; anything else opaque (24-bit and 16-bit sources alike).
    EXPECT_EQ(ConvertOne(argb, rgb24, 0x000000, &key) >> 24, 0u);
    EXPECT_EQ(ConvertOne(argb, rgb24, 0x010000, &key) >> 24, 0xFFu);
    EXPECT_EQ(ConvertOne(argb, r565, 0x0000, &key) >> 24, 0u);
    EXPECT_EQ(ConvertOne(argb, r565, 0x0001, &key), 0xFF000008u);
    // Same colour layout: the key pixel's alpha bits cleared, whatever its unused bits hold.
    EXPECT_EQ(ConvertOne(argb, xrgb, 0x00000000, &key), 0x00000000u);
    EXPECT_EQ(ConvertOne(argb, xrgb, 0xFF000000, &key), 0x00000000u);
    EXPECT_EQ(ConvertOne(argb, xrgb, 0x00123456, &key), 0xFF123456u);
    // skipTransparent leaves the destination alone under key pixels.
    ConvertOptions skip = {};
    skip.skipTransparent = 1;
    skip.transparentColor = 0x00FF00FF;
    EXPECT_EQ(ConvertOne(argb, xrgb, 0x00FF00FF, &skip), 0x44332211u);
    EXPECT_EQ(ConvertOne(argb, xrgb, 0x00FF00FE, &skip), 0xFFFF00FEu);
    // alphaFromRed and zeroColor produce only alpha.
    ConvertOptions fromRed = {};
    fromRed.alphaFromRed = 1;
    fromRed.zeroColor = 1;
    EXPECT_EQ(ConvertOne(argb, xrgb, 0x00804020, &fromRed), 0x80000000u);
}

TEST(ConvertPixels, DitherModes) {
    PixelFormatInfo xrgb = Format(MakeXrgb8Format), r565 = R565();
    // A flat 8 x 4 area of red 0x84 (low 3 bits 4 are dropped when narrowing to 5 bits).
    std::vector<uint8_t> src(8 * 4 * 4), dst(8 * 2 * 4);
    for (int i = 0; i < 32; i++) WritePixelValue(&src[i * 4], 4, 0xFF840000);
    int ups[3] = {0, 0, 0};
    for (int mode = 0; mode < 3; mode++) {
        ConvertOptions o = {};
        o.dither = mode;
        ConvertPixels(dst.data(), 16, &r565, src.data(), 32, &xrgb, nullptr, 0, nullptr, 0, 0, 0, 0, 8, 4, &o);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t red = ReadPixelValue(&dst[y * 16 + x * 2], 2) >> 11;
                ASSERT_TRUE(red == 16 || red == 17) << red;
                ups[mode] += red == 17;
            }
    }
    EXPECT_EQ(ups[0], 0);
    // Ordered: 4 > 8t/16 for table entries t 0..7, so half of every 4 x 4 tile goes up.
    EXPECT_EQ(ups[1], 16);
    // Carried error: 4 of 8 per pixel, so every second pixel goes up.
    EXPECT_EQ(ups[2], 16);
}

// A palette whose entries differ in every channel: entry i is red 255 - i,
// green 7i (mod 256), blue i.
PixelFormatInfo ColouredPalette() {
    PixelFormatInfo f = Format(MakePaletteFormat);
    for (int i = 0; i < 256; i++) {
        f.palette[i][0] = (uint8_t)i;
        f.palette[i][1] = (uint8_t)(i * 7);
        f.palette[i][2] = (uint8_t)(255 - i);
        f.palette[i][3] = 0;
    }
    return f;
}

TEST(ConvertPixels, DedicatedLoopsMatchTheGeneralRule) {
    // The general rule runs when any option is set; mirroring is an option
    // that changes nothing but the order. Each pair also converts one pixel
    // worked out by hand: 0x84C23F is red 16 of 31 (top bits 10000), green 48
    // of 63 (110000), blue 7 of 31 (00111), so 0x8607 in R5G6B5, and 0xC307 in
    // X1R5G5B5 (green halved to 24); 0x4327 in X1R5G5B5 has the odd green 25,
    // repeated as 51 in R5G6B5; palette entry 3 is red 252, green 21, blue 3.
    struct Pair {
        const char *name;
        PixelFormatInfo from, to;
        bool widensFrom565; // dedicated loops widen R5G6B5 by shifting only
        bool from555To565;  // and repeat the lowest green bit
        uint32_t sample, worked;
    } pairs[] = {
        {"xrgb->565", Format(MakeXrgb8Format), R565(), false, false, 0xFF84C23F, 0x8607},
        {"565->xrgb", R565(), Format(MakeXrgb8Format), true, false, 0x8607, 0xFF80C038},
        {"565->rgb24", R565(), Format(MakeRgb24Format), true, false, 0x8607, 0x80C038},
        {"rgb24->xrgb", Format(MakeRgb24Format), Format(MakeXrgb8Format), false, false, 0x84C23F, 0xFF84C23F},
        {"rgb24->565", Format(MakeRgb24Format), R565(), false, false, 0x84C23F, 0x8607},
        {"pal->xrgb", ColouredPalette(), Format(MakeXrgb8Format), false, false, 3, 0xFFFC1503},
        {"565->555", R565(), X555(), false, false, 0x8607, 0xC307},
        {"555->565", X555(), R565(), false, true, 0x4327, 0x8667},
    };
    uint32_t seed = 12345;
    for (const Pair &p : pairs) {
        EXPECT_EQ(ConvertOne(p.to, p.from, p.sample), p.worked) << p.name << " worked pixel";
        const int w = 13, h = 3;
        std::vector<uint8_t> src(w * h * 4), fast(w * h * 4 + 16, 0), general(w * h * 4 + 16, 0);
        for (auto &b : src) b = (uint8_t)(Lcg(&seed) >> 24);
        ConvertOptions mirror = {};
        mirror.mirror = 1;
        const int sp = w * p.from.pixelBytes, dp = w * p.to.pixelBytes;
        ConvertPixels(fast.data(), dp, &p.to, src.data(), sp, &p.from, nullptr, 0, nullptr, 0, 0, 0, 0, w, h, nullptr);
        ConvertPixels(general.data(), dp, &p.to, src.data(), sp, &p.from, nullptr, 0, nullptr, 0, 0, 0, 0, w, h,
                      &mirror);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t s = ReadPixelValue(&src[y * sp + x * p.from.pixelBytes], p.from.pixelBytes);
                uint32_t f = ReadPixelValue(&fast[y * dp + x * p.to.pixelBytes], p.to.pixelBytes);
                uint32_t g = ReadPixelValue(&general[y * dp + (w - 1 - x) * p.to.pixelBytes], p.to.pixelBytes);
                if (p.widensFrom565) {
                    // Shift-only widening: equal in the top bits of each channel.
                    uint32_t top = 0xFFF8FCF8u & (p.to.pixelBytes == 4 ? 0xFFFFFFFF : 0xFFFFFF);
                    EXPECT_EQ(f & top, g & top) << p.name << " " << std::hex << s;
                    EXPECT_EQ(f & ~top & 0xFFFFFF, 0u) << p.name;
                } else if (p.from555To565) {
                    uint32_t green5 = (s >> 5) & 0x1F;
                    EXPECT_EQ(f & ~0x7E0u, g & ~0x7E0u) << p.name;
                    EXPECT_EQ((f >> 5) & 0x3F, green5 << 1 | (green5 & 1)) << p.name;
                } else {
                    EXPECT_EQ(f, g) << p.name << " " << std::hex << s;
                }
            }
    }
}

TEST(ConvertPixels, PaletteDestinations) {
    PixelFormatInfo gray = Format(MakeGrayFormat), other = Format(MakeGrayFormat);
    for (int i = 0; i < 256; i++) other.palette[i][0] = other.palette[i][1] = other.palette[i][2] = (uint8_t)(255 - i);
    uint8_t src[4] = {0, 10, 200, 7}, dst[4] = {};
    // Same palette: a plain copy whose result is the highest index.
    EXPECT_EQ(ConvertPixels(dst, 4, &gray, src, 4, &gray, nullptr, 0, nullptr, 0, 0, 0, 0, 4, 1, nullptr), 200);
    EXPECT_EQ(memcmp(dst, src, 4), 0);
    // Different palettes with remapping: the nearest entry of the destination palette.
    ConvertOptions remap = {};
    remap.paletteRemap = 1;
    EXPECT_EQ(ConvertPixels(dst, 4, &other, src, 4, &gray, nullptr, 0, nullptr, 0, 0, 0, 0, 4, 1, &remap), 0);
    const uint8_t expected[4] = {255, 245, 55, 248};
    EXPECT_EQ(memcmp(dst, expected, 4), 0);
}

TEST(RasterImages, CreateSizePixelsAndMirror) {
    RasterImage img;
    ASSERT_EQ(CreateXrgb8Image(3, 2, &img), 0);
    EXPECT_EQ(img.pitch, 12);
    EXPECT_EQ(RasterDataSize(&img), 24);
    PixelFormatInfo rgb = Format(MakeRgb24Format);
    RasterImage odd;
    ASSERT_EQ(CreateRasterImage(3, 2, &rgb, &odd), 0);
    EXPECT_EQ(odd.pitch, 12) << "rows padded to 4 bytes";
    for (int x = 0; x < 3; x++) ASSERT_EQ(SetRasterPixel(&img, x, 1, x * 100, 1, 2, 0), 0);
    EXPECT_EQ(SetRasterPixel(&img, 3, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(GetRasterPixel(&img, 0, -1, nullptr, nullptr, nullptr, nullptr), -1);
    ASSERT_EQ(MirrorRasterImage(&img), 0);
    int r;
    for (int x = 0; x < 3; x++) {
        GetRasterPixel(&img, x, 1, &r, nullptr, nullptr, nullptr);
        EXPECT_EQ(r, (2 - x) * 100);
    }
    EXPECT_EQ(GetPixelArgb(&img, 0, 1), 0xC80102u);
    ClearRasterRect(&img, 1, 1, 5, 5);
    EXPECT_EQ(GetPixelArgb(&img, 0, 1), 0xC80102u);
    EXPECT_EQ(GetPixelArgb(&img, 1, 1), 0u);
    RasterImage empty = {};
    empty.format = img.format;
    EXPECT_EQ(MirrorRasterImage(&empty), -1);
    ReleaseRasterImage(&img);
    ReleaseRasterImage(&odd);
    EXPECT_EQ(img.pixels, nullptr);

    RasterImage dxt = {};
    dxt.format.blockFormat = 5;
    dxt.width = dxt.height = 256;
    dxt.mipCount = 9;
    EXPECT_EQ(RasterDataSize(&dxt), 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8);
    dxt.format.blockFormat = 1;
    dxt.mipCount = 0;
    EXPECT_EQ(RasterDataSize(&dxt), 32768);
}

// A recycled picture's block serves the next picture of a similar size (and
// comes back cleared when asked), a much smaller one gets memory of its own,
// and nothing stays allocated once the kept block is given back.
TEST(RasterImages, RecycledPixelsServeTheNextPictureOfItsSize) {
    const int before = (int)TrackedBlockCount();
    RasterImage big;
    ASSERT_EQ(CreateXrgb8Image(256, 256, &big), 0);
    uint8_t *block = big.pixels;
    memset(block, 0xAB, 256 * 256 * 4);
    ASSERT_EQ(RecycleRasterImage(&big), 0);
    EXPECT_EQ(big.pixels, nullptr);
    EXPECT_EQ((int)TrackedBlockCount(), before + 1) << "the block is kept";

    uint8_t *small = AllocPixels(64, 64, false);
    EXPECT_NE(small, block) << "a 16 KB request must not pin a 256 KB block";
    uint8_t *again = AllocPixels(200 * 4, 256, true);
    EXPECT_EQ(again, block);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[200 * 4 * 256 - 1], 0);
    uint8_t *third = AllocPixels(200 * 4, 256, false);
    EXPECT_NE(third, block) << "the block is handed out once";
    TrackedFree(third);
    TrackedFree(small);
    TrackedFree(again);

    RasterImage one;
    ASSERT_EQ(CreateXrgb8Image(16, 16, &one), 0);
    RecycleRasterImage(&one);
    FreeRecycledPixels();
    EXPECT_EQ((int)TrackedBlockCount(), before);
}

TEST(RasterImages, BlitClipsToBothImages) {
    RasterImage src, dst;
    ASSERT_EQ(CreateXrgb8Image(4, 4, &src), 0);
    ASSERT_EQ(CreateXrgb8Image(4, 4, &dst), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) SetRasterPixel(&src, x, y, x * 10 + y, 0, 0, 0);
    memset(dst.pixels, 0, dst.pitch * 4);
    // Two columns hang off the left edge: only source columns 2 and 3 land, at x 0 and 1.
    ASSERT_EQ(BlitRasterImage(0, 0, 4, 4, -2, 1, &src, &dst), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            int r;
            GetRasterPixel(&dst, x, y, &r, nullptr, nullptr, nullptr);
            int expected = (y >= 1 && x < 2) ? (x + 2) * 10 + (y - 1) : 0;
            EXPECT_EQ(r, expected) << x << "," << y;
        }
    EXPECT_EQ(BlitRasterImage(0, 0, 4, 4, 10, 10, &src, &dst), 0) << "nothing lands: still 0";
    ReleaseRasterImage(&src);
    ReleaseRasterImage(&dst);
}

TEST(RasterImages, ScaledCopies) {
    RasterImage src, dst;
    ASSERT_EQ(CreateArgb8Image(2, 1, &src), 0);
    ASSERT_EQ(CreateArgb8Image(4, 2, &dst), 0);
    SetRasterPixel(&src, 0, 0, 0, 0, 0, 255);
    SetRasterPixel(&src, 1, 0, 200, 100, 40, 255);
    ASSERT_EQ(ScaleBlitRasterImage(0, 0, 2, 1, &src, 0, 0, 4, 2, &dst, 0), 0);
    int r;
    const int nearest[4] = {0, 0, 200, 200};
    for (int x = 0; x < 4; x++) {
        GetRasterPixel(&dst, x, 1, &r, nullptr, nullptr, nullptr);
        EXPECT_EQ(r, nearest[x]);
    }
    ASSERT_EQ(ScaleBlitRasterImage(0, 0, 2, 1, &src, 0, 0, 4, 2, &dst, 1), 0);
    int reds[4];
    for (int x = 0; x < 4; x++) GetRasterPixel(&dst, x, 0, &reds[x], nullptr, nullptr, nullptr);
    EXPECT_EQ(reds[0], 0);
    EXPECT_NEAR(reds[1], 100, 2);
    EXPECT_NEAR(reds[2], 199, 2);
    EXPECT_NEAR(reds[3], 199, 2) << "past the right edge the edge pixel repeats";
    EXPECT_EQ(ScaleBlitRasterImage(0, 0, 3, 1, &src, 0, 0, 4, 2, &dst, 0), -1);
    EXPECT_EQ(ScaleBlitRasterImage(1, 0, 1, 1, &src, 0, 0, 4, 2, &dst, 0), -1);
    EXPECT_EQ(ScaleBlitRasterImage(0, 0, 2, 1, &src, -1, 0, 4, 2, &dst, 0), -1);
    ReleaseRasterImage(&src);
    ReleaseRasterImage(&dst);
}

TEST(RasterImages, HalvingAveragesEachChannel) {
    PixelFormatInfo r565 = R565();
    uint16_t src[2][2] = {{0xF800 | 0x7E0, 0x0000}, {0x001F, 0x0800 | 0x0020 | 0x0001}};
    uint16_t dst[1] = {0xFFFF};
    ASSERT_EQ(HalveRasterPixels(&r565, reinterpret_cast<uint8_t *>(dst), 2, reinterpret_cast<uint8_t *>(src), 4, 2, 2),
              0);
    // red (31+0+0+1)/4 = 8, green (63+0+0+1)/4 = 16, blue (0+0+31+1)/4 = 8
    EXPECT_EQ(dst[0], 8 << 11 | 16 << 5 | 8);
    uint32_t row[3] = {0, 0, 0}, out[2];
    PixelFormatInfo argb = Format(MakeArgb8Format);
    EXPECT_EQ(HalveRasterPixels(&argb, reinterpret_cast<uint8_t *>(out), 8, reinterpret_cast<uint8_t *>(row), 12, 3, 1),
              -1);
    uint32_t column[2] = {0xFF102030, 0x01204060};
    ASSERT_EQ(HalveRasterPixels(&argb, reinterpret_cast<uint8_t *>(out), 4, reinterpret_cast<uint8_t *>(column), 4, 1, 2),
              0);
    EXPECT_EQ(out[0], 0x80183048u);
}

TEST(RasterImages, BlockDecompression) {
    // One DXT1 block: colour0 pure red (0xF800) > colour1 pure blue (0x001F);
    // indices row by row 0,1,2,3.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    RasterImage img = {};
    img.format.blockFormat = 1;
    img.format.bitDepth = 4;
    img.width = img.height = 4;
    img.pixels = static_cast<uint8_t *>(TrackedAlloc(8, nullptr, 0));
    memcpy(img.pixels, dxt1, 8);
    ASSERT_EQ(DecodeBlockImage(&img), 0);
    EXPECT_EQ(img.format.blockFormat, 0u);
    EXPECT_EQ(img.format.pixelBytes, 4);
    EXPECT_EQ(GetPixelArgb(&img, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(GetPixelArgb(&img, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(GetPixelArgb(&img, 2, 2), 0xFFAA0055u);
    EXPECT_EQ(GetPixelArgb(&img, 3, 3), 0xFF5500AAu);
    ReleaseRasterImage(&img);

    // DXT1 with colour0 <= colour1: index 3 is transparent black.
    const uint8_t cutout[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0x00, 0x00, 0x00};
    img = {};
    img.format.blockFormat = 1;
    img.width = img.height = 4;
    img.pixels = static_cast<uint8_t *>(TrackedAlloc(8, nullptr, 0));
    memcpy(img.pixels, cutout, 8);
    ASSERT_EQ(DecodeBlockImage(&img), 0);
    EXPECT_EQ(GetPixelArgb(&img, 0, 0), 0u);
    EXPECT_EQ(GetPixelArgb(&img, 0, 1), 0xFF0000FFu);
    ReleaseRasterImage(&img);

    // DXT3: explicit 4-bit alpha (x17) before the colour block.
    uint8_t dxt3[16] = {0x0F, 0xF0};
    memcpy(dxt3 + 8, dxt1, 8);
    img = {};
    img.format.blockFormat = 3;
    img.width = img.height = 4;
    img.pixels = static_cast<uint8_t *>(TrackedAlloc(16, nullptr, 0));
    memcpy(img.pixels, dxt3, 16);
    ASSERT_EQ(DecodeBlockImage(&img), 0);
    EXPECT_EQ(GetPixelArgb(&img, 0, 0) >> 24, 0xFFu);
    EXPECT_EQ(GetPixelArgb(&img, 1, 0) >> 24, 0u);
    EXPECT_EQ(GetPixelArgb(&img, 3, 0) >> 24, 0xFFu);
    ReleaseRasterImage(&img);

    // DXT5: alpha endpoints 255 and 0 with index 2 = (6*255 + 0)/7.
    uint8_t dxt5[16] = {255, 0, 0x02, 0, 0, 0, 0, 0};
    memcpy(dxt5 + 8, dxt1, 8);
    img = {};
    img.format.blockFormat = 5;
    img.width = img.height = 4;
    img.pixels = static_cast<uint8_t *>(TrackedAlloc(16, nullptr, 0));
    memcpy(img.pixels, dxt5, 16);
    ASSERT_EQ(DecodeBlockImage(&img), 0);
    EXPECT_EQ(GetPixelArgb(&img, 0, 0) >> 24, 6u * 255 / 7);
    EXPECT_EQ(GetPixelArgb(&img, 1, 0) >> 24, 255u);
    ReleaseRasterImage(&img);
}

TEST(YuvFrames, KnownColoursInEveryLayout) {
    // A 2 x 2 frame of one colour: Y 81, U 90, V 240 (a strong red).
    const int w = 2, h = 2;
    std::vector<std::vector<uint8_t>> frames = {
        {81, 81, 81, 81, 240, 90},         // YV12: Y plane, V plane, U plane
        {81, 81, 81, 81, 90, 240},         // NV12: Y plane, U V pairs
        {81, 81, 81, 81, 90, 240, 90, 240}, // 4:1:1: Y plane, a U V pair per row
        {81, 90, 81, 240, 81, 90, 81, 240}, // YUY2
        {90, 81, 240, 81, 90, 81, 240, 81}, // UYVY
        {81, 240, 81, 90, 81, 240, 81, 90}, // YVYU
    };
    const YuvLayout layouts[] = {YUV_YV12, YUV_NV12, YUV_411, YUV_YUY2, YUV_UYVY, YUV_YVYU};
    for (int i = 0; i < 6; i++) {
        uint8_t out[2 * 2 * 4] = {};
        ASSERT_EQ(ConvertYuvFrame(layouts[i], frames[i].data(), w, h, out, 8), 0);
        // R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128)
        const double red = 81 + 1.402 * 112, green = 81 - 0.344 * -38 - 0.714 * 112, blue = 81 + 1.772 * -38;
        for (int p = 0; p < 4; p++) {
            EXPECT_NEAR(out[p * 4 + 2], red, 1.0) << i;
            EXPECT_NEAR(out[p * 4 + 1], green, 1.0) << i;
            EXPECT_NEAR(out[p * 4 + 0], blue, 1.0) << i;
            EXPECT_EQ(out[p * 4 + 3], 255) << i;
        }
    }
    // Values beyond the range are clamped: Y 250 with V 255 gives red 255, Y 5 with U 0 gives blue 0.
    const uint8_t clamp[8] = {250, 0, 5, 255, 250, 0, 5, 255}; // YUY2: Y0 U Y1 V
    uint8_t out[2 * 2 * 4];
    ASSERT_EQ(ConvertYuvFrame(YUV_YUY2, clamp, 2, 2, out, 8), 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[4 + 0], 0);
}

TEST(Dibs, RoundTripAndTheGdiPath) {
    RasterImage img;
    ASSERT_EQ(CreateXrgb8Image(5, 3, &img), 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) SetRasterPixel(&img, x, y, x * 50, y * 100, 7, 0);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info;
    void *bits = nullptr;
    ASSERT_EQ(RasterToDib(&img, reinterpret_cast<BITMAPINFO *>(&info), &bits, 0, 0), 1);
    EXPECT_EQ(info.header.biBitCount, 24);
    EXPECT_EQ(info.header.biHeight, -3);
    // The bitmap's own bytes, as GDI reads them: rows of 16 bytes (15 padded
    // to 4), top row first, each pixel blue, green, red.
    const uint8_t *dib = static_cast<const uint8_t *>(bits);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            const uint8_t *p = dib + y * 16 + x * 3;
            EXPECT_EQ((int)p[0], 7) << x << "," << y;
            EXPECT_EQ((int)p[1], y * 100) << x << "," << y;
            EXPECT_EQ((int)p[2], x * 50) << x << "," << y;
        }
    RasterImage back;
    ASSERT_EQ(DibToRaster(reinterpret_cast<BITMAPINFO *>(&info), bits, &back, 1), 1);
    EXPECT_EQ(back.pitch, 16);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(GetPixelArgb(&back, x, y), GetPixelArgb(&img, x, y) & 0xFFFFFF);
    ReleaseRasterImage(&back);
    TrackedFree(bits);

    // A bottom-up 8-bit bitmap goes through GDI into 24 bits, rows put top down.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } pal = {};
    pal.header.biSize = 40;
    pal.header.biWidth = 2;
    pal.header.biHeight = 2;
    pal.header.biPlanes = 1;
    pal.header.biBitCount = 8;
    pal.colours[1].rgbRed = 255;
    pal.colours[2].rgbBlue = 255;
    const uint8_t rows[8] = {1, 1, 0, 0, 2, 2, 0, 0}; // bottom row red, top row blue
    ASSERT_EQ(DibToRaster(reinterpret_cast<BITMAPINFO *>(&pal), rows, &back, 0), 1);
    EXPECT_EQ(back.format.bitDepth, 24);
    EXPECT_EQ(GetPixelArgb(&back, 0, 0), 0x0000FFu);
    EXPECT_EQ(GetPixelArgb(&back, 1, 1), 0xFF0000u);
    ReleaseRasterImage(&back);
    ReleaseRasterImage(&img);
}

} // namespace

// The image decoders on real files (checked against an independent reading of
// each file made at set-up) and on crafted files that lie about their sizes.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/file_layer.h"
#include "frame/memory.h"
#include "image/crafted_files.h"
#include "image/image_decoders.h"
#include "quill.h"

using namespace quill;

namespace {

std::string TestData(const std::string &relative) {
    const char *root = getenv("QUILL_TESTDATA");
    std::string path = std::string("Z:") + (root ? root : "/nonexistent") + "/" + relative;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

std::vector<std::string> ListFiles(const std::string &folder, const char *pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((TestData(folder) + "\\" + pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

// Decoding `bytes` must fail and leave nothing allocated.
void ExpectRejected(const std::string &bytes, const char *what) {
    int32_t live = TrackedBlockCount();
    RasterImage image;
    EXPECT_EQ(DecodeBytes(bytes, &image), -1) << what;
    EXPECT_EQ(TrackedBlockCount(), live) << what << ": memory left behind";
    EXPECT_EQ(VerifyAllTracked(), 0);
}

struct RealFileCase {
    const char *folder, *pattern;
    int tolerance;
};

TEST(ImageDecoders, RealFilesMatchAnIndependentReading) {
    const RealFileCase sets[] = {{"png", "*.png", 1}, {"jpeg", "*.jpg", 3}, {"bmp", "*.bmp", 8}};
    int checked = 0;
    for (const RealFileCase &set : sets) {
        for (const std::string &name : ListFiles(set.folder, set.pattern)) {
            std::string file = TestData(std::string(set.folder) + "/" + name);
            std::string expected = ReadFileBytes(file + ".rgba");
            std::string size = ReadFileBytes(file + ".size");
            int32_t live = TrackedBlockCount();
            RasterImage image;
            int result = DecodeBytes(ReadFileBytes(file), &image);
            if (expected.empty()) {
                // Files the independent reader cannot read either (12-bit JPEG).
                EXPECT_EQ(result, -1) << name << " decodes, but the independent reader could not read it";
                EXPECT_EQ(TrackedBlockCount(), live) << name;
                continue;
            }
            EXPECT_EQ(result, 0) << name;
            if (result != 0) continue;
            int w = 0, h = 0;
            sscanf(size.c_str(), "%d %d", &w, &h);
            ASSERT_EQ(image.width, w) << name;
            ASSERT_EQ(image.height, h) << name;
            ASSERT_EQ(expected.size(), (size_t)w * h * 4) << name;
            const bool compareAlpha = image.format.alphaWidth != 0 && std::string(set.folder) != "bmp";
            int worst = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    int c[4] = {0, 0, 0, 255};
                    ASSERT_EQ(GetRasterPixel(&image, x, y, &c[0], &c[1], &c[2], &c[3]), 0);
                    const uint8_t *e = reinterpret_cast<const uint8_t *>(&expected[(size_t)(y * w + x) * 4]);
                    if (compareAlpha && e[3] == 0 && c[3] == 0) continue; // colour of invisible pixels
                    for (int k = 0; k < (compareAlpha ? 4 : 3); k++) worst = std::max(worst, abs(c[k] - e[k]));
                }
            EXPECT_LE(worst, set.tolerance) << name;
            ReleaseRasterImage(&image);
            EXPECT_EQ(TrackedBlockCount(), live) << name;
            checked++;
        }
    }
    if (checked == 0) GTEST_SKIP() << "no test pictures (scripts/setup.sh prepares them)";
    // PngSuite and the JPEGs always come with the set-up; the BMP suite only
    // where the project's shared test data sits beside it.
    EXPECT_GE(checked, 55);
}

TEST(ImageDecoders, FormatsOfDecodedPictures) {
    struct Case {
        const char *file;
        int bitDepth, alphaWidth;
        bool palette;
    } cases[] = {
        {"png/basn3p08.png", 8, 0, true},   // palette without tRNS stays a palette
        {"png/ftbbn3p08.png", 32, 8, false}, // palette with tRNS becomes A8R8G8B8
        {"png/basn2c16.png", 32, 0, false},  // colour without alpha: X8R8G8B8, ready for a texture
        {"png/basn6a08.png", 32, 8, false},
        {"png/basn0g08.png", 8, 0, true},    // grey: an 8-bit grey palette
        {"png/basn4a08.png", 16, 0, false},  // grey with alpha: 16 bits, alpha unused
        {"jpeg/made_gray.jpg", 8, 0, true},  // a greyscale JPEG
        {"jpeg/testorig.jpg", 32, 0, false}, // X8R8G8B8 as well
        {"bmp/rgb32.bmp", 32, 8, false},     // 32-bit BMPs keep their fourth byte as alpha
        {"bmp/rgb16.bmp", 24, 0, false},     // other layouts come back through GDI as 24 bits
    };
    for (const Case &c : cases) {
        std::string bytes = ReadFileBytes(TestData(c.file));
        if (bytes.empty()) GTEST_SKIP() << "no test pictures";
        RasterImage image;
        ASSERT_EQ(DecodeBytes(bytes, &image), 0) << c.file;
        EXPECT_EQ(image.format.bitDepth, c.bitDepth) << c.file;
        EXPECT_EQ(image.format.alphaWidth, c.alphaWidth) << c.file;
        EXPECT_EQ(image.format.pixelBytes == 1, c.palette) << c.file;
        ReleaseRasterImage(&image);
    }
}

// ---- Crafted files ----

TEST(BmpDecoder, BottomUpAndTopDownRows) {
    // 2 x 2, 8 bits: bottom row indices 1 2, top row 3 4 (rows padded to 4 bytes).
    std::string rows("\x01\x02\0\0\x03\x04\0\0", 8);
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Bmp(2, 2, 8, 0, 256, rows), &image), 0);
    EXPECT_EQ(image.pixels[0], 3);
    EXPECT_EQ(image.pixels[image.pitch + 1], 2);
    int r;
    GetRasterPixel(&image, 1, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 40);
    ReleaseRasterImage(&image);
    ASSERT_EQ(DecodeBytes(Bmp(2, -2, 8, 0, 256, rows), &image), 0);
    EXPECT_EQ(image.pixels[0], 1) << "a negative height is used as stored";
    ReleaseRasterImage(&image);
}

TEST(BmpDecoder, ThirtyTwoBitAlphaAndTheAlphaCheck) {
    std::string pixels(2 * 1 * 4, '\0');
    pixels[0] = 0x10;
    pixels[4] = 0x20;
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Bmp(2, 1, 32, 0, 0, pixels), &image), 0);
    EXPECT_EQ(image.format.alphaWidth, 8) << "fully transparent by default";
    ReleaseRasterImage(&image);
    SetBmpAlphaCheckForTest(1);
    ASSERT_EQ(DecodeBytes(Bmp(2, 1, 32, 0, 0, pixels), &image), 0);
    EXPECT_EQ(image.format.alphaWidth, 0);
    EXPECT_EQ(image.format.noneMask, 0xFF000000u);
    ReleaseRasterImage(&image);
    pixels[7] = 1; // one pixel with alpha: the check keeps the alpha channel
    ASSERT_EQ(DecodeBytes(Bmp(2, 1, 32, 0, 0, pixels), &image), 0);
    EXPECT_EQ(image.format.alphaWidth, 8);
    ReleaseRasterImage(&image);
    SetBmpAlphaCheckForTest(0);
}

TEST(BmpDecoder, RunLengthCodesStayInsideTheImage) {
    // 4 x 2 RLE8: a run of 200 pixels, an end of line, an absolute run longer
    // than a row, a delta far beyond the image, and no end-of-bitmap code.
    std::string codes = std::string("\xC8\x05", 2) + std::string("\x00\x00", 2) +
                        std::string("\x00\x06\x07\x07\x07\x07\x07\x07", 8) + std::string("\x00\x02\x00\x7F", 4);
    int32_t live = TrackedBlockCount();
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Bmp(4, 2, 8, 1, 256, codes), &image), 0);
    EXPECT_EQ(image.pitch, 4);
    // The bottom row is stored first.
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(image.pixels[image.pitch + x], 5);
        EXPECT_EQ(image.pixels[x], 7);
    }
    EXPECT_EQ(VerifyAllTracked(), 0) << "a run wrote past the pixels";
    ReleaseRasterImage(&image);
    EXPECT_EQ(TrackedBlockCount(), live);

    // RLE4: two pixels per byte, high nibble first.
    std::string rle4("\x04\x12\x00\x00\x00\x01", 6);
    ASSERT_EQ(DecodeBytes(Bmp(4, 1, 4, 2, 16, rle4), &image), 0);
    const uint8_t expected[4] = {1, 2, 1, 2};
    EXPECT_EQ(memcmp(image.pixels, expected, 4), 0);
    ReleaseRasterImage(&image);

    // Two encoded runs in one row: each writes exactly its own count.
    ASSERT_EQ(DecodeBytes(Bmp(4, 1, 8, 1, 256, std::string("\x02\x05\x02\x06\x00\x01", 6)), &image), 0);
    const uint8_t twoRuns[4] = {5, 5, 6, 6};
    EXPECT_EQ(memcmp(image.pixels, twoRuns, 4), 0);
    ReleaseRasterImage(&image);
}

TEST(BmpDecoder, LiesAboutSizesAreRejected) {
    std::string rows24(12 * 2, '\x40');
    ExpectRejected(Bmp(4, 2, 24, 0, 0, rows24.substr(0, 20)), "pixel rows cut short");
    ExpectRejected(Bmp(100000, 1, 24, 0, 0, rows24), "width beyond any sane size");
    ExpectRejected(Bmp(4, 0, 24, 0, 0, rows24), "zero height");
    ExpectRejected(Bmp(4, 2, 7, 0, 0, rows24), "bit count 7");
    ExpectRejected(Bmp(4, 2, 8, 0, 256, "").substr(0, 300), "palette beyond the end of the file");
    std::string offset = Bmp(4, 2, 24, 0, 0, rows24);
    Put32(offset, 10, 1u << 30);
    ExpectRejected(offset, "pixel data offset beyond the file");
    ExpectRejected(Bmp(4, 2, 24, 99, 0, rows24), "unknown compression");
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Bmp(4, 2, 24, 0, 0, rows24), &image), 0) << "the honest file decodes";
    ReleaseRasterImage(&image);
}

std::string Tga(int type, int width, int height, int depth, int descriptor, const std::string &body,
                int mapFirst = 0, int mapLength = 0, int mapEntry = 0) {
    std::string h(18, '\0');
    h[1] = (type == 1 || type == 9) ? 1 : 0;
    h[2] = (char)type;
    Put16(h, 3, (uint16_t)mapFirst);
    Put16(h, 5, (uint16_t)mapLength);
    h[7] = (char)mapEntry;
    Put16(h, 12, (uint16_t)width);
    Put16(h, 14, (uint16_t)height);
    h[16] = (char)depth;
    h[17] = (char)descriptor;
    return h + body;
}

// The pixel values 1 2 / 3 4 of a 2 x 2 picture as each TGA type stores them.
std::string TgaPicture(int type, int descriptor) {
    const std::string map = std::string(3, '\0') + std::string("\x01\0\0\x02\0\0\x03\0\0\x04\0\0", 12); // entries 1-4
    switch (type) {
    case 1: return Tga(1, 2, 2, 8, descriptor, map.substr(3) + "\x01\x02\x03\x04", 1, 4, 24);
    case 9: // a raw packet of two indices, then two one-index repeats
        return Tga(9, 2, 2, 8, descriptor, map.substr(3) + "\x01\x01\x02\x80\x03\x80\x04", 1, 4, 24);
    case 2: return Tga(2, 2, 2, 24, descriptor, std::string("\x01\0\0\x02\0\0\x03\0\0\x04\0\0", 12));
    default: // a raw packet of one pixel, then a repeat of one, then a raw packet of two
        return Tga(10, 2, 2, 24, descriptor,
                   std::string("\x00\x01\0\0\x80\x02\0\0\x01\x03\0\0\x04\0\0", 16));
    }
}

TEST(TgaDecoder, EveryTypeInEveryOrientation) {
    // Descriptor bit 5: rows stored top to bottom; bit 4: pixels right to left.
    struct Case {
        int descriptor;
        uint8_t topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {{0x20, 1, 2, 3, 4}, {0x00, 3, 4, 1, 2}, {0x30, 2, 1, 4, 3}, {0x10, 4, 3, 2, 1}};
    for (int type : {1, 2, 9, 10})
        for (const Case &c : cases) {
            RasterImage image;
            ASSERT_EQ(DecodeBytes(TgaPicture(type, c.descriptor), &image), 0) << type << " " << c.descriptor;
            EXPECT_EQ(image.format.bitDepth, 24);
            const uint8_t got[4] = {image.pixels[0], image.pixels[3], image.pixels[image.pitch],
                                    image.pixels[image.pitch + 3]};
            const uint8_t want[4] = {c.topLeft, c.topRight, c.bottomLeft, c.bottomRight};
            EXPECT_EQ(memcmp(got, want, 4), 0) << "type " << type << " descriptor " << c.descriptor;
            ReleaseRasterImage(&image);
        }
}

TEST(TgaDecoder, RunsAndMapEntries) {
    // A repeated packet that runs past the image stops at its end.
    std::string rle = std::string("\xFF\x09\0\0", 4);
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Tga(10, 2, 2, 24, 0x20, rle), &image), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(image.pixels[(i / 2) * image.pitch + (i % 2) * 3], 9);
    EXPECT_EQ(VerifyAllTracked(), 0);
    ReleaseRasterImage(&image);
    // Colour-mapped with 16-bit entries: indices replaced by map entries.
    std::string map = std::string("\x1F\x00\xE0\x03", 4); // entry 5 blue, entry 6 green
    ASSERT_EQ(DecodeBytes(Tga(1, 2, 1, 8, 0x20, map + "\x05\x06", 5, 2, 16), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 16);
    EXPECT_EQ(ReadPixelValue(image.pixels, 2), 0x1Fu);
    EXPECT_EQ(ReadPixelValue(image.pixels + 2, 2), 0x3E0u);
    ReleaseRasterImage(&image);
}

TEST(TgaDecoder, BadHeadersAreRejected) {
    std::string px(8193 * 3, '\0');
    ExpectRejected(Tga(2, 8193, 1, 24, 0x20, px), "width 8193");
    ExpectRejected(Tga(2, 2, 2, 8, 0x20, px), "depth 8 true colour");
    ExpectRejected(Tga(3, 2, 2, 24, 0x20, px), "black and white type");
    ExpectRejected(Tga(1, 2, 1, 8, 0x20, std::string(600, '\0'), 200, 100, 24), "colour map beyond 256 entries");
    ExpectRejected(Tga(2, 4, 4, 24, 0x20, px.substr(0, 20)), "pixels cut short");
}

std::string Bgra(uint32_t depth, int width, int height, const std::string &pixels) {
    std::string s("BGRA", 4);
    s += std::string(12, '\0');
    Put32(s, 4, depth);
    Put32(s, 8, (uint32_t)width);
    Put32(s, 12, (uint32_t)height);
    return s + pixels;
}

TEST(BgraDecoder, EightAndSixteenBitChannels) {
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Bgra(0x08080808, 1, 1, std::string("\x10\x20\x30\x40", 4)), &image), 0);
    EXPECT_EQ(GetPixelArgb(&image, 0, 0), 0x40302010u);
    ReleaseRasterImage(&image);
    ASSERT_EQ(DecodeBytes(Bgra(0x10101010, 1, 1, std::string("\xFF\x10\xFF\x20\xFF\x30\xFF\x40", 8)), &image), 0);
    EXPECT_EQ(GetPixelArgb(&image, 0, 0), 0x40302010u) << "high bytes of 16-bit channels";
    ReleaseRasterImage(&image);
    ExpectRejected(Bgra(0x08080808, 1000, 1000, std::string(16, '\0')), "pixels cut short");
    ExpectRejected(Bgra(0x05050505, 1, 1, std::string(4, '\0')), "channel depth 5");
}

std::string Dds(const char *fourCc, int width, int height, uint32_t flags, uint32_t caps, uint32_t mips,
                const std::string &data) {
    std::string s("DDS ", 4);
    s += std::string(124, '\0');
    Put32(s, 4, 124);
    Put32(s, 8, 0x1007 | flags);
    Put32(s, 12, (uint32_t)height);
    Put32(s, 16, (uint32_t)width);
    Put32(s, 28, mips);
    Put32(s, 76, 32);
    Put32(s, 80, 0x4);
    memcpy(&s[84], fourCc, 4);
    Put32(s, 108, 0x1000 | caps);
    return s + data;
}

TEST(DdsDecoder, BlocksMipLevelsAndSizes) {
    const std::string block("\x00\xF8\x1F\x00\xE4\xE4\xE4\xE4", 8);
    RasterImage image;
    ASSERT_EQ(DecodeBytes(Dds("DXT1", 4, 4, 0, 0, 0, block), &image), 0);
    EXPECT_EQ(image.format.blockFormat, 1u);
    EXPECT_EQ(image.pitch, 0);
    EXPECT_EQ(RasterDataSize(&image), 8);
    int red, blue;
    ASSERT_EQ(GetRasterPixel(&image, 0, 0, &red, nullptr, &blue, nullptr), 0);
    EXPECT_EQ(red, 255) << "decoded on first pixel access";
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(image.format.blockFormat, 0u);
    ReleaseRasterImage(&image);
    // Mip count 5 without the complex cap: one level.
    std::string levels(8 * 16 + 8 * 4 + 8 * 3, '\0');
    ASSERT_EQ(DecodeBytes(Dds("DXT1", 16, 16, 0x20000, 0x400000, 5, levels), &image), 0);
    EXPECT_EQ(image.mipCount, 0);
    ReleaseRasterImage(&image);
    ASSERT_EQ(DecodeBytes(Dds("DXT1", 16, 16, 0x20000, 0x400008, 5, levels), &image), 0);
    EXPECT_EQ(image.mipCount, 5);
    EXPECT_EQ(RasterDataSize(&image), 8 * 16 + 8 * 4 + 8 + 8 + 8);
    ReleaseRasterImage(&image);
    ExpectRejected(Dds("DXT5", 1024, 1024, 0, 0, 0, block), "block data cut short");
    ExpectRejected(Dds("ABCD", 4, 4, 0, 0, 0, block), "unknown FourCC");
    ExpectRejected(Dds("DXT1", 4, 4, 0x20000, 0x400008, 5000, block), "absurd mip count");
}

// Uncompressed mip chains shrink to a quarter per level with no floor, and an
// 8-bit chain widened to 16 bits is the chain of the doubled pitch. The size
// the image reports never exceeds its block: a recycled block serves only
// requests it can hold.
TEST(DdsDecoder, UncompressedMipChainsFitTheirBlocks) {
    struct Case {
        const char *name;
        uint32_t code; // D3DFORMAT of the plain pixels
        int width, height, mips, fileBytes, dataSize;
    } cases[] = {
        // 2 x 2 x 4 bytes: 16, 4, 1, then empty levels.
        {"A8R8G8B8, 16 levels", 21, 2, 2, 16, 16 + 4 + 1, 21},
        // 3 x 2 x 1 byte read as 6, 1, 0; widened to pitch 6: 12, 3, 0.
        {"R3G3B2 widened, 3 levels", 27, 3, 2, 3, 6 + 1, 15},
    };
    for (const Case &c : cases) {
        char code[4] = {(char)c.code, 0, 0, 0};
        RasterImage image;
        ASSERT_EQ(DecodeBytes(Dds(code, c.width, c.height, 0x20000, 0x400008, (uint32_t)c.mips,
                                  std::string((size_t)c.fileBytes, '\x11')),
                              &image),
                  0)
            << c.name;
        EXPECT_EQ(RasterDataSize(&image), c.dataSize) << c.name;
        EXPECT_GE(TrackedBlockSize(image.pixels), RasterDataSize(&image)) << c.name;
        ASSERT_EQ(RecycleRasterImage(&image), 0);
        uint8_t *next = AllocPixels(100, 1, false);
        ASSERT_NE(next, nullptr);
        EXPECT_GE(TrackedBlockSize(next), 100) << c.name << ": a smaller recycled block was handed out";
        TrackedFree(next);
        FreeRecycledPixels();
    }
}

// Valid small files of every kind, used whole and cut short.
std::vector<std::pair<std::string, std::string>> Fixtures() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"bmp8", Bmp(2, 2, 8, 0, 256, std::string("\x01\x02\0\0\x03\x04\0\0", 8))},
        {"bmp24", Bmp(2, 1, 24, 0, 0, std::string(8, '\x40'))},
        {"bmp-rle8", Bmp(4, 1, 8, 1, 256, std::string("\x04\x05\x00\x01", 4))},
        {"bmp-rle4", Bmp(4, 1, 4, 2, 16, std::string("\x04\x12\x00\x01", 4))},
        {"bmp16", Bmp(2, 1, 16, 0, 0, std::string(4, '\x1F'))},
        {"tga1", TgaPicture(1, 0x20)},
        {"tga2", TgaPicture(2, 0x20)},
        {"tga9", TgaPicture(9, 0x20)},
        {"tga10", TgaPicture(10, 0x20)},
        {"bgra", Bgra(0x08080808, 1, 1, std::string("\x10\x20\x30\x40", 4))},
        {"dds", Dds("DXT1", 4, 4, 0, 0, 0, std::string("\x00\xF8\x1F\x00\xE4\xE4\xE4\xE4", 8))},
    };
    for (const char *real : {"png/basn3p04.png", "png/basn6a16.png", "jpeg/testorig.jpg"}) {
        std::string bytes = ReadFileBytes(TestData(real));
        if (!bytes.empty()) files.push_back({real, bytes});
    }
    return files;
}

TEST(ImageDecoders, MalformedFilesNeverCrashOrLeak) {
    for (const auto &fixture : Fixtures()) {
        const std::string &bytes = fixture.second;
        RasterImage image;
        ASSERT_EQ(DecodeBytes(bytes, &image), 0) << fixture.first << " whole";
        ReleaseRasterImage(&image);
        // Cut at every length within the first 160 bytes (every header field)
        // and at a spread of lengths beyond.
        const size_t header = fixture.first.rfind("png", 0) == 0 || fixture.first.rfind("jpeg", 0) == 0 ? 33 : 18;
        for (size_t cut = 0; cut < bytes.size(); cut += cut < 160 ? 1 : bytes.size() / 50 + 1) {
            int32_t live = TrackedBlockCount();
            int result = DecodeBytes(bytes.substr(0, cut), &image);
            if (cut < header) {
                EXPECT_EQ(result, -1) << fixture.first << " cut at " << cut;
            }
            if (result == 0) ReleaseRasterImage(&image);
            ASSERT_EQ(TrackedBlockCount(), live) << fixture.first << " cut at " << cut;
        }
        EXPECT_EQ(VerifyAllTracked(), 0) << fixture.first;
    }
    ExpectRejected("", "an empty file");
    // Indices past a short palette read the zeroed entries.
    std::string shortPalette = Bmp(2, 1, 8, 0, 2, std::string("\xC8\x01\0\0", 4));
    Put32(shortPalette, 46, 2); // biClrUsed: two entries
    RasterImage image;
    ASSERT_EQ(DecodeBytes(shortPalette, &image), 0);
    int r = -1;
    GetRasterPixel(&image, 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 0);
    GetRasterPixel(&image, 1, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 10);
    ReleaseRasterImage(&image);
}

TEST(ImageLoading, AlphaFileNames) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"IMAGE.PNG", "IMAGE_a.PNG"},
                 {"noext", "noext_a"},
                 {"DATA.V2\\IMG", "DATA_a.V2\\IMG"},
                 {"a.b.c", "a.b_a.c"},
                 {"画像ソ.bmp", "画像ソ_a.bmp"}};
    for (const Case &c : cases) {
        char out[64];
        AlphaFileName(c.in, out);
        EXPECT_STREQ(out, c.out);
    }
}

class FileLoading : public testing::Test {
protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillImageLoading");
        ASSERT_EQ(LibraryStartup(), 0);
    }
    void TearDown() override { LibraryShutdown(); }
};

TEST_F(FileLoading, PngUnderABmpNameAndAlphaImages) {
    std::string png = ReadFileBytes(TestData("png/basn6a08.png"));
    if (png.empty()) GTEST_SKIP() << "no test pictures";
    WriteFileBytes("picture.bmp", png);
    ImageLoadParams params;
    InitImageLoadParams(&params);
    RasterImage image, alpha;
    ASSERT_EQ(LoadRasterImage(&params, "picture.bmp", nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), 0);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.format.alphaWidth, 8);
    ReleaseRasterImage(&image);
    EXPECT_EQ(LoadRasterImage(&params, "missing.png", nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), -1);

    // No alpha file: 1 and a usable main image; with one: 0 and both images.
    EXPECT_EQ(LoadRasterImageWithAlpha(&params, "picture.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 1);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(alpha.pixels, nullptr);
    ReleaseRasterImage(&image);
    WriteFileBytes("picture_a.bmp", Bmp(2, 1, 24, 0, 0, std::string(8, '\x7F')));
    EXPECT_EQ(LoadRasterImageWithAlpha(&params, "picture.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 1), 0);
    EXPECT_EQ(alpha.width, 2);
    ReleaseRasterImage(&image);
    ReleaseRasterImage(&alpha);
    EXPECT_EQ(LoadRasterImage(&params, "picture.bmp", nullptr, 0, 0, 0, 1, &image, nullptr, nullptr), 0);
    ReleaseRasterImage(&image);
}

TEST_F(FileLoading, DibsFromLoadedPictures) {
    WriteFileBytes("two.bmp", Bmp(2, 1, 24, 0, 0, std::string("\x01\x02\x03\x04\x05\x06\0\0", 8)));
    ImageLoadParams params;
    InitImageLoadParams(&params);
    RasterImage image;
    void *info = nullptr, *bits = nullptr;
    ASSERT_EQ(LoadRasterImage(&params, "two.bmp", nullptr, 0, 0, 1, 1, &image, &info, &bits), 0);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    const BITMAPINFOHEADER *h = static_cast<BITMAPINFOHEADER *>(info);
    EXPECT_EQ(h->biBitCount, 24);
    EXPECT_EQ(h->biHeight, -1);
    // Mirrored: the second pixel comes first.
    EXPECT_EQ(static_cast<uint8_t *>(bits)[0], 4);
    // The bitmap's bits are the image's pixels or a copy that replaced them.
    EXPECT_TRUE(image.pixels == bits || image.pixels == nullptr);
    TrackedFree(bits);
    TrackedFree(info);
}

} // namespace

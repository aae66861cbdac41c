// Crafted pictures that lie about their size or layout: the pixel budget, data
// that is not there, run-length codes that run past a row, bit fields GDI
// cannot draw, one-byte DDS pixels, and the memory the loaders take for all of
// them, measured in a child process of its own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include <windows.h>
#include <psapi.h>

#include "common/test_util.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "image/crafted_files.h"
#include "image/image_decoders.h"
#include "quill.h"

using namespace quill;

namespace {

void PutBe32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (24 - 8 * i));
}

// The three masks of a bit-field BMP.
std::string Masks(uint32_t red, uint32_t green, uint32_t blue) {
    std::string masks(12, '\0');
    Put32(masks, 0, red);
    Put32(masks, 4, green);
    Put32(masks, 8, blue);
    return masks;
}

std::string TgaHeader(int type, int width, int height, int depth) {
    std::string h(18, '\0');
    h[2] = (char)type;
    Put16(h, 12, (uint16_t)width);
    Put16(h, 14, (uint16_t)height);
    h[16] = (char)depth;
    h[17] = 0x20;
    return h;
}

uint32_t Crc32(const std::string &bytes, size_t from) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++) {
        crc ^= (uint8_t)bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG chunk; `length` is the length field, which may claim more than `data`.
std::string PngChunk(const char *type, const std::string &data, uint32_t length, bool withCrc) {
    std::string c(4, '\0');
    PutBe32(c, 0, length);
    c += std::string(type, 4) + data;
    if (withCrc) {
        std::string crc(4, '\0');
        PutBe32(crc, 0, Crc32(c, 4));
        c += crc;
    }
    return c;
}

std::string PngHeader(uint32_t width, uint32_t height) {
    std::string ihdr(13, '\0');
    PutBe32(ihdr, 0, width);
    PutBe32(ihdr, 4, height);
    ihdr[8] = 8; // 8 bits
    ihdr[9] = 2; // RGB
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr, 13, true);
}

// A baseline greyscale JPEG whose every 8 x 8 block is coded in two bits (a DC
// difference of 0 and an end of block, each a one-bit code 0); `dataBytes`
// bytes of zero bits follow the scan header, then the end marker.
std::string Jpeg(int width, int height, int dataBytes) {
    std::string s("\xFF\xD8", 2);
    s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01'); // quantisation table 0
    std::string sof("\xFF\xC0\x00\x0B\x08\0\0\0\0\x01\x01\x11\x00", 13);
    sof[5] = (char)(height >> 8);
    sof[6] = (char)height;
    sof[7] = (char)(width >> 8);
    sof[8] = (char)width;
    s += sof;
    for (const char *table : {"\x00", "\x10"}) { // DC 0 and AC 0, each one code of length 1 for symbol 0
        s += std::string("\xFF\xC4\x00\x14", 4) + std::string(table, 1) + std::string("\x01", 1) +
             std::string(15, '\0') + std::string(1, '\0');
    }
    s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    s += std::string((size_t)dataBytes, '\0');
    return s + std::string("\xFF\xD9", 2);
}

// The hostile pictures of the memory check: each is refused at the default budget.
struct HostileCase {
    const char *name;
    std::string bytes;
};
std::vector<HostileCase> HostilePictures() {
    std::string text = PngHeader(1, 1) + PngChunk("tEXt", "Comment\0", 0x7FFFFF00u, false);
    std::string rleBmp = Bmp(32768, 32768, 8, 1 /* RLE8 */, 1, std::string("\x00\x01", 2), 1);
    return {
        {"18-byte TGA of 8192 x 8192", TgaHeader(2, 8192, 8192, 32)},
        {"run-length TGA of 8192 x 8192 with one packet", TgaHeader(10, 8192, 8192, 32) + std::string("\xFF\0\0\0\0", 5)},
        {"PNG header of 30000 x 17000", PngHeader(30000, 17000) + PngChunk("IDAT", std::string(8, '\0'), 100, false)},
        {"PNG text chunk of 2 GB", text},
        {"truncated JPEG of 26000 x 27000", Jpeg(26000, 27000, 100)},
        {"60-byte RLE BMP of 32768 x 32768", rleBmp},
    };
}

// Peak commit of this process as Windows counts it (psapi through kernel32).
// Wine fills the counter from the process's anonymous resident memory only,
// so there it sees pages that were written, not those merely committed.
uint64_t PeakCommit() {
    typedef BOOL(WINAPI * GetInfo)(HANDLE, PROCESS_MEMORY_COUNTERS *, DWORD);
    GetInfo get = reinterpret_cast<GetInfo>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!get || !get(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters))
        return 0;
    return counters.PeakPagefileUsage;
}

const uint64_t kMemoryCap = 256ull << 20;

} // namespace

// Exit codes: 0 every picture refused within the cap; 10 + i picture i
// decoded; 50 + i memory left behind by picture i; 100 the cap exceeded.
QUILL_CHILD_SCENARIO(HostilePicturesUnderAMemoryCap) {
    const std::vector<HostileCase> cases = HostilePictures();
    for (size_t i = 0; i < cases.size(); i++) {
        int32_t live = TrackedBlockCount();
        RasterImage image;
        if (DecodeBytes(cases[i].bytes, &image) != -1) {
            fprintf(stderr, "%s decoded\n", cases[i].name);
            return 10 + (int)i;
        }
        if (TrackedBlockCount() != live) return 50 + (int)i;
        if (PeakCommit() > kMemoryCap) {
            fprintf(stderr, "%s: peak commit %llu MB\n", cases[i].name, (unsigned long long)(PeakCommit() >> 20));
            return 100;
        }
    }
    return 0;
}

// Runs of 255 pixels with no end of line, enough to carry a 32-bit column
// past 2^31, then one short run and the end of the bitmap. Exit 0 when the
// picture decodes with its first pixels from the runs and memory intact.
QUILL_CHILD_SCENARIO(RunLengthRowsThatNeverEnd) {
    for (int fourBit = 0; fourBit <= 1; fourBit++) {
        const size_t runs = (1u << 31) / 255 + 2;
        std::string codes;
        codes.reserve(runs * 2 + 4);
        for (size_t i = 0; i < runs; i++) codes += std::string("\xFF\x11", 2);
        codes += std::string("\x00\x01", 2);
        RasterImage image;
        if (DecodeBytes(Bmp(4, 1, fourBit ? 4 : 8, fourBit ? 2 : 1, 16, codes, 16), &image) != 0) return 1;
        const uint8_t want = fourBit ? 1 : 0x11;
        for (int x = 0; x < 4; x++)
            if (image.pixels[x] != want) return 2;
        ReleaseRasterImage(&image);
        if (VerifyAllTracked() != 0) return 3;
    }
    return 0;
}

TEST(HostilePictures, RefusedWithinAMemoryCap) {
    ChildResult result = RunChild("HostilePicturesUnderAMemoryCap", "hostile-memory", 120000);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << "10 + i: picture i decoded; 50 + i: memory left behind; 100: over 256 MB";
}

TEST(HostilePictures, RunLengthCodesPastTheRowStopAtItsEnd) {
    ChildResult result = RunChild("RunLengthRowsThatNeverEnd", "hostile-rle", 120000);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << "1 refused, 2 wrong pixels, 3 memory overwritten, else a crash";
}

TEST(HostilePictures, PixelBudgetIsCheckedBeforeAllocating) {
    for (const HostileCase &c : HostilePictures()) {
        int32_t live = TrackedBlockCount();
        RasterImage image;
        EXPECT_EQ(DecodeBytes(c.bytes, &image), -1) << c.name;
        EXPECT_EQ(TrackedBlockCount(), live) << c.name;
    }
    // The setting: a budget of 6 pixels takes 3 x 2 but not 3 x 3, in every decoder.
    struct Case {
        const char *name;
        std::string small, large;
    } cases[] = {
        {"BMP", Bmp(3, 2, 24, 0, 0, std::string(24, '\x40')), Bmp(3, 3, 24, 0, 0, std::string(36, '\x40'))},
        {"TGA", TgaHeader(2, 3, 2, 24) + std::string(18, '\x40'), TgaHeader(2, 3, 3, 24) + std::string(27, '\x40')},
        {"JPEG", Jpeg(3, 2, 4), Jpeg(3, 3, 4)},
    };
    EXPECT_EQ(SetImagePixelLimit(0), -1);
    ASSERT_EQ(SetImagePixelLimit(6), 0);
    for (const Case &c : cases) {
        RasterImage image;
        EXPECT_EQ(DecodeBytes(c.small, &image), 0) << c.name;
        if (image.pixels) ReleaseRasterImage(&image);
        EXPECT_EQ(DecodeBytes(c.large, &image), -1) << c.name;
    }
    ASSERT_EQ(SetImagePixelLimit(8192 * 8192), 0);
}

TEST(HostilePictures, DataThatIsNotThereIsRefused) {
    struct Case {
        const char *name;
        std::string bytes;
        int expected;
        int lastRed; // of a decoded picture's last pixel
    } cases[] = {
        {"JPEG whose scan ends early", Jpeg(64, 64, 4).substr(0, Jpeg(64, 64, 4).size() - 2), -1, 0},
        {"JPEG whose scan ends early, with its end marker", Jpeg(64, 64, 4), -1, 0},
        {"whole JPEG", Jpeg(64, 64, 16), 0, 128},
        {"whole JPEG without its end marker", Jpeg(64, 64, 16).substr(0, Jpeg(64, 64, 16).size() - 2), 0, 128},
        {"JPEG whose data ends in its last row of blocks", Jpeg(64, 64, 15), -1, 0},
        {"run-length TGA with too few packets", TgaHeader(10, 300, 1, 24) + std::string("\xFF\x01\x02\x03", 4), -1, 0},
        {"run-length TGA covered by its packets",
         TgaHeader(10, 300, 1, 24) + std::string("\xFF\x01\x02\x03\xFF\x01\x02\x03\xAB\x01\x02\x03", 12), 0, 3},
    };
    for (const Case &c : cases) {
        int32_t live = TrackedBlockCount();
        RasterImage image;
        EXPECT_EQ(DecodeBytes(c.bytes, &image), c.expected) << c.name;
        if (c.expected == 0 && image.pixels) {
            int grey = -1;
            GetRasterPixel(&image, image.width - 1, image.height - 1, &grey, nullptr, nullptr, nullptr);
            EXPECT_EQ(grey, c.lastRed) << c.name << ": the last pixel";
            ReleaseRasterImage(&image);
        }
        EXPECT_EQ(TrackedBlockCount(), live) << c.name;
    }
}

TEST(HostilePictures, BitFieldsOnlyAtSixteenAndThirtyTwoBits) {
    const std::string masks = Masks(0xF800, 0x7E0, 0x1F);
    for (int bits : {1, 4, 8, 24}) {
        std::string file = Bmp(2, 1, bits, 3 /* bit fields */, 0, masks + std::string(8, '\x55'));
        Put32(file, 10, 54 + 12);
        RasterImage image;
        EXPECT_EQ(DecodeBytes(file, &image), -1) << bits << " bits";
    }
    // 16 bits, R5G6B5: pure red then pure blue.
    std::string file = Bmp(2, 1, 16, 3, 0, masks + std::string("\x00\xF8\x1F\x00", 4));
    Put32(file, 10, 54 + 12);
    RasterImage image;
    ASSERT_EQ(DecodeBytes(file, &image), 0);
    EXPECT_EQ(GetPixelArgb(&image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(GetPixelArgb(&image, 1, 0) & 0xFFFFFF, 0x0000FFu);
    ReleaseRasterImage(&image);
}

// Layouts that GDI draws, whose header counts more colour-table entries than
// the file holds (or any, for 16 and 32 bits): they decode to their own
// colours. The record handed to GDI must not claim those entries (the host
// fuzzer's stand-in for GDI reads everything a header claims, as GDI may).
TEST(HostilePictures, ColourCountsBeyondTheTableAreNotClaimed) {
    const std::string masks565 = Masks(0xF800, 0x7E0, 0x1F), masks888 = Masks(0xFF0000, 0xFF00, 0xFF);
    struct Case {
        const char *name;
        std::string file;
        uint32_t colours[2]; // 0x00RRGGBB of the first two pixels
    } cases[] = {
        // 70 bytes: 1 x 1, 16-bit bit fields, 256 colours claimed.
        {"16-bit bit fields claiming 256 colours", Bmp(1, 1, 16, 3, 0, masks565 + std::string("\x1F\xF8\0\0", 4), 256),
         {0xFF00FF, 0}},
        {"32-bit bit fields claiming 1000 colours", Bmp(2, 1, 32, 3, 0, masks888 + std::string("\x00\x80\xFF\x00\x40\x00\x00\x00", 8), 1000),
         {0xFF8000, 0x000040}},
        {"16-bit 5-5-5 claiming 256 colours", Bmp(2, 1, 16, 0, 0, std::string("\x00\x7C\x1F\x00", 4), 256),
         {0xFF0000, 0x0000FF}},
        // A two-entry palette (red 0 and 10) under a count of 300.
        {"1-bit claiming 300 colours", Bmp(2, 1, 1, 0, 2, std::string("\x40\0\0\0", 4), 300), {0x000000, 0x0A0000}},
    };
    Put32(cases[0].file, 10, 54 + 12);
    Put32(cases[1].file, 10, 54 + 12);
    ASSERT_EQ(cases[0].file.size(), 70u);
    for (const Case &c : cases) {
        int32_t live = TrackedBlockCount();
        RasterImage image;
        ASSERT_EQ(DecodeBytes(c.file, &image), 0) << c.name;
        for (int x = 0; x < 2 && x < image.width; x++)
            EXPECT_EQ(GetPixelArgb(&image, x, 0) & 0xFFFFFF, c.colours[x]) << c.name << ", pixel " << x;
        ReleaseRasterImage(&image);
        EXPECT_EQ(TrackedBlockCount(), live) << c.name;
    }
}

TEST(HostilePictures, GdiRefusalIsAFailure) {
    StartLogHere();
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info = {};
    info.header.biSize = 40;
    info.header.biWidth = 2;
    info.header.biHeight = 1;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xE0;
    info.masks[1] = 0x1C;
    info.masks[2] = 0x3;
    const uint8_t bits[4] = {0xE0, 0x1C, 0, 0};
    int32_t live = TrackedBlockCount();
    RasterImage image;
    EXPECT_EQ(DrawBitmapAs24(reinterpret_cast<BITMAPINFO *>(&info), bits, &image), -1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(TrackedBlockCount(), live);
    EXPECT_GE(FindLogLine(ReadLog(), "ＤＩＢの作成に失敗しました3"), 0);
}

TEST(HostilePictures, OneByteDdsPixelsAreColours) {
    // R3G3B2 named by masks and by its format number: red, green, blue, white.
    const std::string pixels("\xE0\x1C\x03\xFF", 4);
    std::string byMasks("DDS ", 4);
    byMasks += std::string(124, '\0');
    Put32(byMasks, 4, 124);
    Put32(byMasks, 8, 0x1007);
    Put32(byMasks, 12, 1);
    Put32(byMasks, 16, 4);
    Put32(byMasks, 76, 32);
    Put32(byMasks, 80, 0x40);
    Put32(byMasks, 88, 8);
    Put32(byMasks, 92, 0xE0);
    Put32(byMasks, 96, 0x1C);
    Put32(byMasks, 100, 0x3);
    Put32(byMasks, 108, 0x1000);
    std::string byNumber = byMasks;
    Put32(byNumber, 80, 0x4);
    Put32(byNumber, 84, 27);
    // Channels on or off: a full 3- or 2-bit channel reads at least 0xC0.
    const bool on[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const std::string &header : {byMasks, byNumber}) {
        RasterImage image;
        ASSERT_EQ(DecodeBytes(header + pixels, &image), 0);
        EXPECT_NE(image.format.pixelBytes, 1) << "one-byte pixels are palette indices";
        for (int x = 0; x < 4; x++) {
            int c[3] = {-1, -1, -1};
            ASSERT_EQ(GetRasterPixel(&image, x, 0, &c[0], &c[1], &c[2], nullptr), 0);
            for (int k = 0; k < 3; k++) {
                if (on[x][k]) EXPECT_GE(c[k], 0xC0) << "pixel " << x << " channel " << k;
                else EXPECT_EQ(c[k], 0) << "pixel " << x << " channel " << k;
            }
        }
        ReleaseRasterImage(&image);
    }
}

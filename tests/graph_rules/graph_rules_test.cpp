// The rules that shape graphs. First against made-up devices, with no device
// at all: how a picture is cut into texture tiles, which surface format it
// takes and how many mipmap levels. Then with the library started: files that
// are missing or are no pictures, damaged pictures, sizes that would overflow,
// the handle limit, rectangles of other graphs, mipmapped graphs, and pictures
// of every format loaded and drawn, read back from the device.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/memory.h"
#include "image/raster_image.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

using namespace quill;

namespace {

// ---- Tiling, format slots and plans on made-up devices ----

TilingCaps Caps(int maxSize, int pow2, int squareOnly, int screenWidth) {
    TilingCaps caps = {};
    caps.maxSize = maxSize;
    caps.pow2Required = pow2;
    caps.squareOnly = squareOnly;
    caps.screenWidth = screenWidth;
    return caps;
}

// An ordinary (not drawable) graph's plan and settings, as far as tiling looks at them.
TexturePlan OrdinaryPlan() {
    TexturePlan plan = {};
    plan.hardware = 1;
    plan.managedPool = 1;
    plan.alphaTest = 1;
    plan.mipLevels = 1;
    plan.bitDepth = 32;
    return plan;
}

GraphCreateParams OrdinaryParams() {
    GraphCreateParams params = {};
    params.alphaTest = 1;
    params.managedPool = 1;
    return params;
}

struct ExpectedTile {
    int x, y, textureWidth, textureHeight, usedWidth, usedHeight;
};

struct TilingCase {
    const char *name;
    TilingCaps caps;
    int width, height;
    std::vector<int> columns, rows; // the lengths along the width and along the height
    std::vector<ExpectedTile> tiles;
};

TEST(GraphRules, PicturesAreCutIntoTilesTheDeviceCanHold) {
    const TilingCase cases[] = {
        {"powers of two up to 2048: 640 x 480 takes one 1024 x 512 texture",
         Caps(2048, 1, 0, 640), 640, 480, {1024}, {512}, {{0, 0, 1024, 512, 640, 480}}},
        {"any size: 640 x 480 takes one 640 x 480 texture",
         Caps(2048, 0, 0, 640), 640, 480, {640}, {480}, {{0, 0, 640, 480, 640, 480}}},
        {"3000 wide on a 2048 device: 2048 and 1024",
         Caps(2048, 1, 0, 640), 3000, 20, {2048, 1024}, {32},
         {{0, 0, 2048, 32, 2048, 20}, {2048, 0, 1024, 32, 952, 20}}},
        {"3000 x 3000 on a 2048 device: four tiles, row by row",
         Caps(2048, 1, 0, 640), 3000, 3000, {2048, 1024}, {2048, 1024},
         {{0, 0, 2048, 2048, 2048, 2048},
          {2048, 0, 1024, 2048, 952, 2048},
          {0, 2048, 2048, 1024, 2048, 952},
          {2048, 2048, 1024, 1024, 952, 952}}},
        {"1200 wide on a 1024 device with a 640 screen: 1024, 128, 32, 16",
         Caps(1024, 1, 0, 640), 1200, 300, {1024, 128, 32, 16}, {512},
         {{0, 0, 1024, 512, 1024, 300},
          {1024, 0, 128, 512, 128, 300},
          {1152, 0, 32, 512, 32, 300},
          {1184, 0, 16, 512, 16, 300}}},
        {"5 x 5 with powers of two: one 8 x 8 texture",
         Caps(2048, 1, 0, 640), 5, 5, {8}, {8}, {{0, 0, 8, 8, 5, 5}}},
        {"square textures only: 1024 x 512 becomes two 512 x 512 squares",
         Caps(2048, 1, 1, 640), 640, 480, {1024}, {512},
         {{0, 0, 512, 512, 512, 480}, {512, 0, 512, 512, 128, 480}}},
        {"square textures only, any size: 100 x 300 becomes three 100 x 100 squares",
         Caps(2048, 0, 1, 640), 100, 300, {100}, {300},
         {{0, 0, 100, 100, 100, 100}, {0, 100, 100, 100, 100, 100}, {0, 200, 100, 100, 100, 100}}},
    };
    const TexturePlan plan = OrdinaryPlan();
    const GraphCreateParams params = OrdinaryParams();
    for (const TilingCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitTextureLength(c.width, c.caps, 0, 0, 1), c.columns);
        EXPECT_EQ(SplitTextureLength(c.height, c.caps, 0, 0, 1), c.rows);
        std::vector<TextureTile> tiles = PlanTextureTiles(c.width, c.height, c.caps, plan, params);
        ASSERT_EQ(tiles.size(), c.tiles.size());
        for (size_t i = 0; i < tiles.size(); i++) {
            const TextureTile &t = tiles[i];
            const ExpectedTile &e = c.tiles[i];
            EXPECT_EQ(t.x, e.x) << "tile " << i;
            EXPECT_EQ(t.y, e.y) << "tile " << i;
            EXPECT_EQ(t.textureWidth, e.textureWidth) << "tile " << i;
            EXPECT_EQ(t.textureHeight, e.textureHeight) << "tile " << i;
            EXPECT_EQ(t.usedWidth, e.usedWidth) << "tile " << i;
            EXPECT_EQ(t.usedHeight, e.usedHeight) << "tile " << i;
        }
    }
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

int PowerOfTwoCovering(int n) {
    int p = 8;
    while (p < n) p *= 2;
    return p;
}

// Every length from 1 to 5000 on a few devices: the tiles cover the length,
// none is wasted, each fits the device (or the program's maximum), and
// power-of-two devices get powers of two of at least 8.
TEST(GraphRules, TileLengthsCoverEveryLengthWithinTheDevice) {
    struct Device {
        const char *name;
        TilingCaps caps;
        int userMax;
    } devices[] = {
        {"powers of two up to 2048, 640 screen", Caps(2048, 1, 0, 640), 0},
        {"powers of two up to 1024, 640 screen", Caps(1024, 1, 0, 640), 0},
        {"powers of two up to 256, 800 screen", Caps(256, 1, 0, 800), 0},
        {"any size up to 2048", Caps(2048, 0, 0, 640), 0},
        {"powers of two, the program's maximum 128", Caps(2048, 1, 0, 640), 128},
        {"any size, the program's maximum 64", Caps(4096, 0, 0, 640), 64},
    };
    for (const Device &d : devices) {
        SCOPED_TRACE(d.name);
        const int limit = d.userMax > 0 ? d.userMax : d.caps.maxSize;
        int faults = 0;
        for (int length = 1; length <= 5000 && faults < 5; length++) {
            std::vector<int> tiles = SplitTextureLength(length, d.caps, d.userMax, 0, 1);
            const bool pow2 = d.caps.pow2Required || length > limit;
            int64_t sum = 0;
            bool fits = !tiles.empty();
            for (int t : tiles) {
                sum += t;
                fits = fits && t > 0 && t <= limit && (!pow2 || (IsPowerOfTwo(t) && t >= 8));
            }
            bool ok = fits && sum >= length && sum - tiles.back() < length;
            // Small pictures keep one texture: their own size, or the power of two covering them.
            if (length <= limit && (!pow2 || (d.userMax == 0 && length <= d.caps.screenWidth)))
                ok = ok && tiles == std::vector<int>{pow2 ? PowerOfTwoCovering(length) : length};
            if (!ok) {
                faults++;
                std::string got;
                for (int t : tiles) got += std::to_string(t) + " ";
                ADD_FAILURE() << "length " << length << ": " << got;
            }
        }
    }
}

// A device that takes other sizes only conditionally (D3DPTEXTURECAPS_POW2
// with NONPOW2CONDITIONAL) takes them only without mipmaps and not for DXT
// formats: such textures must still be powers of two.
TEST(GraphRules, ConditionalDevicesGetPowersOfTwoForMipmapsAndBlocks) {
    TilingCaps caps = Caps(2048, 1, 0, 640);
    caps.nonPow2Conditional = 1;
    struct Case {
        const char *name;
        int mipLevels, formatKind, width, height;
        int textureWidth, textureHeight;
    } cases[] = {
        {"one level: any size", 1, 0, 640, 480, 640, 480},
        {"three levels", 3, 0, 640, 480, 1024, 512},
        {"DXT1 blocks", 1, 1, 100, 60, 128, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TexturePlan plan = OrdinaryPlan();
        plan.mipLevels = c.mipLevels;
        plan.formatKind = c.formatKind;
        std::vector<TextureTile> tiles = PlanTextureTiles(c.width, c.height, caps, plan, OrdinaryParams());
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].textureWidth, c.textureWidth);
        EXPECT_EQ(tiles[0].textureHeight, c.textureHeight);
    }
}

TexturePlan SlotPlan(int formatKind, int renderTarget, int alphaChannel, int alphaTest, int bitDepth) {
    TexturePlan plan = OrdinaryPlan();
    plan.formatKind = formatKind;
    plan.renderTarget = renderTarget;
    plan.alphaChannel = alphaChannel;
    plan.alphaTest = alphaTest;
    plan.bitDepth = bitDepth;
    if (renderTarget) plan.managedPool = 0;
    return plan;
}

TEST(GraphRules, FormatSlotOfAPlan) {
    struct Case {
        const char *name;
        TexturePlan plan;
        int slot;
    } cases[] = {
        {"DXT1", SlotPlan(1, 0, 1, 0, 32), 6},
        {"DXT2", SlotPlan(2, 0, 1, 0, 32), 7},
        {"DXT3", SlotPlan(3, 0, 1, 0, 16), 8},
        {"DXT4", SlotPlan(4, 0, 1, 0, 32), 9},
        {"DXT5", SlotPlan(5, 0, 0, 1, 16), 10},
        {"drawable with alpha, 32 bits", SlotPlan(0, 1, 1, 0, 32), 13},
        {"drawable with alpha, 16 bits", SlotPlan(0, 1, 1, 0, 16), 13},
        {"drawable, 16 bits", SlotPlan(0, 1, 0, 0, 16), 11},
        {"drawable, 32 bits", SlotPlan(0, 1, 0, 0, 32), 12},
        {"alpha channel, 16 bits", SlotPlan(0, 0, 1, 0, 16), 2},
        {"alpha channel, 32 bits", SlotPlan(0, 0, 1, 0, 32), 3},
        {"plain, 16 bits", SlotPlan(0, 0, 0, 0, 16), 0},
        {"plain, 32 bits", SlotPlan(0, 0, 0, 0, 32), 1},
        {"alpha test, 16 bits", SlotPlan(0, 0, 0, 1, 16), 4},
        {"alpha test, 32 bits", SlotPlan(0, 0, 0, 1, 32), 5},
    };
    for (const Case &c : cases) EXPECT_EQ(ChooseFormatSlot(c.plan), c.slot) << c.name;
}

// The plan a new graph gets from the settings a program made and its picture.
TEST(GraphRules, PlanOfANewGraph) {
    struct Case {
        const char *name;
        // settings (on top of the defaults)
        int mipLevels, alphaTest, alphaChannel, bitDepth, drawable, drawableAlpha;
        // picture: 0 none (an empty graph), else 1 + alpha bits, and its DXT kind
        int picture, pictureAlpha, blockFormat;
        int screenDepth, width, height;
        // expected
        int levels, planAlphaTest, planAlphaChannel, planBitDepth, managed, slot;
    } cases[] = {
        {"full chain on 256 x 64", -1, 1, 0, 0, 0, 0, 1, 0, 0, 32, 256, 64, 9, 1, 0, 32, 1, 5},
        {"full chain on 5 x 3", -1, 1, 0, 0, 0, 0, 1, 0, 0, 32, 5, 3, 3, 1, 0, 32, 1, 5},
        {"no levels asked", 0, 1, 0, 0, 0, 0, 1, 0, 0, 32, 256, 64, 1, 1, 0, 32, 1, 5},
        {"three levels asked", 3, 1, 0, 0, 0, 0, 0, 0, 0, 32, 256, 64, 3, 1, 0, 32, 1, 5},
        {"16-bit screen", 0, 1, 0, 0, 0, 0, 1, 0, 0, 16, 64, 64, 1, 1, 0, 16, 1, 4},
        {"no alpha test, 16-bit screen", 0, 0, 0, 0, 0, 0, 1, 0, 0, 16, 64, 64, 1, 0, 0, 16, 1, 0},
        {"no alpha test, 32-bit screen", 0, 0, 0, 0, 0, 0, 1, 0, 0, 32, 64, 64, 1, 0, 0, 32, 1, 1},
        {"16 bits asked on a 32-bit screen", 0, 1, 0, 16, 0, 0, 1, 0, 0, 32, 64, 64, 1, 1, 0, 16, 1, 4},
        {"alpha channel asked on a 16-bit screen", 0, 1, 1, 0, 0, 0, 0, 0, 0, 16, 64, 64, 1, 0, 1, 32, 1, 3},
        {"picture with alpha on a 16-bit screen", 0, 1, 0, 0, 0, 0, 1, 1, 0, 16, 64, 64, 1, 0, 1, 32, 1, 3},
        {"DXT3 picture", 0, 1, 0, 0, 0, 0, 1, 1, 3, 32, 64, 64, 1, 0, 1, 32, 1, 8},
        {"drawable asking for the full chain", -1, 1, 0, 0, 1, 0, 0, 0, 0, 32, 256, 64, 1, 0, 0, 32, 0, 12},
        {"drawable on a 16-bit screen", 0, 1, 0, 0, 1, 0, 0, 0, 0, 16, 64, 64, 1, 0, 0, 16, 0, 11},
        {"drawable with alpha on a 16-bit screen", 0, 1, 0, 0, 1, 1, 0, 0, 0, 16, 64, 64, 1, 0, 1, 32, 0, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GraphCreateParams params = OrdinaryParams();
        params.mipLevels = c.mipLevels;
        params.alphaTest = c.alphaTest;
        params.alphaChannel = c.alphaChannel;
        params.bitDepth = c.bitDepth;
        params.renderTarget = c.drawable;
        params.renderTargetAlpha = c.drawableAlpha;
        GraphPictureInfo picture = {};
        picture.hasAlpha = c.pictureAlpha;
        picture.blockFormat = c.blockFormat;
        TexturePlan plan = PlanGraphImage(params, c.picture ? &picture : nullptr, 1, c.screenDepth, c.width, c.height);
        EXPECT_EQ(plan.mipLevels, c.levels);
        EXPECT_EQ(plan.alphaTest, c.planAlphaTest);
        EXPECT_EQ(plan.alphaChannel, c.planAlphaChannel);
        EXPECT_EQ(plan.bitDepth, c.planBitDepth);
        EXPECT_EQ(plan.managedPool, c.managed);
        EXPECT_EQ(plan.renderTarget, c.drawable);
        EXPECT_EQ(ChooseFormatSlot(plan), c.slot);
    }
}

// ---- Files written by the tests ----

// A picture as 0xAARRGGBB values, row after row.
struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Picture MakePicture(int width, int height, const std::function<uint32_t(int, int)> &argb) {
    Picture p = {width, height, {}};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) p.pixels.push_back(argb(x, y));
    return p;
}

std::string Bgr(uint32_t c) { return {(char)(c & 0xFF), (char)((c >> 8) & 0xFF), (char)((c >> 16) & 0xFF)}; }
std::string Bgra(uint32_t c) { return Bgr(c) + (char)(c >> 24); }

std::string TgaHeader(int type, int mapLength, int mapBits, int width, int height, int pixelBits, int descriptor) {
    std::string h(18, '\0');
    h[1] = (char)(mapLength ? 1 : 0);
    h[2] = (char)type;
    Put16(h, 5, (uint32_t)mapLength);
    h[7] = (char)mapBits;
    Put16(h, 12, (uint32_t)width);
    Put16(h, 14, (uint32_t)height);
    h[16] = (char)pixelBits;
    h[17] = (char)descriptor;
    return h;
}

// Uncompressed 24 bits, rows from the bottom up.
std::string Tga24BottomUp(const Picture &p) {
    std::string file = TgaHeader(2, 0, 0, p.width, p.height, 24, 0);
    for (int y = p.height - 1; y >= 0; y--)
        for (int x = 0; x < p.width; x++) file += Bgr(p.At(x, y));
    return file;
}

// Run-length 32 bits, top-down: runs of equal pixels as one packet, the rest as raw packets.
std::string Tga32RunLength(const Picture &p) {
    std::string file = TgaHeader(10, 0, 0, p.width, p.height, 32, 0x28);
    for (int y = 0; y < p.height; y++) {
        int x = 0;
        while (x < p.width) {
            int run = 1;
            while (x + run < p.width && run < 128 && p.At(x + run, y) == p.At(x, y)) run++;
            if (run >= 2) {
                file += (char)(0x80 | (run - 1));
                file += Bgra(p.At(x, y));
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < p.width && raw < 128 && !(x + raw + 1 < p.width && p.At(x + raw, y) == p.At(x + raw + 1, y)))
                raw++;
            file += (char)(raw - 1);
            for (int k = 0; k < raw; k++) file += Bgra(p.At(x + k, y));
            x += raw;
        }
    }
    return file;
}

// Colour-mapped: one-byte indices into a 24-bit map, top-down.
std::string TgaMapped(const std::vector<uint32_t> &map, const std::vector<uint8_t> &indices, int width, int height) {
    std::string file = TgaHeader(1, (int)map.size(), 24, width, height, 8, 0x20);
    for (uint32_t c : map) file += Bgr(c);
    for (uint8_t i : indices) file += (char)i;
    return file;
}

// The library's raw layout with 8 or 16 bits per channel.
std::string BgraRaw(const Picture &p, int channelBits) {
    std::string file = "BGRA" + std::string(12, '\0');
    Put32(file, 4, channelBits == 8 ? 0x08080808u : 0x10101010u);
    Put32(file, 8, (uint32_t)p.width);
    Put32(file, 12, (uint32_t)p.height);
    for (uint32_t c : p.pixels) {
        std::string v = Bgra(c);
        for (char b : v) {
            if (channelBits == 16) file += b; // the low byte of b * 257
            file += b;
        }
    }
    return file;
}

// DXT1 or DXT5 blocks, each 4 x 4 block one opaque R5G6B5 colour, blocks row
// by row (partly covered blocks included).
std::string DdsBlocks(int kind, int width, int height, const std::vector<uint16_t> &blockColours) {
    const int blockBytes = kind == 1 ? 8 : 16;
    std::string file = DdsHeader(width, height, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000,
                                 (uint32_t)blockColours.size() * blockBytes);
    Put32(file, 4 + 76, 0x4); // a FourCC code
    file.replace(4 + 80, 4, kind == 1 ? "DXT1" : "DXT5");
    for (uint16_t c : blockColours) {
        std::string block(blockBytes, '\0');
        if (kind == 5) block[0] = block[1] = (char)0xFF; // both end alphas 255
        // Both end colours the same: every index-0 texel is that colour.
        Put16(block, blockBytes - 8, c);
        Put16(block, blockBytes - 6, c);
        file += block;
    }
    return file;
}

// The colours of the block pictures, and the same as R5G6B5 (exact in both).
const uint32_t kBlockColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
const std::vector<uint16_t> kBlockColours565 = {0xF800, 0x07E0, 0x001F, 0xFFFF};

// Plain 32-bit pixels described by masks (A8R8G8B8).
std::string DdsArgb(const Picture &p) {
    std::string file = DdsHeader(p.width, p.height, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000, (uint32_t)p.width * 4);
    Put32(file, 4 + 76, 0x40 | 0x1);
    Put32(file, 4 + 84, 32);
    Put32(file, 4 + 88, 0xFF0000);
    Put32(file, 4 + 92, 0xFF00);
    Put32(file, 4 + 96, 0xFF);
    Put32(file, 4 + 100, 0xFF000000);
    for (uint32_t c : p.pixels) file += Bgra(c);
    return file;
}

// ---- The shared test pictures ----

std::string TestDataPath(const std::string &relative) {
    const char *root = getenv("QUILL_TESTDATA");
    if (!root) return "";
    std::string path = std::string("Z:") + root + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string TestDataBytes(const std::string &relative) {
    std::string path = TestDataPath(relative);
    return path.empty() ? "" : ReadFileBytes(path);
}

// The independent reading of a shared test picture made at set-up (RGBA bytes).
bool IndependentReading(const std::string &relative, Picture *out) {
    std::string rgba = TestDataBytes(relative + ".rgba"), size = TestDataBytes(relative + ".size");
    int w = 0, h = 0;
    if (rgba.empty() || sscanf(size.c_str(), "%d %d", &w, &h) != 2 || rgba.size() != (size_t)w * h * 4) return false;
    *out = MakePicture(w, h, [&](int x, int y) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&rgba[((size_t)y * w + x) * 4]);
        return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    });
    return true;
}

// ---- With the library started ----

const uint32_t kBackground = kGraphBackground;

class GraphRulesLive : public GraphScreenTest {};

// Calls `act` and checks that it wrote `line` into the log.
void ExpectLogged(const std::string &line, const std::function<void()> &act) {
    int before = (int)ReadLog().size();
    act();
    EXPECT_NE(FindLogLine(ReadLog(), line, before), -1) << "missing log line: " << line;
}

TEST_F(GraphRulesLive, MissingFilesAndFilesThatAreNoPicturesLeaveNoHandle) {
    DeleteFileA("missing.png");
    WriteFileBytes("notes.txt", "Things to draw tomorrow:\r\n- the castle\r\n- the moat\r\n");
    struct Case {
        const char *path, *line;
    } cases[] = {
        {"missing.png", "画像ファイル missing.png がありません"},
        {"notes.txt", "右記のグラフィックファイルのロードに失敗しました：notes.txt "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const int live = gGraphTable.liveCount;
        ExpectLogged(c.line, [&] { EXPECT_EQ(LoadGraphFromFile(c.path, 0), -1); });
        EXPECT_EQ(gGraphTable.liveCount, live);
    }
    // The same text from memory.
    const std::string notes = ReadFileBytes("notes.txt");
    const int live = gGraphTable.liveCount;
    ExpectLogged("メモリ上の画像データのロードに失敗しました",
                 [&] { EXPECT_EQ(CreateGraphFromMemory(notes.data(), (int)notes.size(), nullptr, 0), -1); });
    EXPECT_EQ(gGraphTable.liveCount, live);
}

struct Sample {
    std::string name, bytes;
};

// Good pictures of every format to damage: the tests' own and, when the set-up
// prepared them, shared test files.
std::vector<Sample> DamageSamples() {
    Picture p = MakePicture(24, 16, [](int x, int y) { return 0xFF000000u | Pattern(x / 3 * 3, y); });
    std::vector<Sample> samples = {
        {"own.bmp", MakeBmp24(24, 16, Pattern)},
        {"own24.tga", Tga24BottomUp(p)},
        {"own32rle.tga", Tga32RunLength(p)},
        {"ownmapped.tga", TgaMapped({0xFF0000, 0x00FF00, 0x0000FF}, std::vector<uint8_t>(6 * 4, 2), 6, 4)},
        {"own.bgra", BgraRaw(p, 8)},
        {"own16.bgra", BgraRaw(p, 16)},
        {"owndxt1.dds", DdsBlocks(1, 8, 8, kBlockColours565)},
        {"owndxt5.dds", DdsBlocks(5, 8, 8, kBlockColours565)},
        {"ownargb.dds", DdsArgb(p)},
    };
    const char *shared[] = {"png/basn6a08.png", "png/basn3p08.png", "png/basn2c16.png", "png/ibasn6a08.png",
                            "jpeg/testorig.jpg", "jpeg/testimgint.jpg", "bmp/rgb24.bmp", "bmp/pal8rle.bmp",
                            "bmp/pal4rle.bmp", "bmp/rgb16-565.bmp"};
    for (const char *name : shared) {
        std::string bytes = TestDataBytes(name);
        if (!bytes.empty()) samples.push_back({name, bytes});
    }
    return samples;
}

// Truncations at many lengths, random corruptions, and size fields made huge
// or zero (every aligned word of the first 64 bytes).
std::vector<std::pair<std::string, std::string>> Damaged(const std::string &good) {
    std::vector<std::pair<std::string, std::string>> out;
    const size_t n = good.size();
    std::vector<size_t> lengths = {0, 1, 2, 3, 4, 8, 12, 14, 16, 18, 20, 26, 32, 33, 40, 54, 64, 100, 128, 200, 400};
    for (size_t part : {n / 4, n / 2, 3 * n / 4, n - 16, n - 2, n - 1}) lengths.push_back(part);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (size_t length : lengths)
        if (length < n) out.push_back({"cut to " + std::to_string(length), good.substr(0, length)});
    uint32_t seed = 0x2545F491u ^ (uint32_t)n;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int k = 0; k < 24; k++) {
        std::string bytes = good;
        const size_t span = k % 2 == 0 ? std::min<size_t>(n, 80) : n;
        std::string what = "changed at";
        for (int i = 0; i <= k % 6; i++) {
            size_t at = next() % span;
            bytes[at] = (char)(next() & 0xFF);
            what += " " + std::to_string(at);
        }
        out.push_back({what, bytes});
    }
    for (size_t at = 0; at + 4 <= std::min<size_t>(n, 64); at += 4)
        for (uint32_t value : {0xFFFFFFFFu, 0u, 0x7FFFFFFFu}) {
            std::string bytes = good;
            Put32(bytes, at, value);
            char text[48];
            snprintf(text, sizeof text, "word at %u set to %08X", (unsigned)at, (unsigned)value);
            out.push_back({text, bytes});
        }
    return out;
}

TEST_F(GraphRulesLive, DamagedPicturesLoadOrFailWithoutLeavingAnything) {
    int loaded = 0, refused = 0;
    for (const Sample &sample : DamageSamples()) {
        // Each good picture loads first, so that damage is what makes a difference.
        int good = CreateGraphFromMemory(sample.bytes.data(), (int)sample.bytes.size(), nullptr, 0);
        EXPECT_NE(good, -1) << sample.name << " does not load undamaged";
        if (good != -1) FreeGraph(good);
        const std::string ext = sample.name.substr(sample.name.rfind('.'));
        int index = 0;
        for (const auto &damaged : Damaged(sample.bytes)) {
            SCOPED_TRACE(sample.name + ", " + damaged.first);
            const int live = gGraphTable.liveCount;
            // The pixel block a load keeps for the next one is no leak; it is
            // given back before counting.
            FreeRecycledPixels();
            const int32_t blocks = TrackedBlockCount();
            int g;
            // Through a file and through memory in turn.
            if (index++ % 2 == 0) {
                WriteFileBytes("damaged" + ext, damaged.second);
                g = LoadGraphFromFile(("damaged" + ext).c_str(), 0);
            } else {
                g = CreateGraphFromMemory(damaged.second.data(), (int)damaged.second.size(), nullptr, 0);
            }
            if (g != -1) {
                loaded++;
                int w = 0, h = 0;
                EXPECT_EQ(GraphSize(g, &w, &h), 0);
                EXPECT_GT(w, 0);
                EXPECT_GT(h, 0);
                EXPECT_EQ(PaintGraph(0, 0, g, 0), 0);
                EXPECT_EQ(FreeGraph(g), 0);
            } else {
                refused++;
            }
            EXPECT_EQ(gGraphTable.liveCount, live);
            FreeRecycledPixels();
            EXPECT_EQ(TrackedBlockCount(), blocks) << "memory blocks left behind";
            if (HasFailure()) return;
        }
    }
    // A good picture with a damaged alpha picture, beside it ("NAME_a.EXT") or in memory.
    const std::string picture = MakeBmp24(24, 16, Pattern);
    WriteFileBytes("layered.bmp", picture);
    int index = 0;
    for (const auto &damaged : Damaged(MakeBmp24(24, 16, [](int x, int) { return (uint32_t)(x * 10) << 16; }))) {
        SCOPED_TRACE("alpha picture " + damaged.first);
        const int live = gGraphTable.liveCount;
        FreeRecycledPixels();
        const int32_t blocks = TrackedBlockCount();
        int g;
        if (index++ % 2 == 0) {
            WriteFileBytes("layered_a.bmp", damaged.second);
            g = LoadGraphFromFile("layered.bmp", 0);
        } else {
            g = CreateGraphFromMemory(picture.data(), (int)picture.size(), damaged.second.data(),
                                      (int)damaged.second.size());
        }
        if (g != -1) {
            loaded++;
            EXPECT_EQ(PaintGraph(0, 0, g, 1), 0);
            EXPECT_EQ(FreeGraph(g), 0);
        } else {
            refused++;
        }
        EXPECT_EQ(gGraphTable.liveCount, live);
        FreeRecycledPixels();
        EXPECT_EQ(TrackedBlockCount(), blocks) << "memory blocks left behind";
        if (HasFailure()) return;
    }
    // Both outcomes happen: the damage is neither all fatal nor all harmless.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(VerifyAllTracked(), 0);
}

TEST_F(GraphRulesLive, SizesThatWouldOverflowAreRefused) {
    const struct {
        int width, height;
    } refused[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -5}, {100000, 100000}, {1 << 30, 4}, {4, 1 << 30},
                   {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto &c : refused) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const int live = gGraphTable.liveCount;
        const size_t lines = ReadLog().size();
        EXPECT_EQ(MakeGraph(c.width, c.height, 0), -1);
        EXPECT_GT(ReadLog().size(), lines) << "nothing logged";
        EXPECT_EQ(gGraphTable.liveCount, live);
    }
    // Big but legal, the second one wider than the device's largest texture.
    const struct {
        int width, height;
    } legal[] = {{3000, 40}, {20000, 8}};
    for (const auto &c : legal) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        int g = MakeGraph(c.width, c.height, 0);
        ASSERT_NE(g, -1);
        int w = 0, h = 0;
        EXPECT_EQ(GraphSize(g, &w, &h), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // New graphs are black; drawn with the right part beyond the screen.
        ASSERT_EQ(ClearScreen(nullptr), 0);
        EXPECT_EQ(PaintGraph(-c.width + 600, 100, g, 0), 0);
        std::vector<uint32_t> screen = BackScreenTest::ReadBackScreen();
        int wrong = 0;
        for (int y = 99; y <= 100 + c.height; y++)
            for (int x = 0; x < 640; x++) {
                uint32_t expected = x < 600 && y >= 100 && y < 100 + c.height ? 0 : kBackground;
                if (screen[(size_t)y * 640 + x] != expected) wrong++;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(FreeGraph(g), 0);
    }
}

// A program's largest texture side above the device's cannot make tiles the
// device refuses: the device's maximum (16384 here) still applies.
TEST_F(GraphRulesLive, AProgramsMaximumAboveTheDevicesStillFitsTheDevice) {
    const int deviceMax = std::min(gGraphics.capability.maxTextureWidth, gGraphics.capability.maxTextureHeight);
    ASSERT_EQ(SetGraphMaxTextureSize(deviceMax * 2), 0);
    int g = MakeGraph(deviceMax + 3000, 8, 0);
    EXPECT_NE(g, -1);
    if (g != -1) {
        EXPECT_EQ(FreeGraph(g), 0);
    }
}

// Mipmapped graphs show their picture at full size whatever level count was
// asked for: more levels than a tile's texture can have (an 8 x 8 texture has
// four), or the picture's full chain when it is cut into smaller tiles.
TEST_F(GraphRulesLive, MipmappedGraphsDrawTheirPictureWhateverTheLevelCount) {
    struct Case {
        int maxTextureSize, levels, width, height;
    } cases[] = {
        {0, 4, 8, 8},   {0, -1, 64, 64},   {0, -1, 300, 20}, {256, 1, 300, 20},
        {0, 5, 8, 8},   {0, 20, 8, 8},     {256, -1, 300, 20}, {256, 9, 300, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("largest side " + std::to_string(c.maxTextureSize) + ", levels " + std::to_string(c.levels) +
                     ", " + std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(SetGraphMaxTextureSize(c.maxTextureSize), 0);
        ASSERT_EQ(SetGraphMipLevels(c.levels), 0);
        const std::string bmp = MakeBmp24(c.width, c.height, Pattern);
        int g = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
        EXPECT_NE(g, -1);
        if (g == -1) continue;
        ASSERT_EQ(ClearScreen(nullptr), 0);
        ASSERT_EQ(PaintGraph(0, 0, g, 0), 0);
        std::vector<uint32_t> screen = BackScreenTest::ReadBackScreen();
        int wrong = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                uint32_t got = screen[(size_t)y * 640 + x];
                if (got != Pattern(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " != " << Pattern(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(FreeGraph(g), 0);
    }
}

TEST_F(GraphRulesLive, NoGraphBeyondTheHandleLimit) {
    // The library's own graphs (the fonts' glyph caches) count too.
    const int already = gGraphTable.liveCount;
    const std::string bmp = MakeBmp24(8, 8, Pattern);
    int source = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    ASSERT_NE(source, -1);
    std::vector<int> derived;
    const std::string full = "グラフィックハンドルの数が限界数( 32768 )に達していて新たなハンドルを作成できません";
    int before = (int)ReadLog().size();
    for (;;) {
        int g = DeriveGraph(0, 0, 1, 1, source);
        if (g == -1) break;
        derived.push_back(g);
        if (derived.size() > 40000) break;
    }
    EXPECT_EQ(gGraphTable.liveCount, 32768);
    EXPECT_EQ(derived.size() + 1 + already, 32768u);
    std::vector<LogLine> log = ReadLog();
    EXPECT_NE(FindLogLine(log, full, before), -1);
    // Every way of making a graph refuses while the table is full.
    before = (int)log.size();
    EXPECT_EQ(MakeGraph(4, 4, 0), -1);
    EXPECT_EQ(CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0), -1);
    EXPECT_EQ(gGraphTable.liveCount, 32768);
    EXPECT_NE(FindLogLine(ReadLog(), full, before), -1);

    // One freed makes room for one.
    ASSERT_FALSE(derived.empty());
    EXPECT_EQ(FreeGraph(derived.back()), 0);
    derived.back() = MakeGraph(4, 4, 0);
    EXPECT_NE(derived.back(), -1);
    for (int g : derived) FreeGraph(g);
    EXPECT_EQ(gGraphTable.liveCount, 1 + already);
    EXPECT_EQ(PaintGraph(0, 0, source, 0), 0);
    std::vector<uint32_t> screen = BackScreenTest::ReadBackScreen();
    EXPECT_EQ(screen[0], Pattern(0, 0));
    EXPECT_EQ(screen[7 * 640 + 7], Pattern(7, 7));
}

TEST_F(GraphRulesLive, DerivedGraphsAreCutToTheirSource) {
    const std::string bmp = MakeBmp24(100, 50, Pattern);
    int source = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    ASSERT_NE(source, -1);
    struct Case {
        int x, y, width, height;
        int expectWidth, expectHeight; // 0 = refused
    } cases[] = {
        {0, 0, 100, 50, 100, 50},  {90, 40, 50, 50, 10, 10}, {99, 49, 1, 1, 1, 1},     {10, 5, 20, 30, 20, 30},
        {100, 0, 1, 1, 0, 0},      {0, 50, 1, 1, 0, 0},      {500, 500, 1, 1, 0, 0},   {-1, 0, 10, 10, 0, 0},
        {0, -1, 10, 10, 0, 0},     {10, 10, 0, 5, 0, 0},     {10, 10, 5, -3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const int live = gGraphTable.liveCount;
        int g = DeriveGraph(c.x, c.y, c.width, c.height, source);
        if (c.expectWidth == 0) {
            EXPECT_EQ(g, -1);
            EXPECT_EQ(gGraphTable.liveCount, live);
            continue;
        }
        ASSERT_NE(g, -1);
        int w = 0, h = 0;
        EXPECT_EQ(GraphSize(g, &w, &h), 0);
        EXPECT_EQ(w, c.expectWidth);
        EXPECT_EQ(h, c.expectHeight);
        EXPECT_EQ(FreeGraph(g), 0);
    }

    // A rectangle of a rectangle is cut to the inner one, not to the picture.
    int middle = DeriveGraph(20, 10, 30, 30, source);
    ASSERT_NE(middle, -1);
    EXPECT_EQ(DeriveGraph(30, 0, 1, 1, middle), -1);
    int inner = DeriveGraph(25, 25, 10, 10, middle);
    ASSERT_NE(inner, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GraphSize(inner, &w, &h), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 5);
    // It outlives both graphs it came from, and shows picture pixels (45..49, 35..39).
    EXPECT_EQ(FreeGraph(middle), 0);
    EXPECT_EQ(FreeGraph(source), 0);
    EXPECT_EQ(DeriveGraph(0, 0, 1, 1, source), -1);
    ASSERT_EQ(PaintGraph(200, 100, inner, 0), 0);
    std::vector<uint32_t> screen = BackScreenTest::ReadBackScreen();
    int wrong = 0;
    for (int y = 98; y < 108; y++)
        for (int x = 198; x < 208; x++) {
            bool inside = x >= 200 && x < 205 && y >= 100 && y < 105;
            uint32_t expected = inside ? Pattern(x - 200 + 45, y - 100 + 35) : kBackground;
            uint32_t got = screen[(size_t)y * 640 + x];
            if (got != expected && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " != " << expected;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(FreeGraph(inner), 0);
}

// A picture file and the pixels it must show.
struct FormatCase {
    std::string name; // the file name written (own pictures) or the shared file
    std::string bytes;
    Picture expected;
    int tolerance;
    int transparent; // 1: drawn blended by its alpha over the background
};

uint8_t Channel(uint32_t c, int shift) { return (uint8_t)((c >> shift) & 0xFF); }

// What the screen shows of pixel `c` drawn over the background.
uint32_t Shown(uint32_t c, int transparent) {
    if (!transparent) return c & 0xFFFFFF;
    const int a = c >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int v = (Channel(c, shift) * a + Channel(kBackground, shift) * (255 - a) + 127) / 255;
        out |= (uint32_t)v << shift;
    }
    return out;
}

class GraphRulesFormats : public GraphRulesLive {
  protected:
    static void ExpectLoadedAndDrawn(const FormatCase &c);
};

// Loads the picture from a file, draws it opaque (or blended) at (8, 8) and
// compares every pixel and the ring around it.
void GraphRulesFormats::ExpectLoadedAndDrawn(const FormatCase &c) {
    SCOPED_TRACE(c.name);
    const int left = 8, top = 8;
    WriteFileBytes(c.name, c.bytes);
    int g = LoadGraphFromFile(c.name.c_str(), 0);
    ASSERT_NE(g, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GraphSize(g, &w, &h), 0);
    EXPECT_EQ(w, c.expected.width);
    EXPECT_EQ(h, c.expected.height);
    ASSERT_EQ(ClearScreen(nullptr), 0);
    ASSERT_EQ(PaintGraph(left, top, g, c.transparent), 0);
    std::vector<uint32_t> screen = BackScreenTest::ReadBackScreen();
    int wrong = 0, worst = 0;
    for (int y = top - 1; y <= top + c.expected.height; y++)
        for (int x = left - 1; x <= left + c.expected.width; x++) {
            const bool inside = x >= left && x < left + c.expected.width && y >= top && y < top + c.expected.height;
            const uint32_t expected = inside ? Shown(c.expected.At(x - left, y - top), c.transparent) : kBackground;
            const uint32_t got = screen[(size_t)y * 640 + x];
            int difference = 0;
            for (int shift = 0; shift <= 16; shift += 8)
                difference = std::max(difference, abs(Channel(got, shift) - Channel(expected, shift)));
            worst = std::max(worst, difference);
            if (difference > (inside ? c.tolerance : 0) && wrong++ < 5)
                ADD_FAILURE() << "(" << x - left << ", " << y - top << ") " << std::hex << got << " != " << expected;
        }
    EXPECT_EQ(wrong, 0) << "worst difference " << worst;
    EXPECT_EQ(FreeGraph(g), 0);
}

// Two blocks by two of the colours above, cut to width x height.
Picture FourBlocks(int width, int height) {
    return MakePicture(width, height, [](int x, int y) { return 0xFF000000u | kBlockColours[(y / 4) * 2 + x / 4]; });
}

TEST_F(GraphRulesFormats, PicturesOfEveryFormatLoadAndDraw) {
    auto opaque = [](uint32_t (*colour)(int, int)) { return [colour](int x, int y) { return 0xFF000000u | colour(x, y); }; };
    // Colours with runs, so that run-length packets of both kinds are written.
    auto runs = [](int x, int y) { return 0xFF000000u | Pattern(x < 7 ? 0 : x, y); };
    const Picture tga24 = MakePicture(37, 21, opaque(Pattern));
    const Picture tga32 = MakePicture(33, 19, runs);
    const std::vector<uint32_t> map = {0xFF0000, 0x00FF00, 0x0000FF, 0xC08040};
    std::vector<uint8_t> indices;
    for (int i = 0; i < 9 * 5; i++) indices.push_back((uint8_t)((i * 7 / 3) % 4));
    const Picture mapped = MakePicture(9, 5, [&](int x, int y) { return 0xFF000000u | map[indices[(size_t)y * 9 + x]]; });
    const Picture bgra = MakePicture(26, 17, opaque(Pattern));
    const Picture dds = MakePicture(13, 6, [](int x, int y) { return 0xFF000000u | Pattern(x * 9, y * 20); });

    std::vector<FormatCase> cases = {
        {"plain24.tga", Tga24BottomUp(tga24), tga24, 0, 0},
        {"runs32.tga", Tga32RunLength(tga32), tga32, 0, 0},
        {"mapped.tga", TgaMapped(map, indices, 9, 5), mapped, 0, 0},
        {"picture.bgra", BgraRaw(bgra, 8), bgra, 0, 0},
        {"picture16.bgra", BgraRaw(bgra, 16), bgra, 0, 0},
        {"blocks1.dds", DdsBlocks(1, 8, 8, kBlockColours565), FourBlocks(8, 8), 0, 0},
        {"blocks5.dds", DdsBlocks(5, 8, 8, kBlockColours565), FourBlocks(8, 8), 0, 0},
        {"masks.dds", DdsArgb(dds), dds, 0, 0},
    };
    const struct {
        const char *file;
        int tolerance, transparent;
    } shared[] = {
        {"png/basn6a08.png", 2, 1},   // eight-bit alpha, blended
        {"png/basn3p08.png", 1, 0},   // a palette
        {"png/basn2c16.png", 1, 0},   // 16 bits per channel
        {"png/basn0g08.png", 1, 0},   // grey
        {"jpeg/testorig.jpg", 3, 0},
        {"jpeg/made_gray.jpg", 3, 0}, // a greyscale JPEG
        {"bmp/rgb24.bmp", 1, 0},
        {"bmp/pal8rle.bmp", 1, 0},
    };
    int sharedFound = 0;
    for (const auto &s : shared) {
        FormatCase c = {s.file, TestDataBytes(s.file), {}, s.tolerance, s.transparent};
        if (c.bytes.empty() || !IndependentReading(s.file, &c.expected)) continue;
        c.name = c.name.substr(c.name.find('/') + 1);
        cases.push_back(c);
        sharedFound++;
    }

    for (const FormatCase &c : cases) ExpectLoadedAndDrawn(c);
    if (sharedFound == 0) printf("[ note ] no shared test pictures: only the tests' own pictures were drawn\n");
}

// Pictures of DXT blocks whose sides are no multiples of 4: the blocks at the
// right and bottom edges are partly covered, and files hold them whole.
TEST_F(GraphRulesFormats, BlockPicturesWithPartlyCoveredBlocksLoadAndDraw) {
    const FormatCase cases[] = {
        {"partblocks1.dds", DdsBlocks(1, 6, 6, kBlockColours565), FourBlocks(6, 6), 0, 0},
        {"partblocks5.dds", DdsBlocks(5, 5, 8, kBlockColours565), FourBlocks(5, 8), 0, 0},
    };
    for (const FormatCase &c : cases) ExpectLoadedAndDrawn(c);
}

} // namespace

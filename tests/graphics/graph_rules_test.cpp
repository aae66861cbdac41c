// The rules that shape graphs, against made-up devices, with no device at
// all: how a picture is cut into texture tiles, which surface format it takes
// and how many mipmap levels.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "graphics/graph.h"
#include "quill.h"

namespace {

// ---- Tiling, format slots and plans on made-up devices ----

TilingCaps Caps(int maxSize, int pow2, int squareOnly, int screenWidth) {
    // Zero-initialised, so every field the helper does not set is 0.
    TilingCaps caps = {};
    caps.maxSize = maxSize;
    caps.pow2Required = pow2;
    caps.squareOnly = squareOnly;
    caps.screenWidth = screenWidth;
    return caps;
}

// An ordinary (not drawable) graph's plan and settings, as far as tiling looks at them.
TexturePlan OrdinaryPlan() {
    // All other fields are zero, including formatKind and renderTarget.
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

// x and y are the tile's place in the picture; the used size is how much of the texture the
// picture fills.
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
    // 640 x 480 on a power-of-two device rounds up to 1024 x 512. 3000 on a 2048 device is 2048
    // plus 1024, of which 952 is used. With a 1024 limit, 1200 leaves 176, which comes as 128 + 32
    // + 16 with nothing over. A length of 5 takes 8. In the square-only cases SplitTextureLength
    // still gives the rectangle's lengths; only PlanTextureTiles cuts the result into squares,
    // e.g. 1024 x 512 into two 512 squares, the second using 128 of its width.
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
    // The same plan and params for every case, so only the caps and the size vary.
    const TexturePlan plan = OrdinaryPlan();
    const GraphCreateParams params = OrdinaryParams();
    for (const TilingCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitTextureLength(c.width, c.caps, 0, 0, 1), c.columns);
        EXPECT_EQ(SplitTextureLength(c.height, c.caps, 0, 0, 1), c.rows);
        std::vector<TextureTile> tiles = PlanTextureTiles(c.width, c.height, c.caps, plan, params);
        // Asserted, so the loop never indexes past the expected tiles.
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

// The n > 0 test keeps 0 out, which n & (n - 1) alone would let through.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Smallest power of two of at least 8 that covers n: 5 gives 8, 9 gives 16, 640 gives 1024.
int PowerOfTwoCovering(int n) {
    int p = 8;
    while (p < n) p *= 2;
    return p;
}

// Every length from 1 to 5000 on a few devices: the tiles cover the length,
// none is wasted, each fits the device (or the program's maximum), and
// power-of-two devices get powers of two of at least 8.
TEST(GraphRules, TileLengthsCoverEveryLengthWithinTheDevice) {
    // userMax is the program's own limit; 0 means none, and the device's maxSize applies.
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
        // Each device stops after five faults to keep the failure output short.
        for (int length = 1; length <= 5000 && faults < 5; length++) {
            std::vector<int> tiles = SplitTextureLength(length, d.caps, d.userMax, 0, 1);
            // Powers of two are expected when the device demands them, or when the length exceeds
            // the limit even on an any-size device.
            const bool pow2 = d.caps.pow2Required || length > limit;
            int64_t sum = 0;
            // An empty split fails.
            bool fits = !tiles.empty();
            for (int t : tiles) {
                sum += t;
                fits = fits && t > 0 && t <= limit && (!pow2 || (IsPowerOfTwo(t) && t >= 8));
            }
            // The tiles must cover the length, and without the last one they must not. For 3000
            // that is 2048 + 1024: the sum 3072 >= 3000, and 2048 < 3000.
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

// Render-target plans leave the managed pool, as drawable graphs do in PlanOfANewGraph.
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

// DXT kinds 1 to 5 take slots 6 to 10 whatever their alpha and depth. A render target takes 13
// with alpha at either depth, otherwise 11 or 12 by depth. Other plans take the alpha-channel
// slots 2/3, the plain slots 0/1 or the alpha-test slots 4/5, by depth.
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
    // A mipLevels of -1 asks for the full chain; picture 0 passes no picture at all.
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
        // An empty graph's case passes nullptr in place of the picture.
        TexturePlan plan = PlanGraphImage(params, c.picture ? &picture : nullptr, 1, c.screenDepth, c.width, c.height);
        EXPECT_EQ(plan.mipLevels, c.levels);
        EXPECT_EQ(plan.alphaTest, c.planAlphaTest);
        EXPECT_EQ(plan.alphaChannel, c.planAlphaChannel);
        EXPECT_EQ(plan.bitDepth, c.planBitDepth);
        EXPECT_EQ(plan.managedPool, c.managed);
        // The drawable setting passes through to the plan unchanged.
        EXPECT_EQ(plan.renderTarget, c.drawable);
        EXPECT_EQ(ChooseFormatSlot(plan), c.slot);
    }
}

} // namespace

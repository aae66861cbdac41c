// Pictures of compressed 4 x 4 blocks (DXT1 and DXT5 files made here, block
// by block) split into tiles and with mipmap levels: every tile shows its own
// part of the picture at every level. The expected colours come from the
// block definition: each block holds two R5G6B5 end colours and a 2-bit index
// per texel, and index 0 shows the first end colour, index 1 the second; DXT5
// blocks also hold two end alphas (255 and 0 here) and a 3-bit index per texel.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/graph.h"
#include "graphics/test_hooks.h"
#include "graphs/bilinear_fixture.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

using namespace quill;

namespace {

// Saturated colours, whose R5G6B5 forms widen to 8 bits exactly (0 or 255).
const uint16_t kEnds565[7] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F, 0xFFFF};
const uint32_t kEndsRgb[7] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

int LevelSide(int side, int level) { return std::max(1, side >> level); }

// The end colours of block (bx, by) of a level: they change from block to
// block and from level to level, so that a tile or level showing another's
// blocks is seen.
int FirstEnd(int bx, int by, int level) { return (bx + 2 * by + level) % 7; }
int SecondEnd(int bx, int by, int level) { return (FirstEnd(bx, by, level) + 3) % 7; }

// The index of texel (x, y) of a level `width` texels wide: a checkerboard of
// 2 x 2 squares, of single texels on levels narrower than a block, turned
// over on odd levels (so that a texel moved within a block changes index
// both ways).
int TexelIndex(int x, int y, int width, int level) {
    const int shift = width >= 4 ? 1 : 0;
    return ((x >> shift) ^ (y >> shift) ^ level) & 1;
}

// Which texels are transparent: in DXT5 blocks whose end alphas are 255 and 0
// the alpha index, in DXT3 blocks an alpha of 0 instead of 15. Another
// pattern than the colours', so that both are seen moved.
int AlphaIndex(int x, int y, int width, int level) {
    const int shift = width >= 4 ? 1 : 0;
    return ((x >> (shift + 1)) ^ (y >> shift) ^ level) & 1;
}

// What texel (x, y) of a level shows drawn over the background, from the
// block definition: index 0 gives the first end value, index 1 the second.
uint32_t BlockTexel(int kind, int x, int y, int level, int width) {
    if (kind != 1 && AlphaIndex(x, y, width, level)) return kGraphBackground;
    const int end = TexelIndex(x, y, width, level) ? SecondEnd(x / 4, y / 4, level) : FirstEnd(x / 4, y / 4, level);
    return kEndsRgb[end];
}

// A DDS file of DXT1, DXT3 or DXT5 blocks (kind 1, 3, 5) with `levels` levels,
// each level stored as a file writer stores it: whole blocks, at least one.
std::string BlockDds(int kind, int width, int height, int levels) {
    const bool mipmapped = levels > 1;
    std::string file = DdsHeader(width, height, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (mipmapped ? 0x20000 : 0),
                                 (uint32_t)(((width + 3) / 4) * ((height + 3) / 4) * (kind == 1 ? 8 : 16)));
    Put32(file, 28, mipmapped ? (uint32_t)levels : 0);
    Put32(file, 4 + 76, 0x4); // a FourCC code
    file.replace(4 + 80, 4, kind == 1 ? "DXT1" : kind == 3 ? "DXT3" : "DXT5");
    Put32(file, 4 + 104, 0x1000 | (mipmapped ? 0x8 | 0x400000 : 0));
    for (int level = 0; level < levels; level++) {
        const int w = LevelSide(width, level), h = LevelSide(height, level);
        for (int by = 0; by < (h + 3) / 4; by++)
            for (int bx = 0; bx < (w + 3) / 4; bx++) {
                std::string block(kind == 1 ? 8 : 16, '\0');
                size_t colour = 0;
                if (kind == 3) {
                    // Four bits of alpha per texel, row by row, low half first.
                    for (int texel = 0; texel < 16; texel++)
                        if (!AlphaIndex(bx * 4 + texel % 4, by * 4 + texel / 4, w, level))
                            block[texel / 2] = (char)(block[texel / 2] | 0xF << (4 * (texel % 2)));
                    colour = 8;
                } else if (kind == 5) {
                    block[0] = (char)0xFF; // end alphas 255 and 0
                    uint64_t alphas = 0;
                    for (int texel = 0; texel < 16; texel++)
                        alphas |= (uint64_t)AlphaIndex(bx * 4 + texel % 4, by * 4 + texel / 4, w, level) << (3 * texel);
                    for (int b = 0; b < 6; b++) block[2 + b] = (char)(alphas >> (8 * b));
                    colour = 8;
                }
                Put16(block, colour, kEnds565[FirstEnd(bx, by, level)]);
                Put16(block, colour + 2, kEnds565[SecondEnd(bx, by, level)]);
                for (int j = 0; j < 4; j++) {
                    uint32_t row = 0;
                    for (int i = 0; i < 4; i++) row |= (uint32_t)TexelIndex(bx * 4 + i, by * 4 + j, w, level) << (2 * i);
                    block[colour + 4 + j] = (char)row;
                }
                file += block;
            }
    }
    return file;
}

class GraphBlocks : public GraphScreenTest {};

struct BlockCase {
    const char *what;
    int kind;           // 1 DXT1, 3 DXT3, 5 DXT5
    int width, height;
    int fileLevels;     // levels the file carries
    int maxTextureSize; // the program's largest texture side (0: the device's)
    int mipSetting;     // SetGraphMipLevels
    int tiles;          // tiles the picture is cut into
    int levelsShown;    // levels drawn and compared
};

// Each level is drawn at its own size, so that the device samples exactly
// that level, and compared texel for texel with the level the file holds.
TEST_F(GraphBlocks, EveryTileShowsItsOwnBlocksAtEveryLevel) {
    const BlockCase cases[] = {
        {"one level in four tiles", 1, 128, 128, 1, 64, 0, 4, 1},
        {"one level in four tiles, DXT5", 5, 128, 128, 1, 64, 0, 4, 1},
        {"the file's levels in one tile", 1, 128, 128, 8, 0, 0, 1, 8},
        {"the file's levels in four tiles", 1, 128, 128, 8, 64, 0, 4, 7},
        {"the file's levels in four tiles, DXT3", 3, 128, 128, 8, 64, 0, 4, 7},
        {"the file's levels in four tiles, DXT5", 5, 128, 128, 8, 64, 0, 4, 7},
        // Levels one texel high while the width still halves.
        {"the file's levels of a wide picture in two tiles", 1, 128, 32, 8, 64, 0, 2, 7},
        // Levels the file does not carry are made from its first level.
        {"mipmaps asked of a file of one level", 1, 128, 128, 1, 0, -1, 1, 2},
        {"mipmaps asked of a file of one level, in four tiles", 1, 128, 128, 1, 64, -1, 4, 2},
    };
    SetFilterModeForTest(2); // trilinear: a level drawn at its own size shows that level alone
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetGraphMaxTextureSize(c.maxTextureSize), 0);
        ASSERT_EQ(SetGraphMipLevels(c.mipSetting), 0);
        WriteFileBytes("blocks.dds", BlockDds(c.kind, c.width, c.height, c.fileLevels));
        const int before = (int)ReadLog().size();
        int g = LoadGraphFromFile("blocks.dds", 0);
        ASSERT_NE(g, -1);
        EXPECT_EQ(GraphOf(g)->image->textures.tileCount, c.tiles);
        ASSERT_EQ(ClearScreen(nullptr), 0);
        int x = 0;
        for (int level = 0; level < c.levelsShown; level++) {
            const int w = LevelSide(c.width, level), h = LevelSide(c.height, level);
            ASSERT_EQ(PaintGraphStretched(x, 0, x + w, h, g, 1), 0);
            x += w + 2;
        }
        std::vector<uint32_t> screen = ReadBackScreen();
        x = 0;
        int wrong = 0;
        for (int level = 0; level < c.levelsShown; level++) {
            const int w = LevelSide(c.width, level), h = LevelSide(c.height, level);
            for (int ty = 0; ty < h; ty++)
                for (int tx = 0; tx < w; tx++) {
                    // A level made from the first one averages 2 x 2 texels,
                    // which the checkerboard of 2 x 2 squares makes one colour.
                    const uint32_t want = level < c.fileLevels ? BlockTexel(c.kind, tx, ty, level, w)
                                                                : BlockTexel(c.kind, tx * 2, ty * 2, 0, c.width);
                    const uint32_t got = screen[(size_t)ty * 640 + x + tx];
                    int difference = 0;
                    for (int shift = 0; shift <= 16; shift += 8)
                        difference = std::max(difference, abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)));
                    if (difference > 2 && wrong++ < 5)
                        ADD_FAILURE() << "level " << level << " (" << tx << ", " << ty << ") " << std::hex << got
                                      << " != " << want;
                }
            x += w + 2;
        }
        EXPECT_EQ(wrong, 0);
        // Nothing here is a failure, and nothing is skipped in silence.
        EXPECT_EQ(FindLogLine(ReadLog(), "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません", before),
                  -1);
        EXPECT_EQ(FreeGraph(g), 0);
    }
    SetFilterModeForTest(0);
}

// A block picture of 100 x 100 cut into tiles of at most 64: 64 is taken, the
// rest 36 halves the next tile to 32, the rest 4 to 8, whose last four texels
// lie past the picture. Drawn twice as large with bilinear filtering, the
// pixels next to a tile edge mix texels of that tile only, and at the
// picture's right and bottom edges the spare texels must repeat its last
// column and row.
TEST_F(GraphBlocks, ATiledBlockPictureStretchedWithBilinearFilteringMixesOnlyItsOwnTexels) {
    const std::vector<TileSpan> side = {{0, 64}, {64, 32}, {96, 4}};
    ASSERT_EQ(SetGraphMaxTextureSize(64), 0);
    WriteFileBytes("blocks.dds", BlockDds(1, 100, 100, 1));
    int g = LoadGraphFromFile("blocks.dds", 0);
    ASSERT_EQ(SetGraphMaxTextureSize(0), 0);
    ASSERT_NE(g, -1);
    const GraphTextureSet &set = GraphOf(g)->image->textures;
    ASSERT_EQ(set.tileCount, 9);
    EXPECT_EQ(set.tiles[8].usedWidth * 100 + set.tiles[8].usedHeight, 4 * 100 + 4);
    EXPECT_EQ(set.tiles[8].textureWidth * 100 + set.tiles[8].textureHeight, 8 * 100 + 8) << "the fixture needs spare texels";
    SetFilterModeForTest(1);
    ASSERT_EQ(PaintGraphStretched(10, 10, 210, 210, g, 0), 0);
    SetFilterModeForTest(0);
    auto texel = [](int x, int y) { return BlockTexel(1, x, y, 0, 100); };
    EXPECT_EQ(CountWrongBilinear(ReadBackScreen(), side, side, 10, 10, 2, texel, kGraphBackground, 2), 0);
}

} // namespace

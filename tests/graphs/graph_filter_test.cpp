// Graphs drawn stretched with bilinear filtering: pictures cut into tiles
// (whose last tiles have texels to spare past the picture) and pictures whose
// transparent pixels are blended at their edges. The expected pixels are
// worked out from the picture's texels, not taken from the library.
#include <gtest/gtest.h>

#include <stdint.h>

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

class GraphFiltering : public GraphScreenTest {
  protected:
    void TearDown() override {
        SetFilterModeForTest(0);
        GraphScreenTest::TearDown();
    }
};

// Neighbouring texels differ by tens of levels in every channel, so that a
// texel taken from the wrong place shows; no texel is black.
uint32_t Steep(int x, int y) {
    return (uint32_t)((x * 37) & 0xFF) << 16 | (uint32_t)((y * 53) & 0xFF) << 8 | (uint32_t)(((x + y) * 11) & 0xFF) | 1;
}

// The tiles a side of 1100 is cut into with textures of at most 1024: 1024 is
// taken, the rest 76 halves the next tile to 64, the rest 12 to 16 (whose
// last four texels lie past the picture).
const std::vector<TileSpan> kSide1100 = {{0, 1024}, {1024, 64}, {1088, 12}};

// A picture of 1100 x 1100 in nine tiles, drawn twice as large and placed so
// that both tile edges of each axis and the picture's right and bottom edges
// are on the screen: the pixels next to each edge mix texels of one tile
// only, and at the picture's edges the tile's spare texels, which must repeat
// the picture's last column and row.
TEST_F(GraphFiltering, ATiledPictureStretchedWithBilinearFilteringMixesOnlyItsOwnTexels) {
    WriteFileBytes("steep.bmp", MakeBmp24(1100, 1100, Steep));
    ASSERT_EQ(SetGraphMaxTextureSize(1024), 0);
    int g = LoadGraphFromFile("steep.bmp", 0);
    ASSERT_EQ(SetGraphMaxTextureSize(0), 0);
    ASSERT_NE(g, -1);
    const GraphTextureSet &set = GraphOf(g)->image->textures;
    ASSERT_EQ(set.tileCount, 9);
    const TextureTile &corner = set.tiles[8];
    EXPECT_EQ(corner.x * 10000 + corner.y, 1088 * 10000 + 1088);
    EXPECT_EQ(corner.usedWidth * 100 + corner.usedHeight, 12 * 100 + 12);
    EXPECT_EQ(corner.textureWidth * 100 + corner.textureHeight, 16 * 100 + 16) << "the fixture needs spare texels";

    SetFilterModeForTest(1);
    // The picture's texels 800 to 1099 across and 880 to 1099 down land on the screen.
    const int left = -1600, top = -1760;
    ASSERT_EQ(PaintGraphStretched(left, top, left + 2200, top + 2200, g, 0), 0);
    EXPECT_EQ(CountWrongBilinear(ReadBackScreen(), kSide1100, kSide1100, left, top, 2, Steep, kGraphBackground, 2), 0);
}

// Black is the transparent colour of an ordinary graph. Drawn stretched with
// bilinear filtering, its edge is blended: a pixel mixing a share a of the
// opaque colour C with black has the colour a x C and the opacity a, so it
// shows a x a x C + (1 - a) x background. Without filtering, black is cut and
// the rest drawn as it is.
TEST_F(GraphFiltering, TransparentEdgesAreBlendedWhenStretchedWithBilinearFiltering) {
    const uint32_t colour = 0xC87828;
    auto halves = [](int x, int) -> uint32_t { return x < 16 ? 0 : 0xC87828; };
    WriteFileBytes("halves.bmp", MakeBmp24(32, 32, halves));
    int g = LoadGraphFromFile("halves.bmp", 0);
    ASSERT_NE(g, -1);
    const std::vector<TileSpan> side = {{0, 32}};
    for (int filter = 0; filter < 2; filter++) {
        SCOPED_TRACE(filter ? "bilinear" : "nearest");
        SetFilterModeForTest(filter);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintGraphStretched(100, 100, 228, 228, g, 1), 0); // four times as large
        std::vector<uint32_t> screen = ReadBackScreen();
        int wrong = 0;
        for (int y = 90; y < 240; y++)
            for (int x = 90; x < 240; x++) {
                int x0, x1, y0, y1;
                double share = 0, fx, fy;
                if (BilinearTexels(side, x, 100, 4, &x0, &x1, &fx) && BilinearTexels(side, y, 100, 4, &y0, &y1, &fy))
                    share = filter ? (x0 >= 16 ? 1 - fx : 0) + (x1 >= 16 ? fx : 0) : (x - 100) / 4 >= 16 ? 1 : 0;
                const double shown = filter ? share * share : share;
                const uint32_t got = screen[(size_t)y * 640 + x];
                for (int c = 0; c < 3; c++) {
                    const int shift = 16 - 8 * c;
                    const double want = shown * ((colour >> shift) & 0xFF) + (1 - share) * ((kGraphBackground >> shift) & 0xFF);
                    if (abs((int)((got >> shift) & 0xFF) - (int)lround(want)) > 2 && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << ((got >> shift) & 0xFF)
                                      << " != " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace

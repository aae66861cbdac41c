// Graphs across the device's life: pictures come back after a rebuild, both
// texture pools and mipmapped pictures hold the right pixels, and graphs
// freed in any order leave nothing behind.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/memory.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/test_hooks.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

using namespace quill;

namespace {

uint32_t Stripes(int x, int y) { return (x / 4 + y / 4) % 2 ? 0x3080F0 : 0xF0E020; }
uint32_t AlphaRamp(int x, int) { return (uint32_t)(x * 4) * 0x010101u; }

class GraphRestore : public BackScreenTest {
  protected:
    void TearDown() override {
        BackScreenTest::TearDown();
        ResetGraphCreateParams();
    }
};

// Every kind of source: a file (twice, and a rectangle of it), a picture in
// memory with an alpha picture, and raster images.
struct Scene {
    int file, sameFile, derived, memory, raster;
};

Scene LoadScene() {
    WriteFileBytes("picture.bmp", MakeBmp24(128, 96, Pattern));
    Scene s;
    s.file = LoadGraphFromFile("picture.bmp", 0);
    s.sameFile = LoadGraphFromFile("picture.bmp", 1);
    s.derived = DeriveGraph(20, 10, 50, 40, s.file);
    std::string bytes = MakeBmp24(64, 64, Stripes), alpha = MakeBmp24(64, 64, AlphaRamp);
    s.memory = CreateGraphFromMemory(bytes.data(), (int)bytes.size(), alpha.data(), (int)alpha.size());
    RasterImage image;
    CreateXrgb8Image(32, 32, &image);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) SetRasterPixel(&image, x, y, x * 8, y * 8, 99, 255);
    s.raster = CreateGraphFromRaster(&image, nullptr, 0);
    ReleaseRasterImage(&image);
    return s;
}

void DrawScene(const Scene &s) {
    ClearScreen(nullptr);
    PaintGraph(0, 0, s.file, 0);
    PaintGraph(150, 0, s.sameFile, 0);
    PaintGraph(300, 0, s.derived, 0);
    PaintGraph(0, 200, s.memory, 1);
    PaintGraph(100, 200, s.raster, 0);
}

// The scene's pixels, worked out from the pictures' formulas.
uint32_t SceneOracle(int x, int y) {
    if (y < 96 && x < 128) return Pattern(x, y);
    if (y < 96 && x >= 150 && x < 278) return Pattern(x - 150, y);
    if (y < 40 && x >= 300 && x < 350) return Pattern(x - 300 + 20, y + 10);
    if (y >= 200 && y < 264 && x < 64) {
        // Alpha from the alpha picture's red channel, blended over black.
        uint32_t c = Stripes(x, y - 200), a = AlphaRamp(x, 0) & 0xFF;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) out |= (((c >> shift) & 0xFF) * a / 255) << shift;
        return out;
    }
    if (y >= 200 && y < 232 && x >= 100 && x < 132) return (uint32_t)(x - 100) * 8 << 16 | (uint32_t)(y - 200) * 8 << 8 | 99;
    return 0;
}

// Equal but for rounding (blending may round either way).
bool Close(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > 1) return false;
    return true;
}

int CountOff(const std::vector<uint32_t> &screen) {
    int off = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++) {
            uint32_t got = screen[(size_t)y * 640 + x], want = SceneOracle(x, y);
            if (!Close(got, want) && off++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " != " << want;
        }
    return off;
}

TEST_F(GraphRestore, EveryGraphDrawsTheSamePixelsAfterARebuild) {
    Scene s = LoadScene();
    for (int g : {s.file, s.sameFile, s.derived, s.memory, s.raster}) ASSERT_NE(g, -1);
    DrawScene(s);
    std::vector<uint32_t> before = ReadBackScreen();
    EXPECT_EQ(CountOff(before), 0);

    long decodes = gGraphDecodeCount;
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    // The two graphs of one file share one decode; the memory picture is decoded once.
    EXPECT_EQ(gGraphDecodeCount - decodes, 2);
    DrawScene(s);
    EXPECT_TRUE(ReadBackScreen() == before);

    std::vector<LogLine> log = ReadLog();
    int start = FindLogLine(log, "グラフィックを復帰します");
    EXPECT_NE(start, -1);
    EXPECT_NE(FindLogLine(log, "グラフィックの復帰が完了しました", start), -1);
}

TEST_F(GraphRestore, AFileThatIsGoneIsSkippedAndLogged) {
    Scene s = LoadScene();
    char full[MAX_PATH];
    GetFullPathNameA("picture.bmp", sizeof full, full, nullptr);
    ASSERT_TRUE(DeleteFileA("picture.bmp"));
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    std::vector<LogLine> log = ReadLog();
    EXPECT_NE(FindLogLine(log, std::string("ファイル:") + full + " がロードできませんでした"), -1);
    // The other pictures still come back.
    DrawScene(s);
    std::vector<uint32_t> screen = ReadBackScreen();
    EXPECT_TRUE(Close(screen[210 * 640 + 40], SceneOracle(40, 210)));
    EXPECT_EQ(screen[210 * 640 + 110], SceneOracle(110, 210));
}

// Mipmapped graphs that share one picture: whatever rectangles of it are
// left, each comes back whole, and no graph's reload wipes another's part.
TEST_F(GraphRestore, SharedMipmappedPicturesComeBackWholeInEveryRectangle) {
    struct Shown {
        int graph, pictureX, pictureY, width, height; // the part of the 128 x 96 picture a graph shows
    };
    struct Case {
        const char *what;
        std::vector<Shown> (*make)(int picture);
    } cases[] = {
        {"the picture and a rectangle of it",
         [](int picture) -> std::vector<Shown> {
             return {{picture, 0, 0, 128, 96}, {DeriveGraph(20, 10, 50, 40, picture), 20, 10, 50, 40}};
         }},
        {"two rectangles of a freed picture",
         [](int picture) -> std::vector<Shown> {
             std::vector<Shown> parts = {{DeriveGraph(0, 0, 64, 96, picture), 0, 0, 64, 96},
                                         {DeriveGraph(64, 20, 64, 76, picture), 64, 20, 64, 76}};
             FreeGraph(picture);
             return parts;
         }},
    };
    ASSERT_EQ(SetGraphMipLevels(-1), 0);
    WriteFileBytes("picture.bmp", MakeBmp24(128, 96, Pattern));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int picture = LoadGraphFromFile("picture.bmp", 0);
        ASSERT_NE(picture, -1);
        std::vector<Shown> parts = c.make(picture);
        for (const Shown &p : parts) ASSERT_NE(p.graph, -1);
        ASSERT_EQ(RebuildGraphicsDevice(), 0);
        ClearScreen(nullptr);
        for (size_t i = 0; i < parts.size(); i++) ASSERT_EQ(PaintGraph((int)i * 150, 0, parts[i].graph, 0), 0);
        std::vector<uint32_t> screen = ReadBackScreen();
        int wrong = 0;
        for (size_t i = 0; i < parts.size(); i++)
            for (int y = 0; y < parts[i].height; y++)
                for (int x = 0; x < parts[i].width; x++) {
                    uint32_t got = screen[(size_t)y * 640 + i * 150 + x];
                    uint32_t want = Pattern(parts[i].pictureX + x, parts[i].pictureY + y);
                    if (got != want && wrong++ < 5)
                        ADD_FAILURE() << "graph " << i << " (" << x << ", " << y << ") " << std::hex << got
                                      << " != " << want;
                }
        EXPECT_EQ(wrong, 0);
        for (const Shown &p : parts) FreeGraph(p.graph);
    }
}

// Two graphs of the same picture in memory with alpha pictures of one size
// but different contents: after a rebuild each has its own alpha again. A
// third graph equal to the second in every byte shares its decode.
TEST_F(GraphRestore, PicturesInMemoryKeepTheirOwnAlphaThroughARebuild) {
    const std::string bytes = MakeBmp24(64, 64, Stripes);
    const std::string opaque = MakeBmp24(64, 64, [](int, int) { return 0xFFFFFFu; });
    const std::string ramp = MakeBmp24(64, 64, AlphaRamp);
    const int first = CreateGraphFromMemory(bytes.data(), (int)bytes.size(), opaque.data(), (int)opaque.size());
    const int second = CreateGraphFromMemory(bytes.data(), (int)bytes.size(), ramp.data(), (int)ramp.size());
    const int third = CreateGraphFromMemory(bytes.data(), (int)bytes.size(), ramp.data(), (int)ramp.size());
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    ASSERT_NE(third, -1);
    const long decodes = gGraphDecodeCount;
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    EXPECT_EQ(gGraphDecodeCount - decodes, 2);
    ClearScreen(nullptr);
    PaintGraph(0, 0, first, 1);
    PaintGraph(100, 0, second, 1);
    PaintGraph(200, 0, third, 1);
    std::vector<uint32_t> screen = ReadBackScreen();
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // The first is opaque; the others are blended over black by the ramp.
            uint32_t c = Stripes(x, y), a = AlphaRamp(x, 0) & 0xFF, blended = 0;
            for (int shift = 0; shift < 24; shift += 8) blended |= (((c >> shift) & 0xFF) * a / 255) << shift;
            for (int graph = 0; graph < 3; graph++) {
                const uint32_t got = screen[(size_t)y * 640 + graph * 100 + x], want = graph ? blended : c;
                if (!Close(got, want) && wrong++ < 5)
                    ADD_FAILURE() << "graph " << graph << " (" << x << ", " << y << ") " << std::hex << got << " != "
                                  << want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// Both ways into a texture (written in place in the managed pool, or through a
// system-memory texture into the default pool), with one level and with a
// full chain of mipmaps.
struct PoolCase {
    const char *what;
    int plainDevice; // 1: no Ex device, so the managed pool exists
    int mipLevels;
};

class GraphPools : public ::testing::TestWithParam<PoolCase> {};

TEST_P(GraphPools, PicturesArriveWholeInEveryPool) {
    const PoolCase &c = GetParam();
    SetPlainDeviceForTest(c.plainDevice);
    ChangeWindowMode(1);
    ASSERT_EQ(LibraryStartup(), 0);
    ASSERT_EQ(gGraphics.deviceEx == nullptr, c.plainDevice == 1);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    ClearScreen(nullptr);
    SetGraphMipLevels(c.mipLevels);
    WriteFileBytes("picture.bmp", MakeBmp24(256, 128, Pattern));
    int g = LoadGraphFromFile("picture.bmp", 0);
    ASSERT_NE(g, -1);
    GraphImage *image = GraphOf(g)->image;
    EXPECT_EQ(image->textures.mipLevels, c.mipLevels == -1 ? 9 : 1);
    D3DSURFACE_DESC desc;
    image->textures.tiles[0].texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, c.plainDevice ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT);
    PaintGraph(0, 0, g, 1);
    RasterImage shot;
    ASSERT_EQ(OpenDrawTargetPixels(nullptr, &shot, QUILL_BACK_SCREEN, 1, 0), 0);
    int wrong = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++)
            wrong += (reinterpret_cast<uint32_t *>(shot.pixels + y * shot.pitch)[x] & 0xFFFFFF) != Pattern(x, y);
    CloseDrawTargetPixels();
    EXPECT_EQ(wrong, 0);
    if (c.plainDevice && c.mipLevels == -1) {
        // Level 1 is the 2 x 2 average of level 0, worked out from the pattern.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(image->textures.tiles[0].texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int off = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++) {
                uint32_t got = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch)[x];
                uint32_t want = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t sum = 0;
                    for (int j = 0; j < 4; j++) sum += (Pattern(2 * x + (j & 1), 2 * y + (j >> 1)) >> shift) & 0xFF;
                    want |= (sum / 4) << shift;
                }
                off += (got & 0xFFFFFF) != want;
            }
        image->textures.tiles[0].texture->UnlockRect(1);
        EXPECT_EQ(off, 0);
    }
    LibraryShutdown();
    SetPlainDeviceForTest(0);
    ResetGraphCreateParams();
}

INSTANTIATE_TEST_SUITE_P(, GraphPools,
                         ::testing::Values(PoolCase{"DefaultPool", 0, 0}, PoolCase{"DefaultPoolMipmapped", 0, -1},
                                           PoolCase{"ManagedPool", 1, 0}, PoolCase{"ManagedPoolMipmapped", 1, -1}),
                         [](const ::testing::TestParamInfo<PoolCase> &info) { return std::string(info.param.what); });

// Graphs of every kind freed in different orders, then shut-down: every
// texture went back to the device (its last reference is the test's) and no
// tracked block is left.
int FreeInOrder(const int order[5]) {
    LoadLibraryA("d3d9.dll");
    ChangeWindowMode(1);
    SetWindowCaption("QuillGraphRelease");
    if (LibraryStartup() != 0) return 100;
    IDirect3DDevice9 *device = gGraphics.device;
    device->AddRef();
    Scene s = LoadScene();
    SetDrawableGraphs(1, 1);
    int canvas = MakeGraph(64, 64, 0);
    SetDrawableGraphs(0, 0);
    SetGraphMaxTextureSize(256);
    WriteFileBytes("wide.bmp", MakeBmp24(700, 20, Pattern));
    int tiled = LoadGraphFromFile("wide.bmp", 0);
    SetGraphMaxTextureSize(0);
    const int graphs[7] = {s.file, s.sameFile, s.derived, s.memory, s.raster, canvas, tiled};
    for (int g : graphs)
        if (g == -1) return 101;
    SelectDrawTarget(canvas);
    PaintGraph(0, 0, s.derived, 0);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    for (int g : graphs) PaintGraph(0, 0, g, 1);
    for (int i = 0; i < 5; i++)
        if (FreeGraph(graphs[order[i]]) != 0) return 102;
    // The rest goes with the shut-down.
    LibraryShutdown();
    if (device->Release() != 0) return 103;
    return TrackedBlockCount();
}

QUILL_CHILD_SCENARIO(free_source_first) {
    const int order[5] = {0, 1, 3, 4, 2};
    return FreeInOrder(order);
}
QUILL_CHILD_SCENARIO(free_derived_last) {
    const int order[5] = {6, 5, 2, 1, 0};
    return FreeInOrder(order);
}

TEST(GraphRelease, NothingIsLeftWhateverTheOrder) {
    for (const char *scenario : {"free_source_first", "free_derived_last"}) {
        SCOPED_TRACE(scenario);
        ChildResult r = RunChild(scenario, scenario);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0u) << "100+: a step failed; below 100: live tracked blocks";
    }
}

} // namespace

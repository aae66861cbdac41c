// The device closed and opened again as a lost device, a desktop change or a
// full-screen deactivation does it: what the program set up and drew before
// must look the same afterwards.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "file/file_layer.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/test_hooks.h"
#include "quill.h"
#include "window/window.h"

using namespace quill;

namespace {

typedef std::vector<uint32_t> Pixels;

class Rebuild : public BackScreenTest {
  protected:
    void TearDown() override {
        SetGraphicsRestoreRoutine(nullptr);
        BackScreenTest::TearDown();
    }

    // Shapes under the settings in effect: a blended fill over the whole
    // screen (cut by the region), outlines, a circle and pixels.
    void DrawScene() {
        PaintBox(0, 0, 640, 480, MakeColorCode(255, 255, 255), 1);
        PaintCircle(120, 110, 50, MakeColorCode(255, 0, 0), 1);
        PaintOval(200, 100, 30, 12, MakeColorCode(0, 255, 0), 0);
        PaintBox(40, 40, 90, 70, MakeColorCode(0, 0, 255), 0);
        for (int i = 0; i < 20; i++) PaintPixel(250 + i, 150, MakeColorCode(255, 255, 0));
    }

    int DeviceOpenings() {
        const std::string opening = "IDirect3DDevice9Ex オブジェクトを取得します";
        int n = 0;
        for (const LogLine &l : ReadLog()) n += l.text.compare(0, opening.size(), opening) == 0;
        return n;
    }
};

// Render, sampler and stage states: what the device holds must be what the
// cache believes it holds, or the next draw skips a state it needs.
void ExpectCacheMatchesDevice() {
    IDirect3DDevice9 *d = gGraphics.device;
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_ZENABLE, gCache.zEnable},           {D3DRS_SHADEMODE, gCache.shadeMode},
        {D3DRS_CULLMODE, gCache.cullMode},         {D3DRS_ALPHATESTENABLE, gCache.alphaTest},
        {D3DRS_ALPHAREF, gCache.alphaRef},         {D3DRS_ALPHAFUNC, gCache.alphaFunc},
        {D3DRS_ALPHABLENDENABLE, gCache.alphaBlend}, {D3DRS_SRCBLEND, gCache.srcBlend},
        {D3DRS_DESTBLEND, gCache.destBlend},       {D3DRS_BLENDOP, gCache.blendOp},
        {D3DRS_TEXTUREFACTOR, gCache.textureFactor}, {D3DRS_LIGHTING, gCache.lighting},
    };
    for (auto &s : states) {
        if (s.second == 0xFFFFFFFF) continue; // never set: the device keeps its default
        DWORD value = 0;
        d->GetRenderState(s.first, &value);
        EXPECT_EQ(value, s.second) << "render state " << s.first;
    }
    DWORD value = 0;
    d->GetRenderState(D3DRS_DITHERENABLE, &value);
    EXPECT_EQ(value, (DWORD)FALSE);
    const D3DSAMPLERSTATETYPE samplers[6] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW,
                                             D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    for (int i = 0; i < 6; i++) {
        d->GetSamplerState(0, samplers[i], &value);
        EXPECT_EQ(value, gCache.sampler[0][i]) << "sampler state " << samplers[i];
    }
    const D3DTEXTURESTAGESTATETYPE stages[8] = {D3DTSS_TEXCOORDINDEX, D3DTSS_RESULTARG, D3DTSS_ALPHAARG1,
                                                D3DTSS_ALPHAARG2,     D3DTSS_ALPHAOP,   D3DTSS_COLORARG1,
                                                D3DTSS_COLORARG2,     D3DTSS_COLOROP};
    for (int i = 0; i < 8; i++) {
        if (gCache.stage[0][i] == 0xFFFFFFFF) continue;
        d->GetTextureStageState(0, stages[i], &value);
        EXPECT_EQ(value, gCache.stage[0][i]) << "stage state " << stages[i];
    }
    D3DVIEWPORT9 viewport;
    d->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, gCache.viewport.X);
    EXPECT_EQ(viewport.Y, gCache.viewport.Y);
    EXPECT_EQ(viewport.Width, gCache.viewport.Width);
    EXPECT_EQ(viewport.Height, gCache.viewport.Height);
    RECT scissor;
    d->GetScissorRect(&scissor);
    EXPECT_TRUE(EqualRect(&scissor, &gCache.scissor));
    IDirect3DSurface9 *target = nullptr;
    d->GetRenderTarget(0, &target);
    // The screens are drawn on their own render target, not on the swap chain's back buffer.
    EXPECT_EQ(target, gGraphics.subBackBuffer);
    if (target) target->Release();
}

TEST_F(Rebuild, DrawingAfterwardsGivesTheSamePixels) {
    SetDrawRegion(300, 200, 20, 30); // corners in either order
    SetBlendKind(1, 128);
    SetBrightness(200, 255, 100);
    ClearScreen(nullptr);
    DrawScene();
    Pixels before = ReadBackScreen();
    ASSERT_NE(before[100 * 640 + 100], 0u);
    ASSERT_EQ(before[10 * 640 + 10], 0u) << "the region did not cut the fill";

    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    int buffer = CreateIndexBufferHandle(2, 6, indices);
    ASSERT_NE(buffer, -1);
    int openings = DeviceOpenings();

    ClearScreen(nullptr);
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    EXPECT_EQ(DeviceOpenings(), openings + 1);
    EXPECT_EQ(IsHardwareMode(), 1);
    EXPECT_EQ(CurrentDrawTarget(), QUILL_BACK_SCREEN);
    EXPECT_EQ(gTarget.left, 20);
    EXPECT_EQ(gTarget.top, 30);
    EXPECT_EQ(gTarget.right, 300);
    EXPECT_EQ(gTarget.bottom, 200);
    ExpectCacheMatchesDevice();
    BufferRecord *record = reinterpret_cast<BufferRecord *>(LookupHandle(&gIndexBufferTable, buffer));
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->buffer, nullptr) << "the index buffer was not made again";

    // The screen was cleared by the rebuild, and the same draws give the same picture.
    EXPECT_EQ(ReadBackScreen(), Pixels(640 * 480, 0));
    DrawScene();
    EXPECT_EQ(ReadBackScreen(), before);
}

// A restore routine runs once per rebuild, with the built-in file access in
// force; the program's own table is back afterwards.
int gRestoreCalls;
bool gRestoreSawBuiltInTable;
int RecordRestore() {
    gRestoreCalls++;
    gRestoreSawBuiltInTable = CurrentFileAccessTable().findFirst == kArchiveFileAccess.findFirst;
    return 0;
}
intptr_t FindNothing(const char *, DirEntryInfo *) { return -1; }

TEST_F(Rebuild, RunsTheRestoreRoutineWithTheBuiltInFileAccess) {
    FileAccessTable mine = kDiskFileAccess;
    mine.findFirst = FindNothing;
    ASSERT_EQ(SetFileAccessTable(&mine), 0);
    gRestoreCalls = 0;
    gRestoreSawBuiltInTable = false;
    SetGraphicsRestoreRoutine(RecordRestore);
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    EXPECT_EQ(gRestoreCalls, 1);
    EXPECT_TRUE(gRestoreSawBuiltInTable);
    EXPECT_EQ(gFileAccess.findFirst, FindNothing);
    SetFileAccessTable(nullptr);
    SetGraphicsRestoreRoutine(nullptr);
    EXPECT_EQ(HasGraphicsRestoreRoutine(), 1);
}

// A rebuild that cannot bring everything back logs it and reports it; the
// next rebuild that can brings the picture back.
int FailRestore() { return -1; }

TEST_F(Rebuild, WhatCannotBeBroughtBackIsLoggedAndReported) {
    RasterImage picture;
    ASSERT_EQ(CreateXrgb8Image(16, 16, &picture), 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) SetRasterPixel(&picture, x, y, 40 + x * 8, 200 - y * 8, 77, 255);
    const int graph = CreateGraphFromRaster(&picture, nullptr, 0);
    ReleaseRasterImage(&picture);
    ASSERT_NE(graph, -1);
    const struct {
        const char *what;
        int textureFailures;
        GraphicsRestoreRoutine routine;
        const char *line; // besides the rebuild's own line
    } cases[] = {
        {"a graph's texture cannot be made again", 1, nullptr, "テクスチャの作成に失敗しました"},
        {"the restore routine fails", 0, FailRestore, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetGraphicsRestoreRoutine(c.routine);
        FailGraphTexturesForTest(c.textureFailures);
        const int before = (int)ReadLog().size();
        EXPECT_EQ(RebuildGraphicsDevice(), -1);
        FailGraphTexturesForTest(0);
        std::vector<LogLine> log = ReadLog();
        if (c.line) {
            EXPECT_NE(FindLogLine(log, c.line, before), -1) << c.line;
        }
        EXPECT_NE(FindLogLine(log, "グラフィックスデバイスの復帰で元に戻せなかったものがあります", before), -1);
    }
    SetGraphicsRestoreRoutine(nullptr);
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    ClearScreen(nullptr);
    ASSERT_EQ(PaintGraph(100, 100, graph, 0), 0);
    Pixels screen = ReadBackScreen();
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint32_t want = (uint32_t)(40 + x * 8) << 16 | (uint32_t)(200 - y * 8) << 8 | 77;
            wrong += screen[(size_t)(100 + y) * 640 + 100 + x] != want;
        }
    EXPECT_EQ(wrong, 0) << "the picture did not come back";
}

TEST_F(Rebuild, ReleasedForDeactivationComesBackOnActivation) {
    SetDrawRegion(10, 10, 100, 100);
    ASSERT_EQ(ReleaseGraphicsForDeactivation(), 0);
    EXPECT_EQ(gGraphics.device, nullptr);
    // Nothing can be drawn meanwhile, and nothing breaks.
    EXPECT_EQ(PaintBox(0, 0, 50, 50, MakeColorCode(255, 0, 0), 1), -1);
    EXPECT_EQ(ClearScreen(nullptr), 0);
    ASSERT_EQ(RestoreGraphicsOnActivation(), 0);
    EXPECT_EQ(IsHardwareMode(), 1);
    EXPECT_EQ(CurrentDrawTarget(), QUILL_BACK_SCREEN);
    ExpectCacheMatchesDevice();
    PaintBox(0, 0, 640, 480, MakeColorCode(255, 0, 0), 1);
    Pixels pixels = ReadBackScreen();
    EXPECT_EQ(pixels[50 * 640 + 50], 0xFF0000u);
    EXPECT_EQ(pixels[150 * 640 + 150], 0u);
    // A device that is neither released nor lost is left alone.
    int openings = DeviceOpenings();
    EXPECT_EQ(RestoreGraphicsOnActivation(), 0);
    EXPECT_EQ(DeviceOpenings(), openings);
}

} // namespace

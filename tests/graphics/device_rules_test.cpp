// The device rules fed with answers of devices other than the test machine's:
// surface-format choice, capability derivation, present parameters, the lock
// test and depth buffer sizes, and the refresh-period measurement.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/log.h"
#include "frame/system_dll.h"
#include "graphics/device.h"
#include "graphics/device_caps.h"
#include "graphics/present_params.h"
#include "graphics/surface_format.h"

using namespace quill;

namespace {

// The log file of this process, started without the rest of the library.
class DeviceRules : public ::testing::Test {
protected:
    // Each test reads the log back with ReadLog and searches it, so the log is started before any
    // rule under test can write to it.
    void SetUp() override {
        StartLogHere();
    }
};

// A device that refuses the listed formats (per use) and accepts the rest.
struct FakeDevice {
    // Each set is looked up only for its own use, and an empty set accepts every format, so a
    // default-constructed FakeDevice accepts everything.
    std::set<D3DFORMAT> refusedTextures, refusedTargets, refusedDepths;
};

// Fits the checker callback that ChooseSurfaceFormats takes: the context is the FakeDevice passed
// alongside it, and the answer is 1 for accepted and 0 for refused. Any use other than texture or
// render target falls through to refusedDepths.
int FakeCheck(void *context, FormatUse use, D3DFORMAT format) {
    const FakeDevice *d = static_cast<const FakeDevice *>(context);
    const std::set<D3DFORMAT> &refused =
        use == FORMAT_USE_TEXTURE ? d->refusedTextures : use == FORMAT_USE_RENDER_TARGET ? d->refusedTargets : d->refusedDepths;
    // Example: with refusedDepths holding D16, a depth check of D16 gives 0 and one of D24X8 gives
    // 1, which is why the second case expects FORMAT_DEPTH to hold D24X8.
    return refused.count(format) ? 0 : 1;
}

// All five compressed formats, refused as textures in the first case to see what the DXT slots
// fall back to.
const std::set<D3DFORMAT> kDxt = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

struct FormatCase {
    const char *name;
    D3DFORMAT screen;
    FakeDevice device;
    int result;
    // Only the listed slots are checked; the rest of the table may hold anything.
    std::vector<std::pair<int, D3DFORMAT>> slots; // expected slot values
    // Matched in order but not back to back: each line is searched from just after the previous
    // match, so other lines may come between.
    std::vector<std::string> lines;               // expected log lines, in order
};

TEST_F(DeviceRules, SurfaceFormatChoice) {
    const FormatCase cases[] = {
        {"no compression: the DXT slots hold the alpha formats",
         D3DFMT_X8R8G8B8,
         {kDxt, {}, {}},
         0,
         {{FORMAT_DXT1, D3DFMT_A1R5G5B5}, {FORMAT_DXT1 + 1, D3DFMT_A8R8G8B8}, {FORMAT_DXT1 + 4, D3DFMT_A8R8G8B8}},
         {"ＤＸＴ１テクスチャフォーマットは使えません", "ＤＸＴ２テクスチャフォーマットは使えません",
          "ＤＸＴ３テクスチャフォーマットは使えません", "ＤＸＴ４テクスチャフォーマットは使えません",
          "ＤＸＴ５テクスチャフォーマットは使えません"}},
        {"no R5G6B5 textures, no 8-bit alpha: the 5-5-5 and 4-4-4-4 formats",
         D3DFMT_X8R8G8B8,
         {{D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}, {}, {D3DFMT_D16}},
         0,
         {{FORMAT_TEXTURE_16, D3DFMT_X1R5G5B5}, {FORMAT_ALPHA_32, D3DFMT_A4R4G4B4}, {FORMAT_DEPTH, D3DFMT_D24X8},
          {FORMAT_ALPHA_TEST_32, D3DFMT_A1R5G5B5}},
         {"Ｚバッファのフォーマットは D3DFMT_D24X8 です", "16bit カラーフォーマットは D3DFMT_X1R5G5B5 です",
          "アルファ付き 32bit カラーフォーマットは D3DFMT_A4R4G4B4 です"}},
        {"no X8R8G8B8 texture: the 32-bit slot borrows the 16-bit one",
         D3DFMT_R5G6B5,
         {{D3DFMT_X8R8G8B8}, {}, {}},
         0,
         {{FORMAT_TEXTURE_32, D3DFMT_R5G6B5}, {FORMAT_TARGET_16, D3DFMT_R5G6B5}, {FORMAT_TARGET_SCREEN, D3DFMT_R5G6B5},
          {FORMAT_ALPHA_TEST_SCREEN, D3DFMT_A1R5G5B5}},
         {"16bit カラーフォーマットは D3DFMT_R5G6B5 です", "32bit カラーフォーマットは D3DFMT_R5G6B5 です",
          "描画用 16bit カラーフォーマットは D3DFMT_R5G6B5 です"}},
        {"a 32-bit screen tries X1R5G5B5 first for 16-bit targets and names it R5G5B5",
         D3DFMT_X8R8G8B8,
         {{}, {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, {}},
         0,
         {{FORMAT_TARGET_16, D3DFMT_X1R5G5B5}, {FORMAT_TARGET_ABGR_F16, D3DFMT_UNKNOWN},
          {FORMAT_TARGET_ABGR_F32, D3DFMT_UNKNOWN}, {FORMAT_TARGET_SCREEN, D3DFMT_X8R8G8B8},
          {FORMAT_ALPHA_TEST_SCREEN, D3DFMT_A8R8G8B8}},
         {"描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
          "使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした",
          "使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした"}},
        {"no depth format ends device creation",
         D3DFMT_X8R8G8B8,
         {{}, {}, {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}},
         -1,
         {},
         {"使用できる Zバッファフォーマットが見つかりませんでした"}},
        {"no alpha texture ends device creation",
         D3DFMT_X8R8G8B8,
         {{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, {}, {}},
         -1,
         {},
         {"16bit カラーフォーマットは D3DFMT_R5G6B5 です", "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"}},
    };
    for (const FormatCase &c : cases) {
        LogStart();
        SurfaceFormatTable table;
        // A non-const copy, because c is const and the callback's context parameter is a plain
        // void pointer.
        FakeDevice device = c.device;
        EXPECT_EQ(ChooseSurfaceFormats(c.screen, FakeCheck, &device, &table), c.result) << c.name;
        for (const auto &slot : c.slots)
            EXPECT_EQ(table.slots[slot.first], slot.second) << c.name << " slot " << slot.first;
        std::vector<LogLine> lines = ReadLog();
        // at moves past each match; a missing line leaves it where it was, so the later lines are
        // still searched and each missing one is reported on its own.
        int at = 0;
        for (const std::string &line : c.lines) {
            int found = FindLogLine(lines, line, at);
            EXPECT_GE(found, 0) << c.name << ": " << line;
            if (found >= 0) at = found + 1;
        }
    }
}

TEST_F(DeviceRules, SlotsAreLoggedInTheirOrder) {
    SurfaceFormatTable table;
    FakeDevice device;
    ASSERT_EQ(ChooseSurfaceFormats(D3DFMT_X8R8G8B8, FakeCheck, &device, &table), 0);
    std::vector<LogLine> lines;
    // Empty lines are dropped so that the indices below count only the format lines.
    for (const LogLine &l : ReadLog())
        if (!l.text.empty()) lines.push_back(l);
    // Depth first, then textures 0-5, DXT 1-5, render targets 11-24: 26 lines.
    ASSERT_EQ(lines.size(), 26u) << lines[0].text;
    EXPECT_EQ(lines[0].text, "Ｚバッファのフォーマットは D3DFMT_D16 です");
    EXPECT_EQ(lines[1].text, "16bit カラーフォーマットは D3DFMT_R5G6B5 です");
    // With depth at 0 and textures at 1 to 6, DXT1 lands at 7 and DXT2 at 8.
    EXPECT_EQ(lines[8].text, "ＤＸＴ２テクスチャフォーマットは Q_D3DFMT_DXT2 です");
    // With every format accepted on a 32-bit screen, the first render-target line (index 12, after
    // DXT5 at 11) reports X1R5G5B5 under the name R5G5B5, as in the fourth case above.
    EXPECT_EQ(lines[12].text, "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です");
    EXPECT_EQ(lines[25].text, "描画用２チャンネル不動少数点32ビット型カラーフォーマットは D3DFMT_G32R32F です");
}

TEST_F(DeviceRules, CapabilityDerivation) {
    struct CapsCase {
        const char *name;
        DWORD maxWidth, maxHeight, rts, vs, ps, misc, textureCaps;
        // The fields after textureCaps are expected results: mixed from
        // ChooseMixedVertexProcessing, the rest from DeriveDeviceCapability.
        int mixed, width, height, size, targets, vs2, ps2, temp, subtract, pow2;
    };
    // Shader versions use the Direct3D encoding, 0xFFFE for vertex and 0xFFFF for pixel in the
    // high word, major and minor in the low bytes. In the second case 20 simultaneous targets are
    // expected to come out as 16, and the two misc caps and POW2 each switch on their own flag.
    const CapsCase cases[] = {
        {"a maximum size of 0 is taken as 256", 0, 0, 1, 0xFFFE0300, 0xFFFF0300, 0, 0, 1, 256, 256, 256, 1, 1, 1, 0, 0, 0},
        {"the square size is the smaller side", 4096, 2048, 20, 0xFFFE0200, 0xFFFF0200,
         D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP, D3DPTEXTURECAPS_POW2, 1, 4096, 2048, 2048, 16, 1, 1, 1, 1, 1},
        {"shader versions below 2.0: software vertex processing", 2048, 2048, 1, 0xFFFE0101, 0xFFFF0104, 0, 0, 0, 2048,
         2048, 2048, 1, 0, 0, 0, 0, 0},
        {"vertex shader 2.0 without pixel shader 2.0", 2048, 2048, 1, 0xFFFE0200, 0xFFFF0104, 0, 0, 0, 2048, 2048, 2048,
         1, 0, 0, 0, 0, 0},
    };
    for (const CapsCase &c : cases) {
        D3DCAPS9 caps = {};
        caps.MaxTextureWidth = c.maxWidth;
        caps.MaxTextureHeight = c.maxHeight;
        caps.NumSimultaneousRTs = c.rts;
        caps.VertexShaderVersion = c.vs;
        caps.PixelShaderVersion = c.ps;
        caps.PrimitiveMiscCaps = c.misc;
        caps.TextureCaps = c.textureCaps;
        // The choice is fed into DeriveDeviceCapability as the device would be created with it; in
        // these cases it is 1 only when both shader versions reach 2.0.
        int mixed = ChooseMixedVertexProcessing(caps);
        EXPECT_EQ(mixed, c.mixed) << c.name;
        DeviceCapability d;
        DeriveDeviceCapability(caps, mixed, &d);
        EXPECT_EQ(d.maxTextureWidth, c.width) << c.name;
        EXPECT_EQ(d.maxTextureHeight, c.height) << c.name;
        EXPECT_EQ(d.maxTextureSize, c.size) << c.name;
        EXPECT_EQ(d.simultaneousTargets, c.targets) << c.name;
        EXPECT_EQ(d.vertexShader2, c.vs2) << c.name;
        EXPECT_EQ(d.pixelShader2, c.ps2) << c.name;
        EXPECT_EQ(d.tempRegister, c.temp) << c.name;
        EXPECT_EQ(d.nativeSubtract, c.subtract) << c.name;
        EXPECT_EQ(d.pow2Required, c.pow2) << c.name;
    }
}

TEST_F(DeviceRules, CapabilityLinesOfAnOldDevice) {
    D3DCAPS9 caps = {};
    // A width of 0 becomes 256 while the height keeps 1024, so each side is defaulted on its own.
    caps.MaxTextureWidth = 0;
    caps.MaxTextureHeight = 1024;
    caps.NumSimultaneousRTs = 1;
    caps.VertexShaderVersion = 0xFFFE0300; // software vertex processing emulates 3.0
    caps.PixelShaderVersion = 0xFFFF0104;
    DeviceCapability d;
    DeriveDeviceCapability(caps, 0, &d);
    // The hardware vertex shader version is passed separately (1.1, logged as 101), while the
    // caps' 3.0 is logged as the emulated version 300.
    LogDeviceCapability(d, caps, 0, 0xFFFE0101);
    std::vector<LogLine> lines = ReadLog();
    const char *expected[] = {
        "同時にレンダリングできるバッファの数:1", "最大テクスチャサイズ　幅:256 高さ:1024",
        "テクスチャステージテンポラリレジスタ：使用不可", "減算合成のハードウェア対応：エミュレート",
        "ハードウェア頂点シェーダーバージョンコード：101", "エミュレーション頂点シェーダーバージョンコード：300",
        "ピクセルシェーダーバージョンコード：104",
    };
    ASSERT_GE(lines.size(), 7u);
    // The capability lines are compared by position, so they must be the first lines in the log.
    for (int i = 0; i < 7; i++) EXPECT_EQ(lines[i].text, expected[i]);
}

TEST_F(DeviceRules, PresentParameters) {
    struct PresentCase {
        const char *name;
        int windowMode, depth, vsync;
        D3DFORMAT desktop;
        UINT r565Modes;
        int result;
        D3DFORMAT format;
        // Expected results; finalDepth is the depth after the desktop or the request has been
        // applied.
        int windowed, finalDepth, useDisplayMode;
    };
    const PresentCase cases[] = {
        {"16 bits in a window on a 32-bit desktop become 32", 1, 16, 1, D3DFMT_X8R8G8B8, 10, 0, D3DFMT_X8R8G8B8, 1, 32, 0},
        {"32 bits in a window on a 16-bit desktop become 16", 1, 32, 1, D3DFMT_R5G6B5, 10, 0, D3DFMT_R5G6B5, 1, 16, 0},
        {"16-bit full screen on a display with R5G6B5 modes", 0, 16, 1, D3DFMT_X8R8G8B8, 10, 0, D3DFMT_R5G6B5, 0, 16, 1},
        {"16-bit full screen on a display without R5G6B5 modes", 0, 16, 0, D3DFMT_X8R8G8B8, 0, 0, D3DFMT_X1R5G5B5, 0, 16, 1},
        {"32-bit full screen", 0, 32, 1, D3DFMT_R5G6B5, 0, 0, D3DFMT_X8R8G8B8, 0, 32, 1},
        {"24-bit full screen is refused", 0, 24, 1, D3DFMT_X8R8G8B8, 0, -1, D3DFMT_UNKNOWN, 0, 0, 0},
    };
    for (const PresentCase &c : cases) {
        LogStart();
        PresentRequest r = {};
        r.windowMode = c.windowMode;
        r.width = 800;
        r.height = 600;
        r.depth = c.depth;
        r.refreshRate = 75;
        r.vsyncWait = c.vsync;
        r.desktopFormat = c.desktop;
        r.r5g6b5ModeCount = c.r565Modes;
        PresentChoice choice;
        ASSERT_EQ(ChoosePresentParameters(r, &choice), c.result) << c.name;
        // A refused depth leaves the choice unchecked; only the log line is expected.
        if (c.result == -1) {
            EXPECT_GE(FindLogLine(ReadLog(), "非対応のバックバッファービット深度が指定されました"), 0) << c.name;
            continue;
        }
        const D3DPRESENT_PARAMETERS &p = choice.params;
        EXPECT_EQ(p.BackBufferFormat, c.format) << c.name;
        EXPECT_EQ((int)p.Windowed, c.windowed) << c.name;
        EXPECT_EQ(choice.depth, c.finalDepth) << c.name;
        EXPECT_EQ(choice.useDisplayMode, c.useDisplayMode) << c.name;
        EXPECT_EQ(p.BackBufferWidth, 800u);
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
        EXPECT_EQ(p.Flags, 0u);
        EXPECT_EQ(p.PresentationInterval, c.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE) << c.name;
        // The refresh rate is passed on only in full screen; windowed present parameters must
        // carry 0.
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.windowed ? 0u : 75u) << c.name;
        if (c.useDisplayMode) {
            // The display mode records its own size, 24, and is filled only in full screen.
            EXPECT_EQ(choice.displayMode.Size, 24u);
            EXPECT_EQ(choice.displayMode.Format, c.format);
            EXPECT_EQ(choice.displayMode.RefreshRate, 75u);
        }
    }
}

TEST_F(DeviceRules, LockTestAndDepthBufferSizes) {
    // The cases fit the largest power of two not above the smaller side, e.g. 640 x 480 gives 256
    // and 3 x 300 gives 2.
    const int lock[][3] = {{100, 100, 64}, {640, 480, 256}, {320, 240, 128}, {1024, 100, 64}, {3, 300, 2}};
    for (const auto &c : lock) EXPECT_EQ(LockTestSize(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
    // The smallest power of two not below n; 640 and 480 give the 1024 x 512 depth buffer the
    // start-up test expects for a 640 x 480 screen.
    const int pow2[][2] = {{640, 1024}, {480, 512}, {512, 512}, {1, 1}, {513, 1024}};
    for (const auto &c : pow2) EXPECT_EQ(PowerOfTwoAtLeast(c[0]), c[1]) << c[0];
}

// A raster status on a clock that advances 1 ms at every reading.
struct FakeRaster {
    // In mode 2 the fake is in the blank for the first `blank` ms of every `period` ms of the fake
    // clock.
    int mode; // 0 never in the blank, 1 always in it, 2 periodic
    int period, blank;
};
DWORD gFakeMs = 0;
// Each reading advances the clock by 1 ms, so time passes inside the measuring loop without any
// real waiting; FakeInVBlank reads the clock without advancing it.
DWORD FakeMilli() { return gFakeMs++; }
int FakeInVBlank(void *context) {
    const FakeRaster *r = static_cast<const FakeRaster *>(context);
    // Modes 0 and 1 return fixed answers, so no change into or out of the blank is ever seen.
    if (r->mode != 2) return r->mode;
    // Example with period 20 and blank 3: readings 1000 to 1002 are in the blank (1000 % 20 is 0),
    // 1003 to 1019 are out, and 1020 is in again, giving 20.
    return (int)(gFakeMs % (DWORD)r->period) < r->blank;
}

TEST_F(DeviceRules, RefreshPeriodMeasurement) {
    const struct {
        FakeRaster raster;
        int expected;
    } cases[] = {{{0, 0, 0}, 16}, {{1, 0, 0}, 16}, {{2, 20, 3}, 20}, {{2, 14, 1}, 14}};
    for (const auto &c : cases) {
        // The clock restarts at 1000 for each case so that the bound below counts only this case's
        // readings.
        gFakeMs = 1000;
        FakeRaster raster = c.raster;
        EXPECT_EQ(MeasureRefreshPeriod(FakeInVBlank, &raster, FakeMilli), c.expected) << "mode " << raster.mode;
        // The unmeasurable displays give up after about 250 ms.
        EXPECT_LT(gFakeMs, 1000u + 600u);
    }
}

} // namespace

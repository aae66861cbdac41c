// Graphics start-up under Wine as a program meets it: the device report in
// "Log.txt", software mode when no device can be made, screen-mode changes, and
// nothing left over after shut-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/test_hooks.h"
#include "graphics/vblank.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

int Start(const char *caption) {
    ChangeWindowMode(1);
    SetWindowCaption(caption);
    SetLogFileEnabled(1);
    return LibraryStartup();
}

bool StartsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Index of the first line at or after `from` that starts with the prefix, or -1.
int FindLinePrefix(const std::vector<LogLine> &lines, const std::string &prefix, int from = 0) {
    for (size_t i = from; i < lines.size(); i++)
        if (StartsWith(lines[i].text, prefix)) return (int)i;
    return -1;
}

int CountLines(const std::vector<LogLine> &lines, const std::string &text) {
    int n = 0;
    for (const LogLine &l : lines) n += l.text == text;
    return n;
}

TEST(DeviceStartup, WritesTheWholeDeviceReportInOrder) {
    ASSERT_EQ(Start("QuillGraphicsReport"), 0);
    EXPECT_EQ(IsHardwareMode(), 1);
    std::vector<LogLine> lines = ReadLog();
    // Every line of the report, each after the one before; lines given as
    // prefixes carry values of the machine (driver names, timings).
    const std::vector<std::string> exact = {
        "DirectDraw オブジェクトの取得を行います....  成功",
        "引き続き初期化処理... 初期化に成功しました",
        "IDirect3D9Ex オブジェクトを取得します.... 成功",
        "IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します",
        "成功",
        "Driver:",
        "画面のフォーマットは D3DFMT_X8R8G8B8 です",
        "Ｚバッファのフォーマットは D3DFMT_D16 です",
        "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "アルファ付き 16bit カラーフォーマットは D3DFMT_A4R4G4B4 です",
        "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "アルファテスト用 16bit カラーフォーマットは D3DFMT_A1R5G5B5 です",
        "アルファテスト用 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
        "ＤＸＴ２テクスチャフォーマットは Q_D3DFMT_DXT2 です",
        "ＤＸＴ３テクスチャフォーマットはD3DFMT_DXT3 です",
        "ＤＸＴ４テクスチャフォーマットはD3DFMT_DXT4 です",
        "ＤＸＴ５テクスチャフォーマットはD3DFMT_DXT5 です",
        "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
        "描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "描画用アルファ付き 32bit カラーフォーマットは ",
        "描画用ABGR整数16ビット型カラーフォーマットは ",
        "描画用ABGR浮動小数点16ビット型カラーフォーマットは ",
        "描画用ABGR浮動小数点32ビット型カラーフォーマットは ",
        "描画用１チャンネル整数8ビット型カラーフォーマットは ",
        "描画用１チャンネル整数16ビット型カラーフォーマットは ",
        "描画用１チャンネル不動少数点16ビット型カラーフォーマットは ",
        "描画用１チャンネル不動少数点32ビット型カラーフォーマットは ",
        "描画用２チャンネル整数8ビット型カラーフォーマットは ",
        "描画用２チャンネル整数16ビット型カラーフォーマットは ",
        "描画用２チャンネル不動少数点16ビット型カラーフォーマットは ",
        "描画用２チャンネル不動少数点32ビット型カラーフォーマットは ",
        "同時にレンダリングできるバッファの数:",
        "最大テクスチャサイズ　幅:16384 高さ:16384",
        "テクスチャステージテンポラリレジスタ：",
        "減算合成のハードウェア対応：",
        "ハードウェア頂点シェーダーバージョンコード：300",
        "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し",
        "ピクセルシェーダーバージョンコード：300",
        "バックバッファロック転送の時間:",
        "バックバッファロック",
        "Ｚバッファを作成します.... 成功",
        "プログラマブルシェーダーを使用します",
        "イメージフィルターの自己診断：同じグラフへの書き込みを使用",
    };
    int at = 0;
    for (const std::string &e : exact) {
        int found = FindLinePrefix(lines, e, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << e;
        at = found + 1;
    }
    int driver = FindLinePrefix(lines, "Driver:");
    EXPECT_NE(lines[driver].text.find("  Description:"), std::string::npos);

    // The verdict follows the two timings written before it.
    int timing = FindLinePrefix(lines, "バックバッファロック転送の時間:");
    int lockTime = -1, copyTime = -1;
    ASSERT_EQ(sscanf(lines[timing].text.c_str() + strlen("バックバッファロック転送の時間:"), "%dnsec", &lockTime), 1);
    size_t second = lines[timing].text.find("一時的な描画可能バッファを使用した転送の時間:");
    ASSERT_NE(second, std::string::npos);
    ASSERT_EQ(sscanf(lines[timing].text.c_str() + second + strlen("一時的な描画可能バッファを使用した転送の時間:"), "%dnsec",
                     &copyTime), 1);
    EXPECT_EQ(lines[timing + 1].text, lockTime < copyTime ? "バックバッファロックを使用します" : "バックバッファロックを使用しません");
    EXPECT_EQ(gGraphics.backBufferLock, lockTime < copyTime ? 1 : 0);

    // A window on the 32-bit desktop: the 16-bit default became 32-bit.
    EXPECT_EQ(gScreen.depth, 32);
    // The depth buffer of a 640 x 480 screen is 1024 x 512.
    D3DSURFACE_DESC desc = {};
    ASSERT_NE(gGraphics.depthSurface, nullptr);
    gGraphics.depthSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_GE(RefreshPeriod(), 1);
    EXPECT_EQ(LibraryShutdown(), 0);
    lines = ReadLog();
    EXPECT_GE(FindLogLine(lines, "Direct3DDevice9 の解放 3", at), 0);
    EXPECT_GE(FindLogLine(lines, "Direct3D9 DLL の解放 4", at), 0);
}

// Start-up and shut-down in a fresh process: every Direct3D and DirectDraw
// object is released to its last reference and no tracked block stays live.
QUILL_CHILD_SCENARIO(release_everything) {
    // The test's own hold on the DLLs keeps the objects' code mapped after the
    // library has let go of them.
    LoadLibraryA("d3d9.dll");
    LoadLibraryA("ddraw.dll");
    if (Start("QuillGraphicsRelease") != 0) return 100;
    if (!gGraphics.device || !gGraphics.direct3d || !gVBlank.factory) return 101;
    // A device of its own needs no DirectDraw object: one is made only for the
    // first vertical-blank wait.
    if (gVBlank.directDraw) return 106;
    IDirect3DDevice9 *device = gGraphics.device;
    IDirect3D9 *d3d = gGraphics.direct3d;
    IClassFactory *factory = gVBlank.factory;
    IDirect3DSurface9 *back = gGraphics.backBuffer;
    device->AddRef();
    d3d->AddRef();
    factory->AddRef();
    back->AddRef();
    LibraryShutdown();
    if (back->Release() != 0) return 102;
    if (device->Release() != 0) return 103;
    if (d3d->Release() != 0) return 104;
    if (factory->Release() != 0) return 105;
    return TrackedBlockCount();
}

TEST(DeviceStartup, ShutdownReleasesEveryObjectAndBlock) {
    ChildResult r = RunChild("release_everything", "release");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "100+: a step failed; below 100: live tracked blocks";
}

// Software mode reached through either failure; the screen image's kind and
// pitch follow the screen depth.
struct SoftwareCase {
    const char *scenario;
    int failDirect3D, failDevice;
    int kind, pitch;
};

int RunSoftwareCase(int failDirect3D, int failDevice, int kind, int pitch) {
    FailGraphicsForTest(failDirect3D, failDevice);
    if (Start("QuillGraphicsSoftware") != 0) return 100;
    if (IsHardwareMode() != 0 || gGraphics.device || gGraphics.direct3d) return 101;
    const SoftImage &s = gGraphics.screenImage;
    if (!IsSoftImage(&s) || s.width != 640 || s.height != 480) return 102;
    if (s.base->kind != kind || s.base->pitch != pitch || s.base->pitchShift != -1) return 103;
    // The screen was cleared with the background colour (black).
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < pitch / (kind ? 4 : 2); x += 37)
            if (kind ? reinterpret_cast<uint32_t *>(s.pixels + y * pitch)[x] != 0xFF000000u
                     : reinterpret_cast<uint16_t *>(s.pixels + y * pitch)[x] != 0)
                return 104;
    if (PumpMessages() != 0) return 105;
    LibraryShutdown();
    if (IsSoftImage(&gGraphics.screenImage)) return 106;
    return TrackedBlockCount();
}

QUILL_CHILD_SCENARIO(software_no_direct3d) { return RunSoftwareCase(1, 0, 0, 1280); }
QUILL_CHILD_SCENARIO(software_no_device) { return RunSoftwareCase(0, 1, 1, 2560); }

TEST(DeviceStartup, SoftwareModeWhenNoDeviceCanBeMade) {
    const SoftwareCase cases[] = {
        // No Direct3D object: the 16-bit default stays, a 16-bit screen image.
        {"software_no_direct3d", 1, 0, 0, 1280},
        // The device fails after the desktop's 32-bit depth was taken over.
        {"software_no_device", 0, 1, 1, 2560},
    };
    for (const SoftwareCase &c : cases) {
        ChildResult r = RunChild(c.scenario, c.scenario);
        EXPECT_FALSE(r.timedOut) << c.scenario;
        EXPECT_EQ(r.exitCode, 0u) << c.scenario << ": 100+ a step failed; below 100 live tracked blocks";
    }
    auto direct3d = ReadLog("software_no_direct3d/Log.txt");
    EXPECT_GE(FindLogLine(direct3d, "IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... "
                                    "IDirect3D9 オブジェクトの取得に失敗しました"),
              0);
    auto device = ReadLog("software_no_device/Log.txt");
    // Ex fails twice, is disabled, and the plain interface is tried from the start.
    int ex = FindLogLine(device, "IDirect3DDevice9Ex オブジェクトを取得します.... Direct3DDevice9Ex の作成に失敗しました");
    ASSERT_GE(ex, 0);
    int plain = FindLogLine(device, "IDirect3D9 オブジェクトを取得します.... 成功", ex);
    ASSERT_GE(plain, 0);
    EXPECT_GE(FindLogLine(device, "IDirect3DDevice9 オブジェクトを取得します.... Direct3DDevice9 の作成に失敗しました", plain), 0);
    EXPECT_EQ(FindLinePrefix(device, "Ｚバッファを作成します"), -1);
}

TEST(DeviceStartup, ApplyScreenModeRebuildsOnlyWhenAsked) {
    ASSERT_EQ(Start("QuillGraphicsApply"), 0);
    const std::string opened = "IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します";
    std::string before = ReadFileBytes("Log.txt");
    // Nothing changed and no force: nothing happens, not even a log line.
    EXPECT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1), 0);
    EXPECT_EQ(ApplyScreenMode(640, 480, 32, 0, -1), 0);
    EXPECT_EQ(ReadFileBytes("Log.txt"), before);

    // force rebuilds the device in the same mode.
    EXPECT_EQ(ApplyScreenMode(-1, -1, -1, 1, -1), 0);
    auto lines = ReadLog();
    EXPECT_EQ(CountLines(lines, opened), 2);
    int begin = FindLogLine(lines, "画面モード変更処理を開始します");
    ASSERT_GE(begin, 0);
    int closed = FindLogLine(lines, "Direct3DDevice9 の解放 3", begin);
    EXPECT_EQ(lines[closed].tabs, 1);
    EXPECT_GE(FindLogLine(lines, "画面モード変更処理は正常に終了しました", closed), 0);
    EXPECT_EQ(IsHardwareMode(), 1);

    // A new size gets a back buffer of that size.
    EXPECT_EQ(ApplyScreenMode(320, 240, -1, 0, -1), 0);
    D3DSURFACE_DESC desc = {};
    gGraphics.backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(ScreenWidth(), 320);

    // In full screen, a mode the display does not list leaves everything as it was.
    before = ReadFileBytes("Log.txt");
    SetWindowModeForTest(0);
    EXPECT_EQ(ApplyScreenMode(1234, 567, 32, 0, -1), 0);
    SetWindowModeForTest(1);
    EXPECT_EQ(ScreenWidth(), 320);
    EXPECT_EQ(ScreenHeight(), 240);
    lines = ReadLog();
    EXPECT_EQ(CountLines(lines, opened), 3) << "the device was rebuilt for an unlisted mode";
    EXPECT_EQ(ParseLog(ReadFileBytes("Log.txt").substr(before.size()))[0].text, "画面モード変更処理を開始します");
    EXPECT_EQ(LibraryShutdown(), 0);
    ScreenSettings screen = ScreenSettingsForTest();
    screen.width = screen.height = screen.depth = 0;
    SetScreenSettingsForTest(screen);
}

} // namespace

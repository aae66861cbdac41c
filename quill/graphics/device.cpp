// The Direct3D 9 device: loading d3d9.dll, the Direct3D object (Ex first), the
// device with its present parameters, clears, refresh period, capabilities and
// surface formats, the depth buffer, and the fall-back to software mode.
#include "graphics/device.h"

#include <string.h>

#include "frame/log.h"
#include "frame/system_dll.h"
#include "graphics/display_mode.h"
#include "graphics/graphics.h"
#include "graphics/present_params.h"
#include "graphics/soft_paint.h"
#include "graphics/shader_archive.h"
#include "graphics/vblank.h"
#include "window/system_report.h"
#include "window/window.h"

namespace quill {

GraphicsDeviceState gGraphics;
GraphicsTestHooks gGraphicsTestHooks = {0, 0};

namespace {

typedef HRESULT(WINAPI *Direct3DCreate9ExProc)(UINT, IDirect3D9Ex **);
typedef IDirect3D9 *(WINAPI *Direct3DCreate9Proc)(UINT);

const UINT kSdkVersion = 32;

template <typename T> void ReleaseObject(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// The 320 x 240 emulation on a GDI-switched display (Vista and later).
bool EmulatedFullScreen() {
    return !InWindowMode() && WindowsVersion() >= kOsWindowsVista &&
           (gScreen.emulate320 || gScreen.emulate320Fallback);
}

void ReleaseDirect3D() {
    // The Ex pointer names the same object as the plain one.
    ReleaseObject(gGraphics.direct3d);
    gGraphics.direct3dEx = nullptr;
}

void ReleaseDevice(const char *line) {
    ReleaseObject(gGraphics.depthSurface);
    ReleaseObject(gGraphics.subBackBuffer);
    ReleaseObject(gGraphics.backBuffer);
    ReleaseObject(gGraphics.swapChain);
    ReleaseObject(gGraphics.maxBrightnessTexture);
    if (gGraphics.device) {
        LogWrite(line);
        ReleaseObject(gGraphics.device);
    }
    gGraphics.deviceEx = nullptr;
}

int ObtainDirect3D() {
    ReleaseDirect3D();
    if (!gGraphics.exDisabled) {
        LogWrite("IDirect3D9Ex オブジェクトを取得します.... ");
        auto createEx = reinterpret_cast<Direct3DCreate9ExProc>(
            reinterpret_cast<void *>(GetProcAddress(gGraphics.d3d9Module, "Direct3DCreate9Ex")));
        IDirect3D9Ex *ex = nullptr;
        if (createEx && !gGraphicsTestHooks.failDirect3D && createEx(kSdkVersion, &ex) == S_OK && ex) {
            gGraphics.direct3dEx = ex;
            gGraphics.direct3d = ex;
            LogWrite("成功\n");
            return 0;
        }
    }
    LogWrite("IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<Direct3DCreate9Proc>(
        reinterpret_cast<void *>(GetProcAddress(gGraphics.d3d9Module, "Direct3DCreate9")));
    if (!create) return LogWrite("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
    gGraphics.direct3d = gGraphicsTestHooks.failDirect3D ? nullptr : create(kSdkVersion);
    if (!gGraphics.direct3d) return LogWrite("IDirect3D9 オブジェクトの取得に失敗しました\n");
    LogWrite("成功\n");
    return 0;
}

HRESULT CallCreateDevice(DWORD flags, PresentChoice &choice) {
    if (gGraphicsTestHooks.failDeviceCreation) return D3DERR_NOTAVAILABLE;
    // The parameters are rewritten by a failed call; every attempt starts from the choice.
    D3DPRESENT_PARAMETERS params = choice.params;
    if (gGraphics.direct3dEx) {
        IDirect3DDevice9Ex *device = nullptr;
        HRESULT hr = gGraphics.direct3dEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, MainWindow(), flags,
                                                          &params, choice.useDisplayMode ? &choice.displayMode : nullptr,
                                                          &device);
        if (SUCCEEDED(hr)) {
            gGraphics.deviceEx = device;
            gGraphics.device = device;
        }
        return hr;
    }
    return gGraphics.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, MainWindow(), flags, &params,
                                            &gGraphics.device);
}

int ProbeRaster(void *) {
    D3DRASTER_STATUS status;
    if (!gGraphics.swapChain || FAILED(gGraphics.swapChain->GetRasterStatus(&status))) return 0;
    return status.InVBlank ? 1 : 0;
}

DWORD SystemMilliClock() { return gSys.timeGetTime ? gSys.timeGetTime() : GetTickCount(); }

int CheckFormat(void *, FormatUse use, D3DFORMAT format) {
    IDirect3D9 *d3d = gGraphics.direct3d;
    D3DFORMAT screen = gGraphics.screenFormat;
    if (use == FORMAT_USE_DEPTH)
        return SUCCEEDED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, screen, screen, format));
    DWORD usage = use == FORMAT_USE_RENDER_TARGET ? D3DUSAGE_RENDERTARGET : 0;
    return SUCCEEDED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, screen, usage, D3DRTYPE_TEXTURE, format));
}

// Programmable shaders are used where the device runs version 2.0 vertex and
// pixel shaders; their code comes from the built-in shader archive, and a
// shader of it made on the device shows that the device takes the code.
void SetupShaders() {
    gGraphics.programmableShaders = 0;
    if (gGraphics.capability.vertexShader2 && gGraphics.capability.pixelShader2 && LoadShaderArchive() == 0) {
        int size = 0;
        const uint8_t *code = FindArchiveShader("Invert.pso", &size);
        IDirect3DPixelShader9 *probe = nullptr;
        if (code && SUCCEEDED(gGraphics.device->CreatePixelShader(reinterpret_cast<const DWORD *>(code), &probe))) {
            probe->Release();
            gGraphics.programmableShaders = 1;
        } else {
            LogWrite("ピクセルシェーダーオブジェクトの作成に失敗しました\n");
        }
    }
    LogWrite(gGraphics.programmableShaders ? "プログラマブルシェーダーを使用します\n" : "プログラマブルシェーダーを使用しません\n");
}

} // namespace

int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

int LockTestSize(int width, int height) {
    int s = 256;
    while (s > 1 && (s > width || s > height)) s /= 2;
    return s;
}

int MeasureRefreshPeriod(RasterProbe inVBlank, void *context, MilliClock now) {
    DWORD start = now();
    while (!inVBlank(context))
        if (now() - start > 250) return 16;
    start = now();
    while (inVBlank(context))
        if (now() - start > 250) return 16;
    // One whole period, from the end of one blank to the end of the next. A
    // blank that stops coming would hold start-up forever, so this leg is
    // bounded too (a second is far beyond any real display's period).
    DWORD begin = now();
    while (!inVBlank(context))
        if (now() - begin > 1000) return 16;
    while (inVBlank(context))
        if (now() - begin > 1000) return 16;
    return (int)(now() - begin);
}

D3DFORMAT SurfaceFormat(int slot) {
    if (slot < 0 || slot >= FORMAT_SLOT_COUNT) return D3DFMT_UNKNOWN;
    return gGraphics.formats.slots[slot];
}

int MaxTextureSize() { return gGraphics.capability.maxTextureSize; }

int IsHardwareMode() { return gGraphics.hardwareMode; }

int RefreshPeriod() {
    if (gGraphics.refreshPeriod == 0 && gGraphics.swapChain)
        gGraphics.refreshPeriod = MeasureRefreshPeriod(ProbeRaster, nullptr, SystemMilliClock);
    return gGraphics.refreshPeriod;
}

int HasGraphicsDevice() { return gGraphics.device != nullptr; }

int IsGraphicsDeviceLost() { return gGraphics.device && gGraphics.device->TestCooperativeLevel() != D3D_OK; }

int CreateRenderDevice() {
    if (!gGraphics.direct3d) return -1;
    if (gGraphics.device) {
        LogWrite("Direct3DDevice9 の解放 1\n");
        ReleaseDevice("");
    }

    PresentRequest request = {};
    request.window = MainWindow();
    request.windowMode = InWindowMode();
    request.emulatedFullScreen = EmulatedFullScreen();
    request.width = ScreenWidth();
    request.height = ScreenHeight();
    request.depth = ScreenDepth();
    request.refreshRate = gScreen.refreshRate;
    request.vsyncWait = gScreen.vsyncWait;
    D3DDISPLAYMODE desktop = {};
    gGraphics.direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop);
    request.desktopFormat = desktop.Format;
    request.r5g6b5ModeCount = gGraphics.direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5);
    PresentChoice choice;
    if (ChoosePresentParameters(request, &choice) == -1) return -1;
    gScreen.depth = choice.depth;
    if (request.windowMode)
        SwitchDesktopComposition(0);
    else if (choice.exclusive)
        SwitchDesktopComposition(1);

    D3DCAPS9 hal = {};
    gGraphics.direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &hal);
    gGraphics.mixedVertexProcessing = ChooseMixedVertexProcessing(hal);
    gGraphics.halVertexShaderVersion = hal.VertexShaderVersion;
    DWORD flags = gGraphics.mixedVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    bool ex = gGraphics.direct3dEx != nullptr;
    LogWrite(ex ? "IDirect3DDevice9Ex オブジェクトを取得します.... " : "IDirect3DDevice9 オブジェクトを取得します.... ");
    bool retried = false;
    if (FAILED(CallCreateDevice(flags, choice))) {
        gGraphics.mixedVertexProcessing = 0;
        retried = true;
        if (FAILED(CallCreateDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING, choice))) {
            if (ex) {
                gGraphics.exDisabled = 1;
                LogWrite("Direct3DDevice9Ex の作成に失敗しました\n");
                return -2;
            }
            return LogWrite("Direct3DDevice9 の作成に失敗しました\n");
        }
    }
    LogWrite(retried ? "ソフトウエア頂点演算を使用します\n" : "ハードウエア頂点演算を使用します\n");
    // One frame queued at most. Three (the runtime's own default) drew faster
    // on a busy machine, but then a present followed by no other sometimes
    // never reached the window: a program's last frame stayed unseen.
    if (gGraphics.deviceEx) gGraphics.deviceEx->SetMaximumFrameLatency(1);
    IDirect3DDevice9 *device = gGraphics.device;

    // The display's blank period is measured only for software mode, whose
    // presents wait for the blank themselves; the device's presents follow
    // its own interval.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The window shows the background colour from the first present on, and
    // the back buffer is left cleared. Every further present would only wait
    // for the display's next blank.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, gScreen.backgroundColor, 1.0f, 0);
    device->Present(nullptr, nullptr, MainWindow(), nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, gScreen.backgroundColor, 1.0f, 0);
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &gGraphics.backBuffer);
    device->GetSwapChain(0, &gGraphics.swapChain);
    // Measured when first asked for (RefreshPeriod): polling the raster status
    // takes up to a few frames, and nothing needs the period to start.
    gGraphics.refreshPeriod = 0;

    LogWrite("成功\n");
    memset(&gGraphics.caps, 0, sizeof gGraphics.caps);
    device->GetDeviceCaps(&gGraphics.caps);
    DeriveDeviceCapability(gGraphics.caps, gGraphics.mixedVertexProcessing, &gGraphics.capability);

    D3DADAPTER_IDENTIFIER9 id = {};
    gGraphics.direct3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id);
    id.Driver[sizeof id.Driver - 1] = 0;
    id.Description[sizeof id.Description - 1] = 0;
    LogPrintf("Driver:%s  Description:%s", id.Driver, id.Description);

    D3DSURFACE_DESC desc = {};
    if (gGraphics.backBuffer) gGraphics.backBuffer->GetDesc(&desc);
    gGraphics.screenFormat = desc.Format;
    if (ScreenFormatDepth(desc.Format) && desc.Format != D3DFMT_A1R5G5B5)
        LogPrintf("画面のフォーマットは %s です", SurfaceFormatName(desc.Format));
    else
        LogPrintf("バックバッファが対応していないフォーマット %d です", (int)desc.Format);

    if (ChooseSurfaceFormats(gGraphics.screenFormat, CheckFormat, nullptr, &gGraphics.formats) == -1) return -1;
    LogDeviceCapability(gGraphics.capability, gGraphics.caps, gGraphics.mixedVertexProcessing,
                        gGraphics.halVertexShaderVersion);
    // The screen's own render target: the front and back screens are drawn
    // there, so that they survive every present of the discarding swap chain.
    if (MakeSubBackBuffer() == -1) return -1;
    device->ColorFill(gGraphics.subBackBuffer, nullptr, 0xFF000000u | (gScreen.backgroundColor & 0xFFFFFF));
    RunBackBufferLockTest();
    return 0;
}

int CreateDepthBuffer() {
    if (!gGraphics.device) return -1;
    ReleaseObject(gGraphics.depthSurface);
    LogWrite("Ｚバッファを作成します.... ");
    int w = PowerOfTwoAtLeast(ScreenWidth()), h = PowerOfTwoAtLeast(ScreenHeight());
    if (FAILED(gGraphics.device->CreateDepthStencilSurface((UINT)w, (UINT)h, SurfaceFormat(FORMAT_DEPTH),
                                                           D3DMULTISAMPLE_NONE, 0, TRUE, &gGraphics.depthSurface,
                                                           nullptr)) ||
        FAILED(gGraphics.device->SetDepthStencilSurface(gGraphics.depthSurface))) {
        ReleaseObject(gGraphics.depthSurface);
        return LogWrite("Ｚバッファの作成に失敗しました\n");
    }
    gGraphics.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    gGraphics.depthWrittenWidth = gGraphics.depthWrittenHeight = 0;
    LogWrite("成功\n");
    return 0;
}

int MakeSubBackBuffer() {
    ReleaseObject(gGraphics.subBackBuffer);
    // Lockable, so that the screen can be read back by locking it when the
    // lock test finds that faster than a copy.
    if (!gGraphics.device ||
        FAILED(gGraphics.device->CreateRenderTarget((UINT)ScreenWidth(), (UINT)ScreenHeight(), gGraphics.screenFormat,
                                                    D3DMULTISAMPLE_NONE, 0, TRUE, &gGraphics.subBackBuffer, nullptr)))
        return LogWrite("サブバックバッファの作成に失敗しました\n");
    return 0;
}

int OpenGraphicsDevice() {
    gGraphics.d3d9Module = LoadLibraryA("d3d9.dll");
    if (!gGraphics.d3d9Module) return LogWrite("d3d9.dll の読み込みに失敗しました\n");
    if (OpenDirectDraw() == -1) {
        LogWrite("Direct3D9 DLL の解放 3\n");
        FreeLibrary(gGraphics.d3d9Module);
        gGraphics.d3d9Module = nullptr;
        return -1;
    }
    gGraphics.hardwareMode = 0;

    // A program that asked for software mode gets it without a device.
    bool tryDirect3D = !gSoftwareRenderingRequested;
    if (tryDirect3D && EmulatedFullScreen())
        tryDirect3D = SwitchDisplayMode() == 0;
    while (tryDirect3D) {
        if (ObtainDirect3D() == -1) break;
        int result = CreateRenderDevice();
        if (result == -2) continue;
        if (result == -1 || CreateDepthBuffer() == -1) break;
        gGraphics.hardwareMode = 1;
        SetupShaders();
        break;
    }
    if (gGraphics.hardwareMode) return 0;

    ReleaseDevice("Direct3DDevice9 の解放 2\n");
    ReleaseDirect3D();
    if (!InWindowMode() && SwitchDisplayMode() == -1) return -1;
    MeasureVBlankPeriod();
    return 0;
}

int CloseGraphicsDevice() {
    if (!InWindowMode() && (!gGraphics.hardwareMode || EmulatedFullScreen())) RestoreDisplayMode();
    ReleaseDevice("Direct3DDevice9 の解放 3\n");
    ReleaseDirect3D();
    CloseDirectDraw();
    if (gGraphics.d3d9Module) {
        LogWrite("Direct3D9 DLL の解放 4\n");
        FreeLibrary(gGraphics.d3d9Module);
        gGraphics.d3d9Module = nullptr;
    }
    gGraphics.hardwareMode = 0;
    FreeDisplayModeList();
    return 0;
}

} // namespace quill

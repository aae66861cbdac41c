// The back-buffer read-back test: times reading a square of the screen's
// surface (the render target the screens are drawn on) by locking it against
// copying it through a temporary render target, and keeps the faster way for
// reading the screen back.
#include <string.h>

#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/graphics.h"

namespace quill {

namespace {

template <typename T> void ReleaseObject(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

void CopyRows(const D3DLOCKED_RECT &from, const D3DLOCKED_RECT &to, int rows, int rowBytes) {
    for (int y = 0; y < rows; y++)
        memcpy(static_cast<uint8_t *>(to.pBits) + (size_t)y * to.Pitch,
               static_cast<const uint8_t *>(from.pBits) + (size_t)y * from.Pitch, (size_t)rowBytes);
}

// One pass: both timings, -1 where a call failed.
void TimePass(IDirect3DSurface9 *screen, int s, int *lockTime, int *copyTime) {
    IDirect3DDevice9 *device = gGraphics.device;
    D3DFORMAT format = gGraphics.screenFormat;
    int rowBytes = s * (ScreenFormatDepth(format) == 32 ? 4 : 2);
    RECT rect = {0, 0, s, s};
    IDirect3DSurface9 *system = nullptr, *target = nullptr, *copy = nullptr;
    D3DLOCKED_RECT systemLock, sourceLock;
    *lockTime = *copyTime = -1;

    if (FAILED(device->CreateOffscreenPlainSurface((UINT)s, (UINT)s, format, D3DPOOL_SYSTEMMEM, &system, nullptr)))
        return;
    if (FAILED(system->LockRect(&systemLock, &rect, D3DLOCK_READONLY))) {
        ReleaseObject(system);
        return;
    }

    int64_t start = ReadMicroClock(0);
    if (SUCCEEDED(screen->LockRect(&sourceLock, &rect, D3DLOCK_READONLY))) {
        CopyRows(sourceLock, systemLock, s, rowBytes);
        screen->UnlockRect();
        *lockTime = (int)(ReadMicroClock(0) - start);

        start = ReadMicroClock(0);
        if (SUCCEEDED(device->CreateRenderTarget((UINT)s, (UINT)s, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                 nullptr)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface((UINT)s, (UINT)s, format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(device->StretchRect(screen, &rect, target, &rect, D3DTEXF_NONE)) &&
            SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
            SUCCEEDED(copy->LockRect(&sourceLock, &rect, D3DLOCK_READONLY))) {
            CopyRows(sourceLock, systemLock, s, rowBytes);
            copy->UnlockRect();
            ReleaseObject(target);
            ReleaseObject(copy);
            *copyTime = (int)(ReadMicroClock(0) - start);
        }
    }
    ReleaseObject(target);
    ReleaseObject(copy);
    system->UnlockRect();
    ReleaseObject(system);
}

} // namespace

void RunBackBufferLockTest() {
    gGraphics.backBufferLock = 0;
    gGraphics.lockTime = gGraphics.copyTime = -1;
    IDirect3DSurface9 *screen = gGraphics.subBackBuffer;
    if (!gGraphics.device || !screen) {
        LogWrite("バックバッファロックはロックできません\n");
        return;
    }
    int s = LockTestSize(ScreenWidth(), ScreenHeight());
    // Two passes: the first warms the driver up and the second counts. (A third
    // cost start-up another pass and settled nothing the second had not.)
    for (int pass = 0; pass < 2; pass++) TimePass(screen, s, &gGraphics.lockTime, &gGraphics.copyTime);
    if (gGraphics.lockTime == -1 || gGraphics.copyTime == -1) {
        LogWrite("バックバッファロックはロックできません\n");
        return;
    }
    LogPrintf("バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec", gGraphics.lockTime,
              gGraphics.copyTime);
    if (gGraphics.lockTime < gGraphics.copyTime) {
        gGraphics.backBufferLock = 1;
        LogWrite("バックバッファロックを使用します\n");
    } else {
        LogWrite("バックバッファロックを使用しません\n");
    }
}

} // namespace quill

// The Direct3D 9 device: opening and closing it, the choice between hardware
// and software mode, and the facts about the device that drawing reads.
#ifndef QUILL_GRAPHICS_DEVICE_H
#define QUILL_GRAPHICS_DEVICE_H

#include <d3d9.h>

#include "graphics/device_caps.h"
#include "graphics/surface_format.h"
#include "image/soft_image.h"

namespace quill {

struct GraphicsDeviceState {
    int started; // between StartGraphics and StopGraphics
    HMODULE d3d9Module;
    IDirect3D9 *direct3d;
    IDirect3D9Ex *direct3dEx; // the same object when the Ex interface was had
    int exDisabled;           // CreateDeviceEx failed: the next attempt uses the plain interface
    IDirect3DDevice9 *device;
    IDirect3DDevice9Ex *deviceEx; // the same object when created through Ex
    IDirect3DSurface9 *backBuffer;
    IDirect3DSwapChain9 *swapChain;
    IDirect3DSurface9 *depthSurface;
    // The largest draw target drawn on with depth writing since the depth
    // buffer was last cleared whole; 0 x 0 while it holds only 1.0.
    int depthWrittenWidth, depthWrittenHeight;
    IDirect3DSurface9 *subBackBuffer; // the screen in hardware mode, copied to the back buffer by a present
    int hardwareMode;
    int releasedForDeactivation; // the device was closed while full screen is inactive
    int inScene;
    int mixedVertexProcessing;
    DWORD halVertexShaderVersion; // reported by the HAL before creation
    D3DCAPS9 caps;
    DeviceCapability capability;
    int refreshPeriod; // milliseconds; 0 until RefreshPeriod measures it
    D3DFORMAT screenFormat;
    SurfaceFormatTable formats;
    int backBufferLock; // 1: read the screen's render target by locking it
    IDirect3DVolumeTexture9 *maxBrightnessTexture;
    int programmableShaders;
    int lockTime, copyTime; // microseconds of the last lock-test pass; -1 when it failed
    SoftImage screenImage;  // the primary surface in software mode
};

extern GraphicsDeviceState gGraphics;

// Ways for tests to reach the paths that a working machine never takes.
struct GraphicsTestHooks {
    int failDeviceCreation; // every CreateDevice / CreateDeviceEx fails
    int failDirect3D;       // no Direct3D object can be had
};

extern GraphicsTestHooks gGraphicsTestHooks;

int OpenGraphicsDevice();
int CloseGraphicsDevice();
// 0, -1, or -2 when the Ex interface failed and has just been disabled.
int CreateRenderDevice();
int CreateDepthBuffer();
int MakeSubBackBuffer();

D3DFORMAT SurfaceFormat(int slot);
int MaxTextureSize();
// The display's refresh period in milliseconds, measured from the device's
// raster status the first time it is asked for after the device was made.
int RefreshPeriod();

// The smallest power of two (1, 2, 4, ...) not less than n.
int PowerOfTwoAtLeast(int n);
// The side of the squares the back-buffer lock test reads: 256 halved until it
// fits in both the width and the height.
int LockTestSize(int width, int height);

// The refresh period in milliseconds from polling the raster status: inVBlank
// answers 1 inside the blank, now is a millisecond clock. 16 when the blank
// cannot be seen coming and going within 250 ms.
typedef int (*RasterProbe)(void *context);
typedef DWORD (*MilliClock)();
int MeasureRefreshPeriod(RasterProbe inVBlank, void *context, MilliClock now);

// Chooses how the screen's render target is read back (two timed passes).
void RunBackBufferLockTest();

} // namespace quill

#endif

// The device calls a loading thread may need, each with a from-loading-thread
// flag: with it the call is handed to the main thread (the device is only
// used there) and its result waited for; without it the call is made at once.
#ifndef QUILL_GRAPHICS_DEVICE_CALLS_H
#define QUILL_GRAPHICS_DEVICE_CALLS_H

#include <d3d9.h>

namespace quill {

HRESULT DeviceCreateTexture(IDirect3DDevice9 *device, UINT width, UINT height, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **texture, int fromLoadingThread);
HRESULT DeviceCreateRenderTarget(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                 D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                 IDirect3DSurface9 **surface, int fromLoadingThread);
HRESULT DeviceCreateDepthStencilSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                        D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                        IDirect3DSurface9 **surface, int fromLoadingThread);
HRESULT DeviceCreateOffscreenPlainSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DSurface9 **surface, int fromLoadingThread);
HRESULT DeviceCreatePixelShader(IDirect3DDevice9 *device, const DWORD *code, IDirect3DPixelShader9 **shader,
                                int fromLoadingThread);
HRESULT DeviceCreateVertexShader(IDirect3DDevice9 *device, const DWORD *code, IDirect3DVertexShader9 **shader,
                                 int fromLoadingThread);
HRESULT DeviceGetSurfaceLevel(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **surface,
                              int fromLoadingThread);
HRESULT DeviceLockRect(IDirect3DTexture9 *texture, UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags,
                       int fromLoadingThread);
HRESULT DeviceUnlockRect(IDirect3DTexture9 *texture, UINT level, int fromLoadingThread);
HRESULT DeviceUpdateSurface(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT *sourceRect,
                            IDirect3DSurface9 *target, const POINT *targetPoint, int fromLoadingThread);
HRESULT DeviceUpdateTexture(IDirect3DDevice9 *device, IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *target,
                            int fromLoadingThread);
HRESULT DeviceColorFill(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR colour,
                        int fromLoadingThread);
ULONG DeviceRelease(IUnknown *object, int fromLoadingThread);

// Tests only: called with the calling thread's id by every wrapped call as it is made.
extern void (*gDeviceCallHookForTest)(DWORD threadId);

} // namespace quill

#endif

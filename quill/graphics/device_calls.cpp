// Device calls that a loading thread hands to the main thread.
#include "graphics/device_calls.h"

#include "frame/deferred.h"

namespace quill {

// Tests set this hook; when it is set, every wrapped call reports the id of the thread it actually
// runs on, just before the device call. A test can then check that calls flagged as from a loading
// thread arrive on the main thread.
void (*gDeviceCallHookForTest)(DWORD threadId) = nullptr;

namespace {

// Runs the call on the current thread and casts its result to Result. The hook runs first and on
// the same thread, so it sees the thread that really touches the device.
template <typename Result, typename Call> Result MakeCall(Call &call) {
    if (gDeviceCallHookForTest) gDeviceCallHookForTest(GetCurrentThreadId());
    return (Result)call();
}

// Makes the call here, or (from a loading thread) on the main thread.
template <typename Result, typename Call> Result DeviceCall(Call call, int fromLoadingThread) {
    // Without the flag there is no handoff, and the call runs at once on the caller's thread.
    if (!fromLoadingThread) return MakeCall<Result>(call);
    // The request starts with a MainThreadRequest so that the pointer to base, which is handed to
    // RunOnMainThread, can be cast back to the whole Request inside the function. base must stay
    // the first member for that cast to hold.
    struct Request {
        MainThreadRequest base;
        // This points at the caller's lambda, which lives on this thread's stack and captures its
        // arguments by reference. That is only valid while this thread waits for RunOnMainThread
        // to return the result.
        Call *call;
    } request = {};
    // The lambda captures nothing, so it converts to a plain function pointer. It reaches the call
    // only through the request, and it returns the call's result widened or narrowed to int32_t.
    request.base.function = [](MainThreadRequest *base) -> int32_t {
        return (int32_t)MakeCall<Result>(*reinterpret_cast<Request *>(base)->call);
    };
    request.call = &call;
    // The result crosses threads as int32_t and is cast back here. An HRESULT or a ULONG reference
    // count keeps its bits through the round trip.
    return (Result)RunOnMainThread(&request.base);
}

} // namespace

HRESULT DeviceCreateTexture(IDirect3DDevice9 *device, UINT width, UINT height, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **texture, int fromLoadingThread) {
    // Each wrapper only packs its arguments into a by-reference lambda, and all of the thread
    // handling is left to DeviceCall. A new device call is added the same way.
    return DeviceCall<HRESULT>([&] { return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr); },
                               fromLoadingThread);
}

HRESULT DeviceCreateRenderTarget(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                 D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                 IDirect3DSurface9 **surface, int fromLoadingThread) {
    return DeviceCall<HRESULT>(
        [&] { return device->CreateRenderTarget(width, height, format, samples, quality, lockable, surface, nullptr); },
        fromLoadingThread);
}

HRESULT DeviceCreateDepthStencilSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                        D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                        IDirect3DSurface9 **surface, int fromLoadingThread) {
    return DeviceCall<HRESULT>(
        [&] { return device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, surface, nullptr); },
        fromLoadingThread);
}

HRESULT DeviceCreateOffscreenPlainSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DSurface9 **surface, int fromLoadingThread) {
    return DeviceCall<HRESULT>(
        [&] { return device->CreateOffscreenPlainSurface(width, height, format, pool, surface, nullptr); },
        fromLoadingThread);
}

HRESULT DeviceCreatePixelShader(IDirect3DDevice9 *device, const DWORD *code, IDirect3DPixelShader9 **shader,
                                int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return device->CreatePixelShader(code, shader); }, fromLoadingThread);
}

HRESULT DeviceCreateVertexShader(IDirect3DDevice9 *device, const DWORD *code, IDirect3DVertexShader9 **shader,
                                 int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return device->CreateVertexShader(code, shader); }, fromLoadingThread);
}

HRESULT DeviceGetSurfaceLevel(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **surface,
                              int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return texture->GetSurfaceLevel(level, surface); }, fromLoadingThread);
}

HRESULT DeviceLockRect(IDirect3DTexture9 *texture, UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags,
                       int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return texture->LockRect(level, locked, rect, flags); }, fromLoadingThread);
}

HRESULT DeviceUnlockRect(IDirect3DTexture9 *texture, UINT level, int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return texture->UnlockRect(level); }, fromLoadingThread);
}

HRESULT DeviceUpdateSurface(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT *sourceRect,
                            IDirect3DSurface9 *target, const POINT *targetPoint, int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return device->UpdateSurface(source, sourceRect, target, targetPoint); },
                               fromLoadingThread);
}

HRESULT DeviceUpdateTexture(IDirect3DDevice9 *device, IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *target,
                            int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return device->UpdateTexture(source, target); }, fromLoadingThread);
}

HRESULT DeviceColorFill(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR colour,
                        int fromLoadingThread) {
    return DeviceCall<HRESULT>([&] { return device->ColorFill(surface, rect, colour); }, fromLoadingThread);
}

// Releases also go through the main thread when the flag is set, so an object's last reference is
// dropped on the thread that uses the device.
ULONG DeviceRelease(IUnknown *object, int fromLoadingThread) {
    return DeviceCall<ULONG>([&] { return object->Release(); }, fromLoadingThread);
}

} // namespace quill

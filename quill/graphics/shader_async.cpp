// Shaders made on the loading threads: the handle is reserved at once and a
// loading thread fills it, its device call run by the main thread.
#include <string.h>

#include "frame/deferred.h"
#include "graphics/device_resources.h"

namespace quill {

namespace {

// base comes first, so the MainThreadRequest pointer handed to FinishShaderOnMain can be cast back
// to the whole call.
struct FinishShaderCall {
    MainThreadRequest base;
    int handle;
    int filled;
};

// Runs on the main thread. The handle is marked loaded before the result is checked, so a failed
// fill ends its loading state too. A nonzero filled deletes the handle and returns -1.
int32_t FinishShaderOnMain(MainThreadRequest *base) {
    FinishShaderCall *call = reinterpret_cast<FinishShaderCall *>(base);
    MarkHandleLoaded(&gShaderTable, call->handle);
    if (call->filled == 0) return 0;
    DeleteHandle(&gShaderTable, call->handle);
    return -1;
}

// Reads the parameters in the order PackShader wrote them: vertex, handle, size, then the code
// bytes.
void CreateShaderWork(LoadRequest *load) {
    int32_t at = 0;
    int vertex = GetLoadParamInt(load, &at);
    int handle = GetLoadParamInt(load, &at);
    int32_t size = GetLoadParamInt(load, &at);
    const void *code = GetLoadParamStruct(load, &at);
    FinishShaderCall call = {};
    call.base.function = FinishShaderOnMain;
    call.handle = handle;
    // The loading thread fills the handle; only the bookkeeping in FinishShaderOnMain goes to the
    // main thread.
    call.filled = FillShaderHandle(handle, vertex, code, size);
    RunOnMainThread(&call.base);
}

// Called twice by QueueCreateShader: first with a null load, only to count the bytes into *at,
// then to write them.
void PackShader(LoadRequest *load, int32_t *at, int vertex, int handle, const void *code, int32_t size) {
    AddLoadParamInt(load, at, vertex);
    AddLoadParamInt(load, at, handle);
    AddLoadParamInt(load, at, size);
    AddLoadParamStruct(load, at, code, size);
}

} // namespace

int QueueCreateShader(int vertex, const void *code, int32_t size) {
    // The handle is reserved before any work is queued, so the caller gets it at once.
    int handle = CreateHandle(&gShaderTable, -1);
    if (handle == -1) return -1;
    int32_t bytes = 0;
    PackShader(nullptr, &bytes, vertex, handle, code, size);
    LoadRequest *load = AllocLoadRequest(bytes);
    // Each failure path deletes the reserved handle, so no reserved handle stays behind unfilled.
    if (!load) {
        DeleteHandle(&gShaderTable, handle);
        return -1;
    }
    int32_t at = 0;
    PackShader(load, &at, vertex, handle, code, size);
    load->work = CreateShaderWork;
    if (EnqueueLoadForHandle(load, "CreateShader", &gShaderTable, handle) == -1) {
        // The request never reached the queue, so it is freed here.
        FreeLoadRequest(load);
        DeleteHandle(&gShaderTable, handle);
        return -1;
    }
    return handle;
}

} // namespace quill

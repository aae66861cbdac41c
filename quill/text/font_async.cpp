// Fonts made on the loading threads: the handle is reserved at once and a
// loading thread sets the font up (its glyph cache texture is made by the
// main thread, as every graph is).
#include <string.h>

#include "frame/deferred.h"
#include "text/font.h"

namespace quill {

namespace {

// What a loading thread hands back to the main thread: the handle and SetupFontRecord's result, 0
// when the font was set up.
struct FinishFontCall {
    MainThreadRequest base;
    int handle;
    int made;
};

// On the main thread, the handle is marked loaded first; a failed setup then deletes the handle
// and yields -1.
int32_t FinishFontOnMain(MainThreadRequest *base) {
    FinishFontCall *call = reinterpret_cast<FinishFontCall *>(base);
    MarkHandleLoaded(&gFonts.table, call->handle);
    if (call->made == 0) return 0;
    DeleteHandle(&gFonts.table, call->handle);
    return -1;
}

struct FontArgs {
    FontCacheSettings cache;
    const char *faceName;
    int size, thickness, fontType, charset, edgeSize, italic, handle;
};

// Called twice by QueueFontSetup: with a null request to count the bytes into *at, then to write
// them. The order must match the reads in CreateFontWork.
void PackFont(LoadRequest *load, int32_t *at, const FontArgs &a) {
    AddLoadParamStruct(load, at, &a.cache, sizeof a.cache);
    AddLoadParamString(load, at, a.faceName);
    AddLoadParamInt(load, at, a.size);
    AddLoadParamInt(load, at, a.thickness);
    AddLoadParamInt(load, at, a.fontType);
    AddLoadParamInt(load, at, a.charset);
    AddLoadParamInt(load, at, a.edgeSize);
    AddLoadParamInt(load, at, a.italic);
    AddLoadParamInt(load, at, a.handle);
}

// Loading-thread work: unpacks the arguments in packing order, sets the font up with async 1 and
// passes the outcome to the main thread.
void CreateFontWork(LoadRequest *load) {
    int32_t at = 0;
    FontArgs a;
    memcpy(&a.cache, GetLoadParamStruct(load, &at), sizeof a.cache);
    a.faceName = GetLoadParamString(load, &at);
    a.size = GetLoadParamInt(load, &at);
    a.thickness = GetLoadParamInt(load, &at);
    a.fontType = GetLoadParamInt(load, &at);
    a.charset = GetLoadParamInt(load, &at);
    a.edgeSize = GetLoadParamInt(load, &at);
    a.italic = GetLoadParamInt(load, &at);
    a.handle = GetLoadParamInt(load, &at);
    FinishFontCall call = {};
    call.base.function = FinishFontOnMain;
    call.handle = a.handle;
    call.made = SetupFontRecord(a.edgeSize, &a.cache, a.handle, a.faceName, a.size, a.thickness, a.fontType,
                                a.charset, a.italic, 1);
    RunOnMainThread(&call.base);
}

} // namespace

// The handle is already reserved. Every failure path deletes it, so the caller never keeps a
// handle with no queued setup.
int QueueFontSetup(const FontCacheSettings *cache, const char *faceName, int size, int thickness, int fontType,
                   int charset, int edgeSize, int italic, int handle) {
    FontArgs a = {*cache, faceName, size, thickness, fontType, charset, edgeSize, italic, handle};
    int32_t bytes = 0;
    PackFont(nullptr, &bytes, a);
    LoadRequest *load = AllocLoadRequest(bytes);
    if (!load) {
        DeleteHandle(&gFonts.table, handle);
        return -1;
    }
    int32_t at = 0;
    PackFont(load, &at, a);
    load->work = CreateFontWork;
    // A request that could not be queued is freed here, since no loading thread will own it.
    if (EnqueueLoadForHandle(load, "CreateFontToHandle", &gFonts.table, handle) == -1) {
        FreeLoadRequest(load);
        DeleteHandle(&gFonts.table, handle);
        return -1;
    }
    return handle;
}

} // namespace quill

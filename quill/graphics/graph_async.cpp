// Graphs made on the loading threads. A file load reserves its handle at
// once; a loading thread reads and decodes the picture, and the main thread
// makes the textures from it inside the message pump, since the device may
// only be used there. Graph creation asked for by a loading thread itself
// (a font's glyph cache, say) is handed to the main thread whole.
#include <string.h>

#include "frame/deferred.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"

namespace quill {

namespace {

// The last step of a file load, run by the main thread.
struct FinishGraphCall {
    MainThreadRequest base;
    int handle;
    const GraphRequest *request;
    RasterImage *image, *alpha; // image->pixels null when the file gave no picture
    const GraphMovie *movie;    // a file that is no picture but a movie; handle -1 otherwise
};

int32_t FinishGraphOnMain(MainThreadRequest *base) {
    FinishGraphCall *call = reinterpret_cast<FinishGraphCall *>(base);
    // The record becomes usable here, on the thread every program call comes from.
    MarkHandleLoaded(&gGraphTable, call->handle);
    int result = -1;
    const GraphMovie &movie = *call->movie;
    if (!call->image->pixels && movie.handle != -1) {
        if (gGraphics.started && GraphOf(call->handle))
            return FillGraphFromMovie(call->handle, call->request->params, movie, call->request->path);
        UpperHooks().freeMovie(movie.handle);
    } else if (!call->image->pixels) {
        FailGraphFileLoad(call->request->path);
    } else if (gGraphics.started) {
        result = FillGraphFromPicture(call->handle, *call->request, *call->image,
                                      call->alpha->pixels ? call->alpha : nullptr);
    }
    if (result == -1) DeleteHandle(&gGraphTable, call->handle);
    return result;
}

void GraphFromFileWork(LoadRequest *load) {
    int32_t at = 0;
    GraphRequest request;
    InitGraphRequest(&request);
    memcpy(&request.params, GetLoadParamStruct(load, &at), sizeof request.params);
    int handle = GetLoadParamInt(load, &at);
    request.path = GetLoadParamString(load, &at);
    request.useTransparent = GetLoadParamInt(load, &at);
    request.keepSource = GetLoadParamInt(load, &at);
    request.videoMemory = GetLoadParamInt(load, &at);

    RasterImage image = {}, alpha = {};
    GraphMovie movie = {};
    movie.handle = -1;
    ImageLoadParams params;
    InitImageLoadParams(&params);
    InterlockedIncrement(&gGraphDecodeCount);
    if (LoadRasterImageWithAlpha(&params, request.path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0) == -1) {
        // A failed decode keeps no pixels; the file may be a movie, opened here too.
        memset(&image, 0, sizeof image);
        memset(&alpha, 0, sizeof alpha);
        OpenGraphMovie(request.path, request.params, 1, &movie);
    }
    FinishGraphCall call = {};
    call.base.function = FinishGraphOnMain;
    call.handle = handle;
    call.request = &request;
    call.image = &image;
    call.alpha = &alpha;
    call.movie = &movie;
    RunOnMainThread(&call.base);
    if (image.pixels) RecycleRasterImage(&image);
    if (alpha.pixels) RecycleRasterImage(&alpha);
}

struct MakeGraphCall {
    MainThreadRequest base;
    int handle;
    GraphCreateParams params;
    int width, height;
};

int32_t MakeGraphOnMain(MainThreadRequest *base) {
    MakeGraphCall *call = reinterpret_cast<MakeGraphCall *>(base);
    MarkHandleLoaded(&gGraphTable, call->handle);
    int result = gGraphics.started ? FillEmptyGraph(call->handle, call->params, call->width, call->height) : -1;
    if (result == -1) DeleteHandle(&gGraphTable, call->handle);
    return result;
}

void MakeGraphWork(LoadRequest *load) {
    int32_t at = 0;
    MakeGraphCall call = {};
    memcpy(&call.params, GetLoadParamStruct(load, &at), sizeof call.params);
    call.handle = GetLoadParamInt(load, &at);
    call.width = GetLoadParamInt(load, &at);
    call.height = GetLoadParamInt(load, &at);
    GetLoadParamInt(load, &at); // not in video memory: no step depends on it
    call.base.function = MakeGraphOnMain;
    RunOnMainThread(&call.base);
}

// Packs and queues; on failure the handle goes again.
int QueueGraphLoad(int handle, LoadRequest *(*pack)(LoadRequest *, int32_t *, const void *), const void *args,
                   LoadWorkFunction work, const char *name) {
    int32_t size = 0;
    pack(nullptr, &size, args);
    LoadRequest *load = AllocLoadRequest(size);
    if (!load) {
        DeleteHandle(&gGraphTable, handle);
        return -1;
    }
    int32_t at = 0;
    pack(load, &at, args);
    load->work = work;
    if (EnqueueLoadForHandle(load, name, &gGraphTable, handle) == -1) {
        FreeLoadRequest(load);
        DeleteHandle(&gGraphTable, handle);
        return -1;
    }
    return handle;
}

struct FileArgs {
    const GraphRequest *request;
    int handle;
};

LoadRequest *PackFileLoad(LoadRequest *load, int32_t *at, const void *p) {
    const FileArgs *a = static_cast<const FileArgs *>(p);
    AddLoadParamStruct(load, at, &a->request->params, sizeof a->request->params);
    AddLoadParamInt(load, at, a->handle);
    AddLoadParamString(load, at, a->request->path);
    AddLoadParamInt(load, at, a->request->useTransparent);
    AddLoadParamInt(load, at, a->request->keepSource);
    AddLoadParamInt(load, at, a->request->videoMemory);
    return load;
}

struct EmptyArgs {
    const GraphCreateParams *params;
    int handle, width, height, noVideoMemory;
};

LoadRequest *PackMakeGraph(LoadRequest *load, int32_t *at, const void *p) {
    const EmptyArgs *a = static_cast<const EmptyArgs *>(p);
    AddLoadParamStruct(load, at, a->params, sizeof *a->params);
    AddLoadParamInt(load, at, a->handle);
    AddLoadParamInt(load, at, a->width);
    AddLoadParamInt(load, at, a->height);
    AddLoadParamInt(load, at, a->noVideoMemory);
    return load;
}

// Graph creation asked for by a loading thread.
struct CreateOnMainCall {
    MainThreadRequest base;
    const GraphRequest *request;
    const GraphCreateParams *params;
    int width, height, noVideoMemory;
};

int32_t CreateGraphOnMain(MainThreadRequest *base) {
    CreateOnMainCall *call = reinterpret_cast<CreateOnMainCall *>(base);
    if (call->request) return CreateGraph(*call->request);
    return MakeGraphWithParams(*call->params, call->width, call->height, call->noVideoMemory);
}

} // namespace

int QueueGraphFromFile(const GraphRequest &request) {
    int handle = NewGraphHandle();
    if (handle == -1) return -1;
    FileArgs args = {&request, handle};
    return QueueGraphLoad(handle, PackFileLoad, &args, GraphFromFileWork, "CreateGraph");
}

int QueueMakeGraph(const GraphCreateParams &params, int width, int height, int noVideoMemory) {
    int handle = NewGraphHandle();
    if (handle == -1) return -1;
    EmptyArgs args = {&params, handle, width, height, noVideoMemory};
    return QueueGraphLoad(handle, PackMakeGraph, &args, MakeGraphWork, "MakeGraph");
}

int CreateGraphOnMainThread(const GraphRequest &request) {
    CreateOnMainCall call = {};
    call.base.function = CreateGraphOnMain;
    call.request = &request;
    return RunOnMainThread(&call.base);
}

int MakeGraphOnMainThread(const GraphCreateParams &params, int width, int height, int noVideoMemory) {
    CreateOnMainCall call = {};
    call.base.function = CreateGraphOnMain;
    call.params = &params;
    call.width = width;
    call.height = height;
    call.noVideoMemory = noVideoMemory;
    return RunOnMainThread(&call.base);
}

} // namespace quill

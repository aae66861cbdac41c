// Graph handles: pictures kept in Direct3D textures, split into tiles the
// device can hold. Graphs are made empty, from image files, from pictures in
// memory or from raster images, can show a rectangle of another graph, and
// remember where their picture came from so that a device rebuild can put it
// back.
#include "graphics/graph.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "file/archive_link.h"
#include "file/file_layer.h"
#include "frame/deferred.h"
#include "frame/program_text.h"
#include "frame/last_error.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/soft_paint.h"
#include "window/window.h"

namespace quill {

// Counts every decode that DecodeRequest starts, including failed ones.
long gGraphDecodeCount = 0;

namespace {

// The handle of the 8x8 white graph made by MakeStageLookupGraph, or −1. DeleteGraphRecord resets
// it when that graph goes.
int gLookupGraph = -1;

// The decoded pictures of one load: the image and its optional alpha image.
struct DecodedPicture {
    RasterImage image;
    RasterImage alpha; // pixels null when there is none
};

// Zeroing leaves pixels null, so a second call, or the later pixel checks, sees no picture.
void FreeDecoded(DecodedPicture *p) {
    // The next load decodes into the same memory.
    if (p->image.pixels) RecycleRasterImage(&p->image);
    if (p->alpha.pixels) RecycleRasterImage(&p->alpha);
    memset(p, 0, sizeof *p);
}

// In hardware mode, the two 16-bit screen formats give 16 and every other format gives 32.
int ScreenDepthInEffect() {
    if (gGraphics.hardwareMode) return gGraphics.screenFormat == D3DFMT_R5G6B5 || gGraphics.screenFormat == D3DFMT_X1R5G5B5 ? 16 : 32;
    return ScreenDepth();
}

// Unbinds a texture that is about to go from the device and the state cache.
void ForgetTexture(IDirect3DBaseTexture9 *texture) {
    // Checks the four cached stages. The queued batch is flushed before unbinding, so draws
    // already batched with this texture go out first.
    if (!texture || !gGraphics.device) return;
    for (int s = 0; s < 4; s++)
        if (gCache.texture[s] == texture) {
            FlushBatch();
            gGraphics.device->SetTexture((DWORD)s, nullptr);
            gCache.texture[s] = nullptr;
            gCache.blendDirty = gCache.textureDirty = 1;
        }
}

void ReleaseImageTextures(GraphImage *image) {
    for (int i = 0; i < image->textures.tileCount; i++) ForgetTexture(image->textures.tiles[i].texture);
    ReleaseGraphTextures(&image->textures);
}

// The count is shared by a graph and the graphs derived from it. Only the last release frees the
// textures, the soft image and the memory.
void ReleaseGraphImage(GraphImage *image) {
    if (!image || --image->refCount > 0) return;
    ReleaseImageTextures(image);
    ReleaseSoftImage(&image->soft);
    TrackedFree(image);
}

// Counted the same way. The last release frees the file name, the memory copies and the raster
// copies.
void ReleaseGraphSource(GraphSource *source) {
    if (!source || --source->refCount > 0) return;
    TrackedFree(source->path);
    TrackedFree(source->memory);
    TrackedFree(source->alphaMemory);
    if (source->raster.pixels) ReleaseRasterImage(&source->raster);
    if (source->alphaRaster.pixels) ReleaseRasterImage(&source->alphaRaster);
    TrackedFree(source);
}

// Stops the graph's movie, forgets it as a draw target and clears the lookup handle if it was this
// graph. It then drops its references to the image and source, which may live on in derived
// graphs.
int32_t DeleteGraphRecord(HandleRecordHeader *header) {
    GraphRecord *g = reinterpret_cast<GraphRecord *>(header);
    if (g->movie != -1) {
        const int movie = g->movie;
        g->movie = -1;
        UpperHooks().freeMovie(movie);
    }
    ForgetGraphDrawTarget(g->header.handle);
    if (g->header.handle == gLookupGraph) gLookupGraph = -1;
    ReleaseGraphImage(g->image);
    ReleaseGraphSource(g->source);
    ReleaseSoftImage(&g->softView);
    g->image = nullptr;
    g->source = nullptr;
    return 0;
}

// hasAlpha is set by an alpha channel in the format or by a separate alpha image.
GraphPictureInfo PictureInfo(const RasterImage &image, const RasterImage *alpha) {
    GraphPictureInfo info = {};
    info.hasAlpha = image.format.alphaWidth > 0 || (alpha && alpha->pixels);
    info.blockFormat = (int)image.format.blockFormat;
    // A compressed texture takes only the levels whose blocks are all there.
    info.mipCount = image.format.blockFormat ? BlockLevelsHeld(image) : image.mipCount;
    // An uncompressed one-byte format without alpha is reported as an 8-bit palette.
    if (image.format.pixelBytes == 1 && image.format.blockFormat == 0 && !info.hasAlpha) info.paletteBits = 8;
    return info;
}

// Decodes the picture of a request (a file or memory). -1 when it is no picture.
int DecodeRequest(const GraphRequest &request, DecodedPicture *out) {
    // A path decodes from the file. Otherwise the request's memory is decoded, with the alpha
    // memory when given.
    memset(out, 0, sizeof *out);
    ImageLoadParams params;
    InitImageLoadParams(&params);
    gGraphDecodeCount++;
    if (request.path)
        return LoadRasterImageWithAlpha(&params, request.path, nullptr, 0, 0, nullptr, 0, 0, &out->image, &out->alpha,
                                        0) == -1
                   ? -1
                   : 0;
    return LoadRasterImageWithAlpha(&params, nullptr, request.memory, request.memorySize, 1, request.alphaMemory,
                                    request.alphaMemorySize, request.alphaMemory ? 1 : 2, &out->image, &out->alpha,
                                    0) == -1
               ? -1
               : 0;
}

// 1 when a file of that name can be opened (in an archive or on disk).
int GraphFileExists(const char *path) {
    // The open was logged as an archive the key does not read, the disk having no such file either.
    if (LockedArchiveMet()) return 0;
    // Opening and closing the stream is the test. Nothing is read.
    StreamHandle stream = StreamOpen(path, 0, 1, 0);
    if (!stream) return 0;
    StreamClose(stream);
    return 1;
}

// Logs why a file gave no picture: it is missing, or it is not a picture.
int FailFileLoad(const char *path) {
    // A locked archive gives −1 with no further log.
    if (LockedArchiveMet()) return -1;
    if (!GraphFileExists(path)) return LogPrintf("画像ファイル %s がありません", path);
    return LogPrintf("右記のグラフィックファイルのロードに失敗しました：%s ", path);
}

// Remembers where a graph's picture came from. 0 or -1.
int KeepGraphSource(int handle, const GraphRequest &request) {
    // Always drops the previous source first. With keepSource off, the graph is left with no
    // source, and ReloadAllGraphs skips it.
    GraphRecord *g = GraphOf(handle);
    if (!g) return -1;
    ReleaseGraphSource(g->source);
    g->source = nullptr;
    g->sourceX = g->sourceY = 0;
    if (!request.keepSource) return 0;
    GraphSource *s = static_cast<GraphSource *>(TrackedAllocZeroed(sizeof(GraphSource), nullptr, 0));
    if (!s) return LogWrite("転送する画像データを保存するメモリ領域の確保に失敗しました\n");
    s->refCount = 1;
    s->useTransparent = request.useTransparent;
    if (request.path) {
        s->kind = SOURCE_FILE;
        char full[MAX_PATH];
        // The full name is stored when it fits in the buffer. Otherwise the name is kept as given.
        DWORD length = ProgramGetFullPathName(request.path, sizeof full, full);
        const char *name = length > 0 && length < sizeof full ? full : request.path;
        s->path = static_cast<char *>(TrackedCopy(name, (int64_t)strlen(name) + 1));
        if (!s->path) {
            ReleaseGraphSource(s);
            return LogWrite("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
        }
    } else if (request.memory) {
        s->kind = SOURCE_MEMORY;
        // The alpha copy is only checked when alpha memory was given. The recorded alpha size is 0
        // otherwise.
        s->memory = static_cast<uint8_t *>(TrackedCopy(request.memory, request.memorySize));
        s->memorySize = request.memorySize;
        s->alphaMemory = static_cast<uint8_t *>(TrackedCopy(request.alphaMemory, request.alphaMemorySize));
        s->alphaMemorySize = request.alphaMemory ? request.alphaMemorySize : 0;
        if (!s->memory || (request.alphaMemory && !s->alphaMemory)) {
            ReleaseGraphSource(s);
            return LogWrite("転送する画像データを保存するメモリ領域の確保に失敗しました\n");
        }
    } else {
        s->kind = SOURCE_RASTER;
        // A raster source keeps deep copies of the image and of any alpha image. hasAlpha is only
        // set when the alpha copy succeeds.
        bool copied = CopyRasterImage(request.raster, &s->raster) == 0;
        if (copied && request.alphaRaster && request.alphaRaster->pixels) {
            copied = CopyRasterImage(request.alphaRaster, &s->alphaRaster) == 0;
            s->hasAlpha = copied;
        }
        if (!copied) {
            ReleaseGraphSource(s);
            return LogWrite("転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        }
    }
    GraphOf(handle)->source = s;
    return 0;
}

// The graph shows the whole of its new picture.
int AttachGraphImage(int handle, GraphImage *image) {
    // Drops the previous image's reference, shows the new one from its corner at full size, and
    // rebuilds the tile draw information.
    GraphRecord *g = GraphOf(handle);
    ReleaseGraphImage(g->image);
    g->image = image;
    g->imageX = g->imageY = 0;
    g->width = image->width;
    g->height = image->height;
    return MakeTileDrawInfo(handle);
}

// Software mode: the picture is a SoftImage.
int MakeSoftwareGraphImage(int handle, const GraphCreateParams &params, const GraphPictureInfo *picture, int width,
                           int height) {
    GraphImage *image = static_cast<GraphImage *>(TrackedAllocZeroed(sizeof(GraphImage), nullptr, 0));
    if (!image) return LogWrite("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    image->refCount = 1;
    // The 0 here is where MakeGraphImage passes 1 for hardware mode.
    image->plan = PlanGraphImage(params, picture, 0, ScreenDepthInEffect(), width, height);
    image->width = width;
    image->height = height;
    image->transparentColor = params.transparentColor;
    if (MakeSoftGraphImage(image, image->plan, width, height, params.transparentColor) == -1) {
        TrackedFree(image);
        return -1;
    }
    return AttachGraphImage(handle, image);
}

// Makes the graph's picture (textures of width x height) and its draw information.
int MakeGraphImage(int handle, const GraphCreateParams &params, const GraphPictureInfo *picture, int width,
                   int height) {
    // Sizes come from files and callers: refuse what no texture arithmetic can hold.
    if (width <= 0 || height <= 0 || (int64_t)width * height > INT32_MAX / 8)
        return LogPrintf("グラフィックのサイズが不正です 幅:%d 高さ:%d", width, height);
    // The check above refuses sizes such as 16384 x 16384, whose 268,435,456 pixels exceed
    // INT32_MAX / 8 = 268,435,455.
    if (!gGraphics.hardwareMode) return MakeSoftwareGraphImage(handle, params, picture, width, height);
    if (!gGraphics.device) return -1;
    TexturePlan plan = PlanGraphImage(params, picture, 1, ScreenDepthInEffect(), width, height);
    // Splits the picture into tiles within the device's limits and the parameters.
    std::vector<TextureTile> tiles = PlanTextureTiles(width, height, DeviceTilingCaps(), plan, params);
    for (const TextureTile &t : tiles) {
        // Any tile larger than the device's maximum texture size fails the whole graph.
        if (t.textureWidth > gGraphics.capability.maxTextureWidth || t.textureHeight > gGraphics.capability.maxTextureHeight)
            return LogPrintf("グラフィックのサイズが不正です 幅:%d 高さ:%d", width, height);
        // No tile can hold more levels than its own chain.
        int chain = FullMipChain(t.textureWidth, t.textureHeight);
        // Mip levels end up at the smallest chain of any tile.
        if (plan.mipLevels > chain) plan.mipLevels = chain;
    }
    // Drawing goes into one surface, so a drawable graph is one texture.
    if (plan.renderTarget && tiles.size() != 1)
        return LogPrintf("描画可能なグラフィックは幅 %d 高さ %d より大きくできません", gGraphics.capability.maxTextureWidth,
                         gGraphics.capability.maxTextureHeight);
    // One allocation: the GraphImage followed by its tile array, which set.tiles points to just
    // past the image.
    size_t bytes = sizeof(GraphImage) + tiles.size() * sizeof(TextureTile);
    GraphImage *image = static_cast<GraphImage *>(TrackedAllocZeroed((int32_t)bytes, nullptr, 0));
    if (!image) return LogWrite("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    image->refCount = 1;
    image->plan = plan;
    image->width = width;
    image->height = height;
    GraphTextureSet &set = image->textures;
    set.formatSlot = ChooseFormatSlot(plan);
    set.renderTarget = plan.renderTarget;
    set.managedPool = plan.managedPool;
    set.mipLevels = plan.mipLevels;
    set.multisampleCount = plan.multisampleCount;
    set.multisampleQuality = plan.multisampleQuality;
    set.tileCount = (int)tiles.size();
    set.tiles = reinterpret_cast<TextureTile *>(image + 1);
    for (size_t i = 0; i < tiles.size(); i++) set.tiles[i] = tiles[i];
    // oversize is set when any drawable tile is wider or taller than the screen.
    if (plan.renderTarget)
        for (const TextureTile &t : tiles)
            if (t.textureWidth > ScreenWidth() || t.textureHeight > ScreenHeight()) image->oversize = 1;
    // Textures made before a failure are released along with the memory.
    if (CreateGraphTextures(&set) == -1) {
        ReleaseGraphTextures(&set);
        TrackedFree(image);
        return -1;
    }
    return AttachGraphImage(handle, image);
}

// A reused handle belongs to the caller and is left alone.
int DeleteOnFailure(int handle, int reused) {
    if (!reused) DeleteHandle(&gGraphTable, handle);
    return -1;
}

} // namespace

// A new graph handle with its record ready. -1 when graphics cannot take one.
int NewGraphHandle() {
    if (!gGraphics.started) return FailBeforeStartup();
    int handle = CreateHandle(&gGraphTable, -1);
    if (handle == -1) return -1;
    GraphRecord *g = GraphOf(handle);
    // −1 means that no movie is attached.
    g->movie = -1;
    return handle;
}

namespace {

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

} // namespace

GraphRecord *GraphOf(int handle) {
    // Returns null for an unknown handle, so callers use it as a validity test.
    return reinterpret_cast<GraphRecord *>(LookupHandle(&gGraphTable, handle));
}

int32_t DeleteGraphHandleRecord(HandleRecordHeader *header) { return DeleteGraphRecord(header); }

// Counts the tiles that overlap the graph's view rectangle, grows the record if they exceed the
// inline slots, then fills one entry per overlap. For example, a tile at x 0 with used width 256
// and a view at imageX 200 with width 100 gives graphX 0, tileX 200 and width 56.
int MakeTileDrawInfo(int handle) {
    GraphRecord *g = GraphOf(handle);
    if (!g || !g->image) return -1;
    if (IsSoftImage(&g->image->soft)) return MakeSoftGraphView(g);
    const GraphImage *image = g->image;
    int count = 0;
    for (int i = 0; i < image->textures.tileCount; i++) {
        const TextureTile &t = image->textures.tiles[i];
        if (t.x < g->imageX + g->width && t.x + t.usedWidth > g->imageX && t.y < g->imageY + g->height &&
            t.y + t.usedHeight > g->imageY)
            count++;
    }
    if (count == 0) return LogWrite("テクスチャ描画情報の作成に失敗しました\n");
    if (count > kGraphInlineDrawInfo) {
        // Grows only when the record is smaller. The record is looked up again after the resize.
        int32_t size = (int32_t)(sizeof(GraphRecord) + (size_t)(count - kGraphInlineDrawInfo) * sizeof(TileDrawInfo));
        if (size > g->header.recordSize && ResizeHandleRecord(&gGraphTable, handle, size) == -1)
            return LogWrite("画像描画情報格納用メモリの確保に失敗しました\n");
        g = GraphOf(handle);
    }
    TileDrawInfo *draw = GraphDrawInfo(g);
    int n = 0;
    const float w = (float)g->width, h = (float)g->height;
    for (int i = 0; i < image->textures.tileCount; i++) {
        TextureTile &t = image->textures.tiles[i];
        int left = t.x > g->imageX ? t.x : g->imageX;
        int top = t.y > g->imageY ? t.y : g->imageY;
        int right = t.x + t.usedWidth < g->imageX + g->width ? t.x + t.usedWidth : g->imageX + g->width;
        int bottom = t.y + t.usedHeight < g->imageY + g->height ? t.y + t.usedHeight : g->imageY + g->height;
        if (left >= right || top >= bottom) continue;
        TileDrawInfo &d = draw[n++];
        d.tile = &t;
        d.graphX = left - g->imageX, d.graphY = top - g->imageY;
        d.tileX = left - t.x, d.tileY = top - t.y;
        d.width = right - left, d.height = bottom - top;
        const float xs[2] = {(float)d.graphX, (float)(d.graphX + d.width)};
        const float ys[2] = {(float)d.graphY, (float)(d.graphY + d.height)};
        const float us[2] = {(float)d.tileX / (float)t.textureWidth, (float)(d.tileX + d.width) / (float)t.textureWidth};
        const float vs[2] = {(float)d.tileY / (float)t.textureHeight,
                             (float)(d.tileY + d.height) / (float)t.textureHeight};
        // c & 1 picks the right edge and c >> 1 the bottom, giving corners 0 top-left, 1
        // top-right, 2 bottom-left and 3 bottom-right.
        for (int c = 0; c < 4; c++) {
            d.x[c] = xs[c & 1], d.y[c] = ys[c >> 1];
            d.u[c] = us[c & 1], d.v[c] = vs[c >> 1];
            // True when the corner is on or above the graph's diagonal from (0, h) to (w, 0). With
            // w = h = 100, (0, 0) gives true and (100, 100) gives false.
            d.aboveDiagonal[c] = d.y[c] <= h - d.x[c] * h / w;
        }
    }
    g->drawCount = n;
    return 0;
}

// Defaults: the current global parameters, a new handle, and the source kept for rebuilds, with
// the transparent colour and video memory on.
void InitGraphRequest(GraphRequest *request) {
    memset(request, 0, sizeof *request);
    request->params = gGraphParams;
    request->reuseHandle = -1;
    request->keepSource = 1;
    request->useTransparent = 1;
    request->videoMemory = 1;
}

int MakeGraphWithParams(const GraphCreateParams &params, int width, int height, int noVideoMemory) {
    if (!gGraphics.started) return FailBeforeStartup();
    // Calls from the loading thread are handed to the main thread.
    if (OnLoadingThread()) return MakeGraphOnMainThread(params, width, height, noVideoMemory);
    HoldWhileDeactivated();
    PumpIfNotPumpedThisFrame();
    int handle = NewGraphHandle();
    if (handle == -1) return -1;
    // A new handle is deleted again when the picture cannot be made.
    if (FillEmptyGraph(handle, params, width, height) == -1) return DeleteOnFailure(handle, 0);
    return handle;
}

int FillEmptyGraph(int handle, const GraphCreateParams &params, int width, int height) {
    if (MakeGraphImage(handle, params, nullptr, width, height) == -1) return -1;
    GraphImage *image = GraphOf(handle)->image;
    image->transparentColor = params.transparentColor;
    // Drawable graphs start cleared by the device; the others are cleared here.
    if (!image->plan.renderTarget) {
        // Non-drawable graphs are filled with a zeroed XRGB image of the same size.
        RasterImage black;
        if (CreateXrgb8Image(width, height, &black) == -1)
            return LogWrite("グラフィックの初期化用メモリの確保に失敗しました\n");
        memset(black.pixels, 0, (size_t)black.pitch * height);
        int cleared = TransferToGraph(&black, nullptr, handle, 0, 0, 0);
        ReleaseRasterImage(&black);
        if (cleared == -1) return -1;
    }
    return 0;
}

namespace {

// Makes a graph's picture from decoded images and fills it.
int FillGraphFromRaster(int handle, const GraphCreateParams &params, const RasterImage &image,
                        const RasterImage *alpha, int useTransparent) {
    // The none mask is updated on a copy, so the caller's image keeps its format.
    RasterImage marked = image;
    UpdateNoneMask(&marked.format);
    GraphPictureInfo info = PictureInfo(marked, alpha);
    if (MakeGraphImage(handle, params, &info, image.width, image.height) == -1) return -1;
    GraphImage *gi = GraphOf(handle)->image;
    gi->transparentColor = params.transparentColor;
    gi->useTransparent = useTransparent;
    return TransferToGraph(&marked, alpha && alpha->pixels ? alpha : nullptr, handle, 0, 0, useTransparent);
}

} // namespace

// A new handle is returned as the handle, and a reused one as 0. A file request for a new handle
// may be queued for loading in the background, or may open as a movie when it does not decode.
int CreateGraph(const GraphRequest &request) {
    if (!gGraphics.started) return FailBeforeStartup();
    if (OnLoadingThread()) return CreateGraphOnMainThread(request);
    // Only a path with a new handle counts as a file for queuing and the movie fallback.
    const bool file = request.path && request.reuseHandle == -1;
    if (file && request.async && AsyncLoadWanted()) return QueueGraphFromFile(request);
    HoldWhileDeactivated();
    PumpIfNotPumpedThisFrame();
    const bool reuse = request.reuseHandle != -1;
    // A reused handle must already exist.
    if (reuse && !GraphOf(request.reuseHandle)) return -1;
    int handle = reuse ? request.reuseHandle : NewGraphHandle();
    if (handle == -1) return -1;
    DecodedPicture picture = {};
    const RasterImage *image, *alpha;
    if (request.raster) {
        image = request.raster;
        alpha = request.alphaRaster;
    } else {
        if (DecodeRequest(request, &picture) == -1) {
            // A file that is no picture may be a movie.
            if (file) {
                GraphMovie movie;
                // FillGraphFromMovie deletes the handle itself when it fails.
                if (OpenGraphMovie(request.path, request.params, 0, &movie) == 0)
                    return FillGraphFromMovie(handle, request.params, movie, request.path) == -1 ? -1 : handle;
            }
            if (request.path) FailFileLoad(request.path);
            else LogWrite("メモリ上の画像データのロードに失敗しました\n");
            return DeleteOnFailure(handle, reuse);
        }
        image = &picture.image;
        alpha = picture.alpha.pixels ? &picture.alpha : nullptr;
    }
    int result;
    // A reused handle has its existing picture overwritten at (0, 0). No textures are remade and
    // no source is kept.
    if (reuse) {
        result = TransferToGraph(image, alpha, handle, 0, 0, request.useTransparent);
    } else {
        result = FillGraphFromPicture(handle, request, *image, alpha);
    }
    // This does nothing for a raster request, whose picture stayed zeroed.
    FreeDecoded(&picture);
    if (result == -1) return DeleteOnFailure(handle, reuse);
    return reuse ? 0 : handle;
}

int FillGraphFromPicture(int handle, const GraphRequest &request, const RasterImage &image, const RasterImage *alpha) {
    // The source is only kept once the picture is filled.
    if (FillGraphFromRaster(handle, request.params, image, alpha, request.useTransparent) == -1) return -1;
    return KeepGraphSource(handle, request);
}

int FailGraphFileLoad(const char *path) { return FailFileLoad(path); }

namespace {

// 1 when the file is named or marked as a picture: one that does not decode
// is a broken picture, not a movie, and is not handed to the movie players
// (which would take their time over it and fill the log).
int NamedOrMarkedAsPicture(const char *path) {
    // Extensions count only when the last dot follows any path separator, so "dir.v/file" is not
    // matched.
    static const char *const kExtensions[] = {".bmp", ".dib", ".png", ".jpg", ".jpeg", ".jpe", ".tga", ".dds"};
    const char *dot = strrchr(path, '.');
    if (dot && !strpbrk(dot, "\\/"))
        for (const char *extension : kExtensions)
            if (_stricmp(dot, extension) == 0) return 1;
    unsigned char head[4] = {};
    StreamHandle stream = StreamOpen(path, 0, 1, 0);
    if (!stream) return 0;
    const int got = StreamRead(head, 1, sizeof head, stream);
    StreamClose(stream);
    // Checks the well-known BMP, PNG, DDS and JPEG signatures.
    if (got < 2) return 0;
    if (head[0] == 'B' && head[1] == 'M') return 1;
    if (got == 4 && (memcmp(head, "\x89PNG", 4) == 0 || memcmp(head, "DDS ", 4) == 0)) return 1;
    return got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

} // namespace

// Returns −1 with the handle at −1 when the file is missing or looks like a picture. openMovie may
// change alphaMode through its pointer.
int OpenGraphMovie(const char *path, const GraphCreateParams &params, int fromWorker, GraphMovie *movie) {
    movie->handle = -1;
    movie->alphaMode = params.movieAlpha;
    if (!GraphFileExists(path) || NamedOrMarkedAsPicture(path)) return -1;
    movie->handle = UpperHooks().openMovie(&movie->alphaMode, path, &movie->width, &movie->height, fromWorker);
    return movie->handle == -1 ? -1 : 0;
}

int FillGraphFromMovie(int handle, const GraphCreateParams &params, const GraphMovie &movie, const char *path) {
    GraphCreateParams shaped = params;
    GraphPictureInfo info = {};
    int width = movie.width;
    if (movie.alphaMode) {
        // The right half of each frame is the alpha picture of the left half.
        width /= 2;
        shaped.alphaChannel = 1;
        info.hasAlpha = 1;
    }
    // On failure the movie is freed and the handle deleted here, not by the caller.
    if (MakeGraphImage(handle, shaped, &info, width, movie.height) == -1) {
        UpperHooks().freeMovie(movie.handle);
        LogPrintf("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", path);
        DeleteHandle(&gGraphTable, handle);
        return -1;
    }
    GraphRecord *g = GraphOf(handle);
    g->image->transparentColor = shaped.transparentColor;
    g->movie = movie.handle;
    // The movie's frame callback fills the graph, the first frame at once.
    UpperHooks().showMovie(movie.handle, handle);
    return 0;
}

int CreateGraphFromRaster(const RasterImage *image, const RasterImage *alphaImage, int flags) {
    if (!image || !image->pixels) return -1;
    GraphRequest request;
    InitGraphRequest(&request);
    request.raster = image;
    request.alphaRaster = alphaImage;
    // Setting bit 0 keeps no source, so ReloadAllGraphs leaves the graph out.
    request.keepSource = !(flags & 1);
    return CreateGraph(request);
}

int MakeStageLookupGraph() {
    // Does nothing while the lookup graph exists.
    if (GraphOf(gLookupGraph)) return 0;
    RasterImage white;
    PixelFormatInfo rgb;
    MakeRgb24Format(&rgb);
    if (CreateRasterImage(8, 8, &rgb, &white) == -1) return -1;
    // An 8x8 24-bit image of all 0xFF bytes, made with no alpha test, alpha channel or mips.
    memset(white.pixels, 0xFF, (size_t)white.pitch * 8);
    GraphRequest request;
    InitGraphRequest(&request);
    request.params.alphaTest = 0;
    request.params.alphaChannel = 0;
    request.params.mipLevels = 0;
    request.raster = &white;
    gLookupGraph = CreateGraph(request);
    ReleaseRasterImage(&white);
    return gLookupGraph == -1 ? -1 : 0;
}

IDirect3DBaseTexture9 *StageLookupTexture() {
    GraphRecord *g = GraphOf(gLookupGraph);
    // The texture of the first tile, or null when the graph is gone or has no draw entry.
    return g && g->drawCount > 0 ? GraphDrawInfo(g)[0].tile->texture : nullptr;
}

} // namespace quill

using namespace quill;

// ---- Public calls ----

int LoadGraphFromFile(const char *path, int notInVideoMemory) {
    if (!path) return FailQuietly("file name is NULL");
    GraphRequest request;
    InitGraphRequest(&request);
    request.path = path;
    request.videoMemory = !notInVideoMemory;
    // The async setting is used only by CreateGraph's file path.
    request.async = AsyncLoadSetting();
    return CreateGraph(request);
}

int CreateGraphFromMemory(const void *image, int size, const void *alphaImage, int alphaSize) {
    if (!image || size <= 0) return LogWrite("メモリ上の画像データのロードに失敗しました\n");
    GraphRequest request;
    InitGraphRequest(&request);
    request.memory = image;
    request.memorySize = size;
    // Alpha is passed only when both the pointer and a positive size are given.
    if (alphaImage && alphaSize > 0) {
        request.alphaMemory = alphaImage;
        request.alphaMemorySize = alphaSize;
    }
    return CreateGraph(request);
}

int MakeGraph(int width, int height, int notInVideoMemory) {
    // With asynchronous loading wanted after start-up, the graph is queued instead of made now.
    if (gGraphics.started && AsyncLoadWanted()) return QueueMakeGraph(gGraphParams, width, height, notInVideoMemory);
    return MakeGraphWithParams(gGraphParams, width, height, notInVideoMemory);
}

// Shares the source graph's image and source, adding a reference to each. The size is clipped to
// the source. For example, x 80 with width 50 in a 100-wide graph gives width 20.
int DeriveGraph(int x, int y, int width, int height, int sourceGraph) {
    if (!gGraphics.started) return FailBeforeStartup();
    GraphRecord *from = GraphOf(sourceGraph);
    if (!from || !from->image) return -1;
    if (x < 0 || y < 0 || x >= from->width || y >= from->height || width <= 0 || height <= 0)
        return FailQuietly("part outside the source graph or size not positive");
    if (width > from->width - x) width = from->width - x;
    if (height > from->height - y) height = from->height - y;
    int handle = NewGraphHandle();
    if (handle == -1) return -1;
    // Fetched again after NewGraphHandle, which changes the handle table.
    from = GraphOf(sourceGraph);
    GraphRecord *g = GraphOf(handle);
    g->image = from->image;
    g->image->refCount++;
    // Offsets add up, so a graph derived from a derived graph still points into the shared image.
    // For example, imageX 10 plus x 5 gives 15.
    g->imageX = from->imageX + x, g->imageY = from->imageY + y;
    g->width = width, g->height = height;
    g->source = from->source;
    if (g->source) g->source->refCount++;
    g->sourceX = from->sourceX + x, g->sourceY = from->sourceY + y;
    if (MakeTileDrawInfo(handle) == -1) return DeleteOnFailure(handle, 0);
    return handle;
}

int FreeGraph(int graph) {
    // A graph still loading can be deleted too: its load is cancelled or waited for.
    if (!LookupHandleAny(&gGraphTable, graph)) return -1;
    // Deleting runs DeleteGraphRecord, which releases the graph's references.
    return DeleteHandle(&gGraphTable, graph);
}

int GraphSize(int graph, int *width, int *height) {
    GraphRecord *g = GraphOf(graph);
    if (!g) return -1;
    if (width) *width = g->width;
    if (height) *height = g->height;
    return 0;
}

int SetGraphTransparentColor(int red, int green, int blue) {
    // Packed as 0xRRGGBB with each part held to 0-255. For example, (300, −5, 128) gives 0xFF0080.
    gGraphParams.transparentColor = (uint32_t)Clamp255(red) << 16 | (uint32_t)Clamp255(green) << 8 | (uint32_t)Clamp255(blue);
    return 0;
}

int SetGraphAlphaTest(int on) {
    gGraphParams.alphaTest = on != 0;
    return 0;
}

int SetGraphAlphaChannel(int on) {
    gGraphParams.alphaChannel = on != 0;
    return 0;
}

int SetGraphBitDepth(int depth) {
    // 0, 16 and 32 are the only depths accepted.
    if (depth != 0 && depth != 16 && depth != 32) return -1;
    gGraphParams.bitDepth = depth;
    return 0;
}

int SetGraphMipLevels(int levels) {
    if (levels < -1) return -1;
    gGraphParams.mipLevels = levels;
    return 0;
}

int SetGraphMaxTextureSize(int size) {
    // Tiles are powers of two of at least 8 when the size matters.
    if (size != 0 && (size < 8 || (size & (size - 1)) != 0)) return -1;
    gGraphParams.userMaxTextureSize = size;
    return 0;
}

int SetGraphMovieAlpha(int on) {
    gGraphParams.movieAlpha = on != 0;
    return 0;
}

int SetGraphNoSplit(int on) {
    gGraphParams.noSplit = on != 0;
    return 0;
}

int SetGraphManagedPool(int on) {
    gGraphParams.managedPool = on != 0;
    return 0;
}

int SetDrawableGraphs(int on, int withAlpha) {
    gGraphParams.renderTarget = on != 0;
    gGraphParams.renderTargetAlpha = withAlpha != 0;
    return 0;
}

namespace quill {

// ---- Device rebuilds ----

void ReleaseGraphDeviceObjects() {
    // Releases the textures of every graph but keeps the records, images and sources for
    // RecreateGraphDeviceObjects or ReloadAllGraphs.
    if (!gGraphTable.initialised) return;
    for (HandleListNode *n = gGraphTable.listHead.next; n && n != &gGraphTable.listTail; n = n->next) {
        GraphRecord *g = static_cast<GraphRecord *>(n->data);
        if (g->image) ReleaseImageTextures(g->image);
    }
}

// Only makes images that have tiles and whose first tile has no texture, so an image whose
// textures exist is skipped.
int RecreateGraphDeviceObjects() {
    if (!gGraphTable.initialised) return 0;
    int result = 0;
    std::vector<const GraphImage *> made; // derived graphs share their image: make it once
    for (HandleListNode *n = gGraphTable.listHead.next; n && n != &gGraphTable.listTail; n = n->next) {
        GraphRecord *g = static_cast<GraphRecord *>(n->data);
        if (!g->image || g->image->textures.tileCount == 0 || g->image->textures.tiles[0].texture) continue;
        // An image already made in this call is skipped.
        if (std::find(made.begin(), made.end(), g->image) != made.end()) continue;
        made.push_back(g->image);
        if (CreateGraphTextures(&g->image->textures) == -1) {
            // All tiles or none, so that a later rebuild makes them all.
            ReleaseImageTextures(g->image);
            result = -1;
        }
    }
    return result;
}

namespace {

// Graphs of the same file or memory picture one after another share one decode.
bool SameDecode(const GraphSource *last, const GraphSource *s) {
    if (!last || last->kind != s->kind) return false;
    if (last == s) return true;
    if (s->kind == SOURCE_FILE) return strcmp(last->path, s->path) == 0;
    return last->memorySize == s->memorySize && last->alphaMemorySize == s->alphaMemorySize &&
           memcmp(last->memory, s->memory, (size_t)s->memorySize) == 0 &&
           (s->alphaMemorySize == 0 || memcmp(last->alphaMemory, s->alphaMemory, (size_t)s->alphaMemorySize) == 0);
}

} // namespace

// Walks the slots in order and writes each image once from its kept source. A decode is reused
// while consecutive graphs share it, raster sources are used directly, and a graph without a
// source is skipped.
int ReloadAllGraphs() {
    LogWrite("グラフィックを復帰します\n");
    int result = 0;
    DecodedPicture last = {};
    const GraphSource *lastSource = nullptr;
    // A picture shared by a graph and the graphs derived from it comes back
    // once, whole, whatever rectangles of it are left.
    std::vector<const GraphImage *> restored;
    for (int slot = gGraphTable.lowestSlot; gGraphTable.initialised && slot <= gGraphTable.highestSlot; slot++) {
        HandleRecordHeader *header = gGraphTable.slots[slot];
        if (!header) continue;
        GraphRecord *g = reinterpret_cast<GraphRecord *>(header);
        GraphSource *s = g->source;
        if (!s || !g->image) continue;
        // An image already restored in this call is not written again.
        if (std::find(restored.begin(), restored.end(), g->image) != restored.end()) continue;
        restored.push_back(g->image);
        const RasterImage *image = nullptr, *alpha = nullptr;
        if (s->kind == SOURCE_RASTER) {
            image = &s->raster;
            alpha = s->hasAlpha ? &s->alphaRaster : nullptr;
        } else {
            // A new source frees the last decode before decoding again.
            if (!SameDecode(lastSource, s)) {
                FreeDecoded(&last);
                lastSource = nullptr;
                GraphRequest request;
                InitGraphRequest(&request);
                request.path = s->kind == SOURCE_FILE ? s->path : nullptr;
                request.memory = s->memory, request.memorySize = s->memorySize;
                request.alphaMemory = s->alphaMemory, request.alphaMemorySize = s->alphaMemorySize;
                if (DecodeRequest(request, &last) == -1) {
                    if (s->kind == SOURCE_FILE) LogPrintf("ファイル:%s がロードできませんでした", s->path);
                    else LogPrintf("メモリからの画像データのローができませんでした");
                    continue;
                }
                lastSource = s;
            }
            image = &last.image;
            alpha = last.alpha.pixels ? &last.alpha : nullptr;
        }
        // The picture's corner lies where the graph's source position says, in the whole image.
        const GraphImage *gi = g->image;
        // The whole picture is written with its corner at imageX − sourceX. For example, a derived
        // graph at imageX 15 and sourceX 15 writes from 0.
        if (TransferToGraphImage(image, alpha, gi, g->imageX - g->sourceX, g->imageY - g->sourceY, 0, 0, gi->width,
                                 gi->height, s->useTransparent) == -1)
            result = -1;
    }
    // The last cached decode is freed once all graphs are done.
    FreeDecoded(&last);
    LogWrite("グラフィックの復帰が完了しました\n");
    return result;
}

} // namespace quill

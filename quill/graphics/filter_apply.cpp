// ApplyImageFilter: checking and clipping the rectangles, choosing between a
// shader pass on the device and the memory path, work graphs, and the
// in-place rule found by the start-up self-test.
#include <string.h>

#include <algorithm>
#include <vector>

#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/filter.h"
#include "graphics/filter_pass.h"
#include "graphics/graph.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "quill.h"

namespace quill {

// Stays 0 until the start-up self-test sets it, so until then every run sets workMode in
// ApplyImageFilter and goes through a work graph, even a filter whose source and destination
// rectangles are the same.
int filterInPlaceOk = 0;
FilterTestHooks gFilterTestHooks;
FilterStats gFilterStats;

namespace {

// The filter shader table: one shader handle per shader file, made on first
// use; a handle that went with the graphics it was made under is made again.
struct FilterShaderSlot {
    const char *name;
    int handle;
};
// Slots fill from the front, and a null name marks the first free slot. When all 32 slots hold
// other names, FilterShader returns nullptr for a new name, and RunWithShaders then leaves the job
// to the memory path.
FilterShaderSlot gFilterShaders[32];

// Work graphs, reused while they are large enough.
int gWorkGraphs[2] = {-1, -1};

// Looks for the slot with this name, or else the first free one. A cached shader is returned only
// if its handle still resolves to a live object. Otherwise the shader is made again from the
// archive. The name stays in the slot even when making it fails, so the next call finds the same
// slot and tries again.
IUnknown *FilterShader(const char *name) {
    int slot = 0;
    while (slot < 32 && gFilterShaders[slot].name && strcmp(gFilterShaders[slot].name, name) != 0) slot++;
    if (slot == 32) return nullptr;
    FilterShaderSlot &s = gFilterShaders[slot];
    const ShaderRecord *r = reinterpret_cast<const ShaderRecord *>(LookupHandle(&gShaderTable, s.handle));
    // The failShaderFile hook skips the cached object too, so a test can force failure after a
    // shader was already made.
    if (s.name && r && r->object && !gFilterTestHooks.failShaderFile) return r->object;
    s.name = name;
    s.handle = gFilterTestHooks.failShaderFile ? -1 : CreateShaderFromArchive(name, 0);
    r = reinterpret_cast<const ShaderRecord *>(LookupHandle(&gShaderTable, s.handle));
    if (!r || !r->object) {
        s.handle = -1;
        LogPrintf("フィルター用シェーダーの作成に失敗しました %s", name);
        return nullptr;
    }
    return r->object;
}

// A drawable graph with alpha of at least width x height, kept for later runs.
GraphRecord *WorkGraph(int index, int width, int height) {
    // The work graph is reused only if it covers the request in both directions. Otherwise it is
    // replaced by one as large as the old and new sizes in each direction, so it never shrinks.
    // For example, an old 256x64 and a request for 128x128 give a new 256x128.
    GraphRecord *g = GraphOf(gWorkGraphs[index]);
    if (g && g->width >= width && g->height >= height) return g;
    if (g) FreeGraph(gWorkGraphs[index]);
    GraphCreateParams params = CurrentGraphParams();
    // The work graph must be a render target with alpha so that passes can draw into it and later
    // passes or read-back keep alpha. Mipmaps and multisampling are turned off.
    params.renderTarget = 1, params.renderTargetAlpha = 1, params.alphaChannel = 1;
    params.renderTargetFloat = 0, params.renderTargetChannels = 0;
    params.bitDepth = 32, params.mipLevels = 0, params.multisampleCount = 0, params.multisampleQuality = 0;
    params.userMaxTextureSize = 0, params.alphaTest = 0;
    if (g) width = std::max(width, g->width), height = std::max(height, g->height);
    gWorkGraphs[index] = MakeGraphWithParams(params, width, height, 0);
    g = DrawableGraph(gWorkGraphs[index]);
    if (!g) LogWrite("フィルター用の作業グラフの作成に失敗しました\n");
    return g;
}

// A graph the shader path can sample: one texture tile.
bool SingleTile(const GraphRecord *g) { return g && g->image && g->image->textures.tileCount == 1 && g->image->textures.tiles[0].texture; }

// Turns a position in graph coordinates into texel coordinates in the graph's only tile: the
// graph's image offset plus x, minus the tile's origin. For example, imageX 16, tile x 0 and x 4
// give texel 20. The caller must have checked SingleTile.
FilterInput InputOf(const GraphRecord *g, int x, int y) {
    const TextureTile &t = g->image->textures.tiles[0];
    return {t.texture, g->imageX + x - t.x, g->imageY + y - t.y, t.textureWidth, t.textureHeight};
}

// ---- The memory path ----

// A graph the device keeps only in video memory, copied into a work graph
// (which can be read back). Its handle, or -1.
int CopyToWorkGraph(const GraphRecord *g, int x, int y, int width, int height) {
    // A zeroed pass with no shader is a plain copy. The rectangle lands at (0, 0) of work graph 0,
    // which is why the caller resets x and y.
    if (!SingleTile(g)) return -1;
    GraphRecord *work = WorkGraph(0, width, height);
    if (!work) return -1;
    FilterPass copy = {};
    copy.outWidth = width, copy.outHeight = height;
    if (DrawFilterPass(nullptr, copy, InputOf(g, x, y), width, height, nullptr, GraphSurface(work), 0, 0) == -1) return -1;
    return gWorkGraphs[0];
}

// Pixels of a graph's rectangle (graph coordinates, inside it) as 0xAARRGGBB.
int ReadGraphPixels(int handle, int x, int y, int width, int height, FilterPixels *out) {
    out->width = width, out->height = height;
    // The size is computed in size_t so that a large width times height does not overflow int.
    out->pixels.resize((size_t)width * height);
    RasterImage view = {};
    const GraphRecord *g = GraphOf(handle);
    if (!DrawableGraph(handle) && SingleTile(g)) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(g->image->textures.tiles[0].surface->GetDesc(&desc)) && desc.Pool == D3DPOOL_DEFAULT) {
            const int copy = CopyToWorkGraph(g, x, y, width, height);
            if (copy == -1) return LogWrite("フィルターの入力グラフの画素を読み出せませんでした\n");
            handle = copy, x = y = 0;
        }
    }
    if (DrawableGraph(handle)) {
        RECT r = {x, y, x + width, y + height};
        if (OpenDrawTargetPixels(&r, &view, handle, 1, 0) == -1)
            return LogWrite("フィルターの入力グラフの画素を読み出せませんでした\n");
    }
    IDirect3DSurface9 *locked = nullptr;
    if (!view.pixels) {
        // A graph held in a lockable (managed) texture.
        if (!SingleTile(g)) return LogWrite("フィルターの入力グラフの画素を読み出せませんでした\n");
        const TextureTile &t = g->image->textures.tiles[0];
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        // Uses the same texel offset as InputOf, so the locked rectangle is the requested one
        // inside a shared texture.
        RECT r = {g->imageX + x - t.x, g->imageY + y - t.y, g->imageX + x - t.x + width, g->imageY + y - t.y + height};
        if (FAILED(t.surface->GetDesc(&desc)) || PixelFormatOfSurface(desc.Format, &view.format) == -1 ||
            FAILED(t.surface->LockRect(&lr, &r, D3DLOCK_READONLY)))
            return LogWrite("フィルターの入力グラフの画素を読み出せませんでした\n");
        locked = t.surface;
        view.width = width, view.height = height, view.pitch = lr.Pitch;
        view.pixels = static_cast<uint8_t *>(lr.pBits);
    }
    const bool hasAlpha = view.format.alphaMask != 0;
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++) {
            int r = 0, gr = 0, b = 0, a = 255;
            GetRasterPixel(&view, col, row, &r, &gr, &b, &a);
            // A format without an alpha mask reads as fully opaque, whatever GetRasterPixel left
            // in a.
            if (!hasAlpha) a = 255;
            out->pixels[(size_t)row * width + col] = ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)gr << 8) | (uint32_t)b;
        }
    if (locked) locked->UnlockRect();
    else CloseDrawTargetPixels();
    return 0;
}

// Describes one filter job once its arguments are checked and clipped. workMode means the result
// is built in a work graph and copied into the destination at the end.
struct FilterRun {
    int blend, kind;
    int p[kFilterParamCount];
    int ratio;
    int source, blendGraph, dest;
    int x, y, width, height; // source rectangle (clipped)
    int blendX, blendY, destX, destY;
    int outWidth, outHeight;
    int workMode;
};

// Reads the source, and for blends an equal-sized rectangle of the blend graph at the blend
// position. For the gradient map it reads the gradient graph's whole top row; ApplyImageFilter has
// already checked that handle. The result is then written to the destination.
int RunInMemory(const FilterRun &run) {
    FilterPixels source, blendPixels, out;
    std::vector<uint32_t> gradient;
    if (ReadGraphPixels(run.source, run.x, run.y, run.width, run.height, &source) == -1) return -1;
    if (run.blend && ReadGraphPixels(run.blendGraph, run.blendX, run.blendY, run.width, run.height, &blendPixels) == -1)
        return -1;
    if (!run.blend && run.kind == kFilterGradientMap) {
        FilterPixels row;
        const GraphRecord *g = GraphOf(run.p[0]);
        if (ReadGraphPixels(run.p[0], 0, 0, g->width, 1, &row) == -1) return -1;
        gradient.swap(row.pixels);
    }
    RunFilterInMemory(run.blend, run.kind, run.p, run.ratio, source, &blendPixels, gradient, &out);
    // The result is complete in memory before the destination is written, so
    // the memory path is exact in place as well.
    RasterImage image = {};
    // The output words are 0xAARRGGBB, four bytes per pixel, which is what the ARGB8 format and a
    // pitch of width * 4 describe.
    MakeArgb8Format(&image.format);
    image.width = out.width, image.height = out.height, image.pitch = out.width * 4;
    image.pixels = reinterpret_cast<uint8_t *>(out.pixels.data());
    gFilterStats.processorRuns++;
    return TransferToGraph(&image, nullptr, run.dest, run.destX, run.destY, 0);
}

// ---- The shader path ----

// 1 ran, 0 cannot run here (take the memory path), -1 failed.
int RunWithShaders(const FilterRun &run) {
    const GraphRecord *source = GraphOf(run.source), *blend = run.blend ? GraphOf(run.blendGraph) : nullptr;
    const GraphRecord *gradient = !run.blend && run.kind == kFilterGradientMap ? GraphOf(run.p[0]) : nullptr;
    GraphRecord *dest = DrawableGraph(run.dest);
    // Returns 0 when the destination cannot be drawn to or any sampled graph spans more than one
    // tile, which sends the job to the memory path.
    if (!dest || !SingleTile(source) || (run.blend && !SingleTile(blend)) || (gradient && !SingleTile(gradient))) return 0;
    const int passes = FilterPassCount(run.blend, run.kind, run.p);
    // Every shader first, so that a missing one leaves the memory path the whole job.
    for (int i = 0; i < passes; i++) {
        // Only pass.shader is read from this dummy 1x1 pass.
        FilterPass pass = MakeFilterPass(run.blend, run.kind, run.p, run.ratio, i, 1, 1, 0, 0, 1, 1);
        if (!FilterShader(pass.shader)) return 0;
    }
    // A work-graph run ends with a Copy.pso pass into the destination, so that shader is needed as
    // well.
    if (run.workMode && !FilterShader("Copy.pso")) return 0;
    FilterInput input = InputOf(source, run.x, run.y), second = {};
    if (run.blend) second = InputOf(blend, run.blendX, run.blendY);
    int width = run.width, height = run.height;
    for (int i = 0; i < passes; i++) {
        const bool last = i == passes - 1;
        FilterPass pass = MakeFilterPass(run.blend, run.kind, run.p, run.ratio, i, width, height, input.x, input.y,
                                         input.textureWidth, input.textureHeight);
        if (gradient) {
            const TextureTile &t = gradient->image->textures.tiles[0];
            second = InputOf(gradient, 0, 0);
            // u = luminance * (count - 1) / size + (first texel's centre), v = the top row's centre.
            pass.constants[0][0] = (float)(gradient->width - 1) / (float)t.textureWidth;
            pass.constants[0][1] = ((float)second.x + 0.5f) / (float)t.textureWidth;
            pass.constants[0][2] = ((float)second.y + 0.5f) / (float)t.textureHeight;
            pass.constantCount = 1;
        }
        GraphRecord *out = dest;
        int outX = run.destX, outY = run.destY;
        if (run.workMode || !last) {
            // Alternates work graphs 0 and 1 so that a pass never reads the graph it writes. For
            // three passes, the outputs are work 0, work 1 and then the destination; in workMode
            // they are work 0, work 1, work 0 and then the copy.
            out = WorkGraph(i & 1, pass.outWidth, pass.outHeight);
            outX = outY = 0;
            if (!out) return -1;
        }
        // A downscale pass reads twice its output size. For example, outWidth 32 means the pass
        // reads 64 input pixels.
        const int inWidth = pass.downScale ? pass.outWidth * 2 : width, inHeight = pass.downScale ? pass.outHeight * 2 : height;
        if (DrawFilterPass(FilterShader(pass.shader), pass, input, inWidth, inHeight,
                           (pass.blendInput || pass.gradient) ? &second : nullptr, GraphSurface(out), outX, outY) == -1)
            return -1;
        // The output just written becomes the next pass's input, together with its size.
        input = InputOf(out, outX, outY);
        width = pass.outWidth, height = pass.outHeight;
    }
    if (run.workMode) {
        FilterPass copy = {};
        copy.shader = "Copy.pso";
        copy.outWidth = width, copy.outHeight = height;
        if (DrawFilterPass(FilterShader("Copy.pso"), copy, input, width, height, nullptr, GraphSurface(dest), run.destX,
                           run.destY) == -1)
            return -1;
    }
    gFilterStats.shaderRuns++;
    return 1;
}

// Clips the source rectangle, the blend position and the destination position
// together. false when nothing is left.
bool ClipRun(FilterRun *run, int right, int bottom, int factor) {
    // factor is the number of source pixels per destination pixel: the downscale factor, otherwise
    // 1. The shift is rounded up to a multiple of factor so the destination moves by whole pixels.
    // For example, with factor 4, x = -3 gives shift 4, so x becomes 1 and destX grows by 1. The
    // blend graph's width is checked later by the caller.
    const GraphRecord *s = GraphOf(run->source), *d = GraphOf(run->dest);
    // Negative coordinates move the rectangles together.
    int shiftX = std::max({0, -run->x, -run->destX * factor, run->blend ? -run->blendX : 0});
    int shiftY = std::max({0, -run->y, -run->destY * factor, run->blend ? -run->blendY : 0});
    if (factor > 1) shiftX = (shiftX + factor - 1) / factor * factor, shiftY = (shiftY + factor - 1) / factor * factor;
    run->x += shiftX, run->y += shiftY, run->blendX += shiftX, run->blendY += shiftY;
    run->destX += shiftX / factor, run->destY += shiftY / factor;
    // The right edge is limited by the source width and by the destination room that is left,
    // scaled into source pixels.
    right = std::min({right, s->width, run->x + (d->width - run->destX) * factor});
    bottom = std::min({bottom, s->height, run->y + (d->height - run->destY) * factor});
    run->width = right - run->x, run->height = bottom - run->y;
    return run->width > 0 && run->height > 0;
}

} // namespace

// The checks run in a fixed order. A rectangle that is empty after clipping, or that gives no
// output, returns 0 and draws nothing.
int ApplyImageFilter(int blend, int sourceGraph, int blendGraph, int destGraph, int blendRatio, int kind, int left,
                     int top, int right, int bottom, int blendX, int blendY, int destX, int destY,
                     const int *params) {
    if (!gGraphics.started) return -1;
    if (!GraphOf(sourceGraph) || !GraphOf(destGraph) || (blend && !GraphOf(blendGraph)))
        return LogWrite("フィルターに渡されたグラフハンドルが無効です\n");
    if (kind < 0 || kind >= (blend ? (int)kBlendFilterKindCount : (int)kFilterKindCount))
        return LogPrintf("フィルターの種類 %d は範囲外です", kind);
    if (left >= right || top >= bottom) return LogWrite("フィルターの矩形の左上と右下が逆です\n");
    if (!gGraphics.hardwareMode || !gGraphics.device) return LogWrite("ソフトウエアレンダリングモードではフィルターを使用できません\n");
    FilterRun run = {};
    run.blend = blend ? 1 : 0, run.kind = kind;
    ClampFilterParams(run.blend, kind, params, run.p);
    if (!blend && kind == kFilterGradientMap && !GraphOf(run.p[0]))
        return LogWrite("グラデーションマップのグラデーショングラフが無効です\n");
    run.ratio = std::min(255, std::max(0, blendRatio));
    run.source = sourceGraph, run.blendGraph = blendGraph, run.dest = destGraph;
    run.x = left, run.y = top, run.blendX = blendX, run.blendY = blendY, run.destX = destX, run.destY = destY;
    const int factor = !blend && kind == kFilterDownScale ? run.p[0] : 1;
    if (!ClipRun(&run, right, bottom, factor)) return 0;
    // Trims the width and height to a multiple of the factor. For example, 30 wide with factor 4
    // keeps 28 and gives an output 7 wide.
    if (factor > 1) run.width -= run.width % factor, run.height -= run.height % factor;
    FilterOutputSize(run.blend, kind, run.p, run.width, run.height, &run.outWidth, &run.outHeight);
    if (run.outWidth <= 0 || run.outHeight <= 0) return 0;
    if (blend) {
        const GraphRecord *b = GraphOf(blendGraph);
        if (run.blendX + run.width > b->width || run.blendY + run.height > b->height)
            return LogWrite("ブレンドグラフが処理する矩形より小さいです\n");
    }
    FlushBatch();
    // The position test does not compare graph handles, so a run into another graph at a different
    // position also goes through a work graph.
    run.workMode = FilterKindFacts(run.blend, kind).workGraph || run.x != run.destX || run.y != run.destY ||
                   !filterInPlaceOk;
    // The same holds for the blend graph (and the gradient) when it is the destination.
    if ((blend && blendGraph == destGraph && (run.blendX != run.destX || run.blendY != run.destY)) ||
        (!blend && kind == kFilterGradientMap && run.p[0] == destGraph))
        run.workMode = 1;
    if (run.workMode) gFilterStats.workGraphRuns++;
    BeginSceneOnce();
    if (gGraphics.programmableShaders && !gFilterTestHooks.noShaders) {
        const int done = RunWithShaders(run);
        // A shader result of 0 means the shaders cannot run this job, so it falls through to the
        // memory path. A result of 1 means success (returned as 0), and -1 means failure.
        if (done != 0) return done == 1 ? 0 : -1;
    }
    return RunInMemory(run);
}

// Null names make FilterShader treat every slot as free. The work graphs are forgotten, not freed,
// so WorkGraph finds no graph for -1 and makes new ones.
void ResetImageFilterState() {
    for (FilterShaderSlot &s : gFilterShaders) s = {nullptr, -1};
    gWorkGraphs[0] = gWorkGraphs[1] = -1;
}

// The work graph is skipped only if the self-test passed and the kind does not always need one.
int ApplyImageFilterInPlace(int graph, int kind, const int *params) {
    const GraphRecord *g = GraphOf(graph);
    if (!g) return -1;
    return ApplyImageFilter(0, graph, -1, graph, 255, kind, 0, 0, g->width, g->height, 0, 0, 0, 0, params);
}

} // namespace quill

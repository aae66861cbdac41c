// Software mode's drawing: the shape, graph and text calls hand their work to
// the software renderer with the draw target's SoftImage and the current draw
// settings, and graphs keep their pictures in SoftImages.
#include "graphics/soft_paint.h"

#include <math.h>
#include <string.h>

#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "image/soft_draw.h"

namespace quill {

// Only records the request (0 or 1) made through SetSoftwareRendering.
int gSoftwareRenderingRequested = 0;

namespace {

// A colour value of the screen's layout in the layout of the destination
// (a drawable graph may have another depth than the screen).
uint32_t DestinationColour(const SoftImage *destination, unsigned colour) {
    int r, g, b;
    SplitColorCode(colour, &r, &g, &b);
    // RGB565 keeps the top 5, 6 and 5 bits: (255, 128, 64) gives 31<<11 | 32<<5 | 8 = 0xFC08.
    if (destination->base->kind == SOFT_RGB565) return (uint32_t)(r >> 3) << 11 | (uint32_t)(g >> 2) << 5 | (uint32_t)(b >> 3);
    // Every other kind gets an opaque 0xFFRRGGBB value.
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

// Where the graph's pixels count as see-through when drawn with the transparent flag.
int GraphTransparency(const GraphRecord *g, int transparent) {
    // The flag takes effect only when the image uses its transparent colour or has an alpha
    // channel.
    return transparent && (g->image->useTransparent || g->image->soft.base->hasAlpha) ? 1 : 0;
}

} // namespace

// Returns null when the target graph is unknown or has no soft image, or when the screen image is
// not soft; each caller then returns -1.
SoftImage *SoftDrawTarget() {
    // The front screen shows what is drawn on it from the next timer tick.
    gTarget.frontDrawn = 1;
    const int target = CurrentDrawTarget();
    if (target != QUILL_FRONT_SCREEN && target != QUILL_BACK_SCREEN) {
        GraphRecord *g = GraphOf(target);
        // GraphOf may return null, for example for a handle with no graph.
        return g && IsSoftImage(&g->softView) ? &g->softView : nullptr;
    }
    return IsSoftImage(&gGraphics.screenImage) ? &gGraphics.screenImage : nullptr;
}

SoftDrawSettings CurrentSoftSettings() {
    SoftDrawSettings s;
    s.brightR = gDraw.brightR, s.brightG = gDraw.brightG, s.brightB = gDraw.brightB;
    s.blendKind = gDraw.blendKind, s.blendParam = gDraw.blendParam;
    s.left = gTarget.left, s.top = gTarget.top, s.right = gTarget.right, s.bottom = gTarget.bottom;
    // An empty region is collapsed to zero width, so the renderer draws nothing.
    if (gTarget.regionEmpty) s.right = s.left;
    return s;
}

int SoftPaintBox(int x1, int y1, int x2, int y2, unsigned colour, int filled) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    const SoftDrawSettings s = CurrentSoftSettings();
    const uint32_t c = DestinationColour(target, colour);
    if (filled) {
        SoftFillRect(target, x1, y1, x2, y2, c, s);
        return 0;
    }
    // Orders the corners so that l <= r and t <= b.
    int l = x1 < x2 ? x1 : x2, r = x1 < x2 ? x2 : x1, t = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    // A zero-width or zero-height border draws nothing and returns 0.
    if (l == r || t == b) return 0;
    // The border's four strips, each pixel once: the top row, the right and
    // left columns below it and the bottom row between them.
    SoftFillRect(target, l, t, r, t + 1, c, s);
    SoftFillRect(target, r - 1, t + 1, r, b, c, s);
    SoftFillRect(target, l, t + 1, l + 1, b, c, s);
    SoftFillRect(target, l + 1, b - 1, r - 1, b, c, s);
    return 0;
}

int SoftPaintCircle(int x, int y, int radius, unsigned colour, int filled) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    // The radius is passed as given; PaintCircle has already refused a negative one.
    SoftDrawCircle(target, x, y, radius, DestinationColour(target, colour), filled, CurrentSoftSettings());
    return 0;
}

int SoftPaintOval(int x, int y, int radiusX, int radiusY, unsigned colour, int filled) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    // A zero half-axis draws nothing, as on the device.
    if (radiusX == 0 || radiusY == 0) return -1;
    SoftDrawOval(target, x, y, radiusX, radiusY, DestinationColour(target, colour), filled, CurrentSoftSettings());
    return 0;
}

int SoftPaintPixel(int x, int y, unsigned colour) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    // The colour is converted to the target's layout before it reaches the renderer.
    SoftDrawPixel(target, x, y, DestinationColour(target, colour), CurrentSoftSettings());
    return 0;
}

int SoftPaintLine(int x1, int y1, int x2, int y2, unsigned colour) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    // The line is drawn with the same conversion and settings as the other shapes.
    SoftDrawLine(target, x1, y1, x2, y2, DestinationColour(target, colour), CurrentSoftSettings());
    return 0;
}

int SoftPaintTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int filled) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    SoftDrawTriangle(target, x1, y1, x2, y2, x3, y3, DestinationColour(target, colour), filled, CurrentSoftSettings());
    return 0;
}

int SoftPaintGraph(GraphRecord *g, int x, int y, int transparent) {
    SoftImage *target = SoftDrawTarget();
    // The graph needs a soft view as well as the target.
    if (!target || !IsSoftImage(&g->softView)) return -1;
    SoftDrawImage(target, &g->softView, x, y, GraphTransparency(g, transparent), nullptr, CurrentSoftSettings());
    return 0;
}

int SoftPaintGraphQuad(GraphRecord *g, const float px[4], const float py[4], int transparent) {
    SoftImage *target = SoftDrawTarget();
    if (!target || !IsSoftImage(&g->softView)) return -1;
    // Texture coordinates are in pixels: px[0..3] map to (0,0), (w,0), (0,h) and (w,h).
    const float w = (float)g->width, h = (float)g->height;
    // Two triangles sharing the diagonal from top-right to bottom-left.
    const SoftVertex first[3] = {{px[0], py[0], 0, 0}, {px[1], py[1], w, 0}, {px[2], py[2], 0, h}};
    const SoftVertex second[3] = {{px[3], py[3], w, h}, {px[2], py[2], 0, h}, {px[1], py[1], w, 0}};
    const SoftDrawSettings s = CurrentSoftSettings();
    // The transparency and the settings are worked out once and shared by both triangles.
    const int t = GraphTransparency(g, transparent);
    SoftDrawImageTriangle(target, &g->softView, first, t, nullptr, s);
    SoftDrawImageTriangle(target, &g->softView, second, t, nullptr, s);
    return 0;
}

int SoftPaintGraphStretched(GraphRecord *g, float x1, float y1, float x2, float y2, int transparent) {
    SoftImage *target = SoftDrawTarget();
    if (!target || !IsSoftImage(&g->softView)) return -1;
    // Takes the integer path only when all four coordinates are whole and under 1e9 in size, so
    // the int casts stay in range. For example, x1 = 10.5 goes through the quad.
    const bool whole = x1 == floorf(x1) && y1 == floorf(y1) && x2 == floorf(x2) && y2 == floorf(y2) &&
                       fabsf(x1) < 1e9f && fabsf(y1) < 1e9f && fabsf(x2) < 1e9f && fabsf(y2) < 1e9f;
    if (!whole) {
        // The corners are ordered top-left, top-right, bottom-left, bottom-right, as
        // SoftPaintGraphQuad expects.
        const float px[4] = {x1, x2, x1, x2}, py[4] = {y1, y1, y2, y2};
        return SoftPaintGraphQuad(g, px, py, transparent);
    }
    SoftDrawImageStretched(target, &g->softView, (int)x1, (int)y1, (int)x2, (int)y2, GraphTransparency(g, transparent),
                           nullptr, CurrentSoftSettings());
    return 0;
}

int SoftPaintArgbRaster(int x, int y, const RasterImage &image) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return -1;
    SoftImage picture = {};
    // The soft image is built over image.pixels with image's own pitch, as XRGB8888.
    if (CreateSoftImage(&picture, image.width, image.height, image.pitch, 0, SOFT_XRGB8888, 0, 1, 0, image.pixels) == -1)
        return -1;
    SoftDrawSettings s = CurrentSoftSettings();
    // Brightness is forced to full, so the raster keeps its own colours.
    s.brightR = s.brightG = s.brightB = 255;
    SoftDrawImage(target, &picture, x, y, 1, nullptr, s);
    // The temporary soft image is released once it has been drawn.
    ReleaseSoftImage(&picture);
    return 0;
}

void SoftClearTarget(const RECT *rect) {
    SoftImage *target = SoftDrawTarget();
    if (!target) return;
    // Only the low 24 bits of the background colour are used.
    const uint32_t rgb = gScreen.backgroundColor & 0xFFFFFF;
    uint32_t raw = SoftImageColour(target, rgb);
    const SoftImageBase *b = target->base;
    if (b->kind == SOFT_XRGB8888) raw |= 0xFF000000u; // opaque (and the unused byte set)
    else if (b->hasAlpha) raw |= 0xFF0000u;
    // A null rect clears the whole image.
    if (!rect) return ClearSoftImage(target, nullptr, raw);
    // Converts the RECT into the left, top, right, bottom array ClearSoftImage takes.
    const int r[4] = {(int)rect->left, (int)rect->top, (int)rect->right, (int)rect->bottom};
    ClearSoftImage(target, r, raw);
}

int MakeSoftGraphImage(GraphImage *image, const TexturePlan &plan, int width, int height, uint32_t transparentColor) {
    // Depth 16 gives RGB565; any other depth gives XRGB8888.
    const int kind = plan.bitDepth == 16 ? SOFT_RGB565 : SOFT_XRGB8888;
    // Drawable graphs are drawn into, which images with alpha cannot be.
    const int alpha = plan.alphaChannel && !plan.renderTarget;
    // The pitch is passed as -1.
    if (CreateSoftImage(&image->soft, width, height, -1, 0, kind, 0, alpha, 1, nullptr) == -1)
        return LogWrite("メモリイメージの作成に失敗しました\n");
    SetSoftImageTransColor(&image->soft, transparentColor);
    return 0;
}

int MakeSoftGraphView(GraphRecord *g) {
    // The old view is released before the new one is derived, so calling this again replaces the
    // view; the draw count restarts at 0.
    ReleaseSoftImage(&g->softView);
    if (DeriveSoftImage(&g->softView, &g->image->soft, g->imageX, g->imageY, g->width, g->height) == -1)
        return LogWrite("テクスチャ描画情報の作成に失敗しました\n");
    g->drawCount = 0;
    return 0;
}

int TransferToSoftGraphImage(const RasterImage *image, const RasterImage *alpha, const GraphImage *gi, int left,
                             int top, int right, int bottom, int x, int y, int useTransparent) {
    SoftImage *soft = const_cast<SoftImage *>(&gi->soft);
    if (!IsSoftImage(soft)) return -1;
    // Compressed pictures are expanded into plain pixels first.
    RasterImage expanded = {}, expandedAlpha = {};
    // Returns from unchanged when it is absent or not block-compressed. Otherwise it returns a
    // decoded copy in to, or null on failure.
    auto expand = [](const RasterImage *from, RasterImage *to) -> const RasterImage * {
        if (!from || !from->format.blockFormat) return from;
        if (CopyRasterImage(from, to) == -1 || DecodeBlockImage(to) == -1) return nullptr;
        return to;
    };
    const RasterImage *plain = expand(image, &expanded), *plainAlpha = expand(alpha, &expandedAlpha);
    int result = 0;
    // An alpha picture that was given but could not be expanded counts as a failure. On success
    // the loader gets the offset from (x, y) and the size of the left/top/right/bottom rectangle;
    // for example, left 10 with x 4 gives an offset of 6.
    if (!plain || (alpha && !plainAlpha)) result = LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
    else
        result = LoadRasterIntoSoftImage(plain, plainAlpha, soft, left - x, top - y, right - left, bottom - top, left,
                                         top, useTransparent);
    // Only the decoded copies are released, never the caller's pictures.
    if (expanded.pixels) ReleaseRasterImage(&expanded);
    if (expandedAlpha.pixels) ReleaseRasterImage(&expandedAlpha);
    return result;
}

} // namespace quill

using namespace quill;

int SetSoftwareRendering(int on) {
    // Only records the request; any nonzero value becomes 1.
    gSoftwareRenderingRequested = on != 0;
    return 0;
}

// Reports the mode actually running, not the request: 1 only once graphics have started without
// hardware mode.
int GetSoftwareRendering() { return gGraphics.started && !gGraphics.hardwareMode ? 1 : 0; }

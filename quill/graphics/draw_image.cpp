// Drawing graphs: whole and unscaled, a rectangle of a graph, stretched or
// mirrored onto a rectangle, and onto four free corners. Every texture tile
// a graph overlaps becomes textured triangles in the vertex batch; graphs
// partly outside the draw region are clipped here, positions and texture
// coordinates together, so that the device's viewport never has to change.
#include <math.h>

#include <utility>

#include "frame/last_error.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/soft_paint.h"
#include "graphics/subtract.h"
#include "window/window.h"
#include "quill.h"

namespace quill {

namespace {

// An axis-aligned quad on the screen. Edge 0 shows the graph's left (top)
// side, edge 1 its right (bottom) side; a mirrored quad has x0 > x1.
struct ScreenQuad {
    float x0, x1, y0, y1;
    float u0, u1, v0, v1;
};

// Draw regions in the space of the vertices (pixel centres sit on whole numbers).
struct ClipBox {
    float left, top, right, bottom;
};

ClipBox RegionBox() {
    return {(float)gTarget.left - 0.5f, (float)gTarget.top - 0.5f, (float)gTarget.right - 0.5f,
            (float)gTarget.bottom - 0.5f};
}

// Cuts one axis of a quad to [low, high], moving the texture coordinate in proportion.
bool ClipAxis(float &a, float &b, float &ta, float &tb, float low, float high) {
    if (a == b) return false;
    float lo = a < b ? a : b, hi = a < b ? b : a;
    if (hi <= low || lo >= high) return false;
    float na = a < low ? low : a > high ? high : a;
    float nb = b < low ? low : b > high ? high : b;
    float scale = (tb - ta) / (b - a);
    float nta = ta + (na - a) * scale, ntb = ta + (nb - a) * scale;
    a = na, b = nb, ta = nta, tb = ntb;
    return true;
}

bool ClipQuad(ScreenQuad &q, const ClipBox &box) {
    return ClipAxis(q.x0, q.x1, q.u0, q.u1, box.left, box.right) &&
           ClipAxis(q.y0, q.y1, q.v0, q.v1, box.top, box.bottom);
}

void PutVertex(Vertex2DTex *v, float x, float y, float u, float vv, D3DCOLOR colour, bool withColour) {
    v->x = x, v->y = y, v->z = gDraw.drawDepth;
    if (withColour) v->diffuse = colour;
    v->u = u, v->v = vv;
}

// Two triangles (top-left, top-right, bottom-left) and (bottom-right,
// bottom-left, top-right); flat shading takes the colour of each first vertex.
void EmitQuad(const float x[4], const float y[4], const float u[4], const float v[4], D3DCOLOR colour) {
    Vertex2DTex *at = reinterpret_cast<Vertex2DTex *>(AppendVertices(D3DPT_TRIANGLELIST, VF_2D_TEX1, 6));
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; i++) {
        int c = order[i];
        PutVertex(at + i, x[c], y[c], u[c], v[c], colour, i % 3 == 0);
    }
}

void EmitScreenQuad(const ScreenQuad &q, D3DCOLOR colour) {
    const float x[4] = {q.x0, q.x1, q.x0, q.x1}, y[4] = {q.y0, q.y0, q.y1, q.y1};
    const float u[4] = {q.u0, q.u1, q.u0, q.u1}, v[4] = {q.v0, q.v0, q.v1, q.v1};
    EmitQuad(x, y, u, v, colour);
}

// Binds the tile's texture when it is not bound and brings the blend state up to date.
void UseTile(const TileDrawInfo &d) {
    IDirect3DBaseTexture9 *texture = d.tile->texture;
    if (gCache.texture[0] != texture) SetCurrentTexture(texture);
    if (gCache.blendDirty || gCache.textureDirty) ApplyBlendState();
}

int PrepareGraph(const GraphRecord *g, int flags) {
    BeginSceneOnce();
    DrawInfo info = {g->image->plan.alphaTest, g->image->plan.alphaChannel};
    return PrepareDrawState(&info, g->drawCount > 0 ? GraphDrawInfo(const_cast<GraphRecord *>(g))[0].tile->texture
                                                    : nullptr,
                            flags);
}

// The graph scaled by (sx, sy) with its top-left corner at (x, y); negative
// scales mirror. The quads are clipped unless the whole drawing lies inside
// the region.
int DrawScaled(GraphRecord *g, float x, float y, float sx, float sy, int flags) {
    if (!gGraphics.device) return -1;
    float left = x, right = x + sx * (float)g->width, top = y, bottom = y + sy * (float)g->height;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const float rl = (float)gTarget.left, rt = (float)gTarget.top, rr = (float)gTarget.right, rb = (float)gTarget.bottom;
    if (right <= rl || left >= rr || bottom <= rt || top >= rb) return 0;
    const bool clip = left < rl || right > rr || top < rt || bottom > rb;
    const ClipBox box = RegionBox();
    if (PrepareGraph(g, flags) == -1) return -1;
    const D3DCOLOR colour = gVertexColour;
    const float ox = x - 0.5f, oy = y - 0.5f;
    TileDrawInfo *draw = GraphDrawInfo(g);
    for (int i = 0; i < g->drawCount; i++) {
        const TileDrawInfo &d = draw[i];
        ScreenQuad q = {ox + sx * d.x[0], ox + sx * d.x[1], oy + sy * d.y[0], oy + sy * d.y[2],
                        d.u[0],           d.u[1],           d.v[0],           d.v[2]};
        if (clip && !ClipQuad(q, box)) continue;
        UseTile(d);
        EmitScreenQuad(q, colour);
    }
    return 0;
}

// Tile quads that are not parallelograms are drawn as a grid of 8 x 8
// vertices, interpolated along their edges.
void EmitGrid(const float x[4], const float y[4], const float u[4], const float v[4], D3DCOLOR colour) {
    const int n = 8;
    float gx[n][n], gy[n][n], gu[n][n], gv[n][n];
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float s = (float)i / (n - 1), t = (float)j / (n - 1);
            auto mix = [&](const float c[4]) {
                float l = c[0] + (c[2] - c[0]) * t, r = c[1] + (c[3] - c[1]) * t;
                return l + (r - l) * s;
            };
            gx[j][i] = mix(x), gy[j][i] = mix(y), gu[j][i] = mix(u), gv[j][i] = mix(v);
        }
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++) {
            const float cx[4] = {gx[j][i], gx[j][i + 1], gx[j + 1][i], gx[j + 1][i + 1]};
            const float cy[4] = {gy[j][i], gy[j][i + 1], gy[j + 1][i], gy[j + 1][i + 1]};
            const float cu[4] = {gu[j][i], gu[j][i + 1], gu[j + 1][i], gu[j + 1][i + 1]};
            const float cv[4] = {gv[j][i], gv[j][i + 1], gv[j + 1][i], gv[j + 1][i + 1]};
            EmitQuad(cx, cy, cu, cv, colour);
        }
}

bool IsParallelogram(const float x[4], const float y[4]) {
    return fabsf((x[1] - x[0]) - (x[3] - x[2])) < 1.0f && fabsf((y[1] - y[0]) - (y[3] - y[2])) < 1.0f &&
           fabsf((x[2] - x[0]) - (x[3] - x[1])) < 1.0f && fabsf((y[2] - y[0]) - (y[3] - y[1])) < 1.0f;
}

int DrawQuad(GraphRecord *g, const float px[4], const float py[4], int flags) {
    if (!gGraphics.device) return -1;
    if (PrepareGraph(g, flags) == -1) return -1;
    const D3DCOLOR colour = gVertexColour;
    const float w = (float)g->width, h = (float)g->height;
    TileDrawInfo *draw = GraphDrawInfo(g);
    for (int i = 0; i < g->drawCount; i++) {
        const TileDrawInfo &d = draw[i];
        float x[4], y[4];
        for (int c = 0; c < 4; c++) {
            // Bilinear placement of the tile corner between the four points.
            float s = d.x[c] / w, t = d.y[c] / h;
            float lx = px[0] + (px[2] - px[0]) * t, ly = py[0] + (py[2] - py[0]) * t;
            float rx = px[1] + (px[3] - px[1]) * t, ry = py[1] + (py[3] - py[1]) * t;
            x[c] = lx + (rx - lx) * s - 0.5f;
            y[c] = ly + (ry - ly) * s - 0.5f;
        }
        UseTile(d);
        if (IsParallelogram(x, y)) EmitQuad(x, y, d.u, d.v, colour);
        else EmitGrid(x, y, d.u, d.v, colour);
    }
    return 0;
}

// The checks every graph drawing makes first. The graph, or null: *result
// then holds what the call returns.
GraphRecord *BeginGraphDraw(int graph, int *result) {
    *result = -1;
    if (!LibraryReady()) {
        FailBeforeStartup();
        return nullptr;
    }
    HoldWhileDeactivated();
    if (!GraphOf(graph)) return nullptr;
    if (gTarget.regionEmpty) {
        *result = 0;
        return nullptr;
    }
    PumpIfNotPumpedThisFrame();
    GraphRecord *g = GraphOf(graph);
    if (!g || !g->image) return nullptr;
    if (g->movie != -1) {
        // The movie moves on to the frame due now and copies it into the graph.
        UpperHooks().updateMovie(g->movie);
        g = GraphOf(graph);
        if (!g || !g->image) return nullptr;
    }
    return g;
}

int Floor(float v) { return (int)floorf(v); }
int Ceil(float v) { return (int)ceilf(v); }

int StretchGraph(GraphRecord *g, float x1, float y1, float x2, float y2, int transparent) {
    if (!gGraphics.hardwareMode) return SoftPaintGraphStretched(g, x1, y1, x2, y2, transparent);
    int flags = (transparent ? DRAW_TRANSPARENT : 0) | (gDraw.filterMode != 1 ? DRAW_KEEP_ALPHA_TEST : 0);
    float sx = (x2 - x1) / (float)g->width, sy = (y2 - y1) / (float)g->height;
    int l = Floor(x1 < x2 ? x1 : x2), t = Floor(y1 < y2 ? y1 : y2);
    int r = Ceil(x1 < x2 ? x2 : x1), b = Ceil(y1 < y2 ? y2 : y1);
    return WithSubtractEmulation(l, t, r, b, [&] { return DrawScaled(g, x1, y1, sx, sy, flags); });
}

} // namespace

} // namespace quill

using namespace quill;

int PaintGraph(int x, int y, int graph, int transparent) {
    int result;
    GraphRecord *g = BeginGraphDraw(graph, &result);
    if (!g) return result;
    if (!gGraphics.hardwareMode) return SoftPaintGraph(g, x, y, transparent);
    int flags = DRAW_KEEP_ALPHA_TEST | (transparent ? DRAW_TRANSPARENT : 0);
    return WithSubtractEmulation(x, y, x + g->width, y + g->height,
                                 [&] { return DrawScaled(g, (float)x, (float)y, 1.0f, 1.0f, flags); });
}

int PaintGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent, int turned) {
    if (width <= 0 || height <= 0) return FailQuietly("size not positive");
    // The region is narrowed for this call only; the device's viewport and scissor stay.
    const int saved[5] = {gTarget.left, gTarget.top, gTarget.right, gTarget.bottom, gTarget.regionEmpty};
    if (x > gTarget.left) gTarget.left = x;
    if (y > gTarget.top) gTarget.top = y;
    if (x + width < gTarget.right) gTarget.right = x + width;
    if (y + height < gTarget.bottom) gTarget.bottom = y + height;
    if (gTarget.left >= gTarget.right || gTarget.top >= gTarget.bottom) gTarget.regionEmpty = 1;
    int result;
    if (!turned) {
        result = PaintGraph(x - srcX, y - srcY, graph, transparent);
    } else {
        GraphRecord *g = GraphOf(graph);
        if (!g) {
            result = -1;
        } else {
            int x0 = x + srcX + width - g->width, y0 = y - srcY;
            result = PaintGraphStretched(x0 + g->width, y0, x0, y0 + g->height, graph, transparent);
        }
    }
    gTarget.left = saved[0], gTarget.top = saved[1], gTarget.right = saved[2], gTarget.bottom = saved[3];
    gTarget.regionEmpty = saved[4];
    return result;
}

int PaintGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    int result;
    GraphRecord *g = BeginGraphDraw(graph, &result);
    if (!g) return result;
    if (x1 == x2 || y1 == y2) return -1;
    return StretchGraph(g, (float)x1, (float)y1, (float)x2, (float)y2, transparent);
}

int PaintGraphStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int srcWidth, int srcHeight,
                         int graph, int transparent) {
    int result;
    GraphRecord *g = BeginGraphDraw(graph, &result);
    if (!g) return result;
    if (x1 == x2 || y1 == y2) return -1;
    int part = DeriveGraph(srcX, srcY, srcWidth, srcHeight, graph);
    if (part == -1) return -1;
    result = StretchGraph(GraphOf(part), x1, y1, x2, y2, transparent);
    FreeGraph(part);
    return result;
}

int PaintGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int transparent) {
    int result;
    GraphRecord *g = BeginGraphDraw(graph, &result);
    if (!g) return result;
    const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
    if (!gGraphics.hardwareMode) return SoftPaintGraphQuad(g, px, py, transparent);
    float l = px[0], r = px[0], t = py[0], b = py[0];
    for (int i = 1; i < 4; i++) {
        l = px[i] < l ? px[i] : l, r = px[i] > r ? px[i] : r;
        t = py[i] < t ? py[i] : t, b = py[i] > b ? py[i] : b;
    }
    return WithSubtractEmulation(Floor(l), Floor(t), Ceil(r), Ceil(b),
                                 [&] { return DrawQuad(g, px, py, transparent ? DRAW_TRANSPARENT : 0); });
}

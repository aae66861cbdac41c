// Untextured shapes: boxes, circles, ovals and pixels on the draw target,
// inside its draw region.
//
// Boxes and pixels go into the shared vertex batch; circles and ovals are sent
// at once from a small local array, filled forms as horizontal lines.
#include <string.h>

#include "frame/library_state.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/soft_paint.h"
#include "graphics/subtract.h"
#include "image/ellipse_walk.h"
#include "window/window.h"
#include "quill.h"

namespace quill {

namespace {

// The device colour of a shape: the colour value scaled by the brightness,
// with the current vertex alpha.
D3DCOLOR ShapeColour(unsigned colour) {
    int r, g, b;
    SplitColorCode(colour, &r, &g, &b);
    // Each channel is scaled by its brightness out of 255. For example, red 200 with brightR 128
    // gives 200 * 128 / 255 = 100.
    r = r * gDraw.brightR / 255, g = g * gDraw.brightG / 255, b = b * gDraw.brightB / 255;
    // The alpha byte comes from the current vertex colour; the colour value's own top byte is not
    // used.
    return (gVertexColour & 0xFF000000u) | (unsigned)r << 16 | (unsigned)g << 8 | (unsigned)b;
}

// Returns -1 when there is no device. Otherwise it opens the scene if needed and returns
// PrepareDrawState's result.
int BeginShape() {
    if (!gGraphics.device) return -1;
    BeginSceneOnce();
    return PrepareDrawState(nullptr, nullptr, DRAW_MODULATE_COLOUR);
}

// diffuse is only written when withColour is set; otherwise it keeps whatever the batch memory
// already holds.
void PutVertex(uint8_t *at, float x, float y, D3DCOLOR colour, bool withColour) {
    Vertex2D *v = reinterpret_cast<Vertex2D *>(at);
    v->x = x, v->y = y, v->z = gDraw.drawDepth, v->rhw = 1.0f;
    if (withColour) v->diffuse = colour;
}

void PutRect(uint8_t *at, float l, float t, float r, float b, D3DCOLOR colour, bool allColours) {
    // Two triangles: (l,t),(r,t),(l,b) and (r,b),(l,b),(r,t).
    const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
    // With allColours false, only vertices 0 and 3 get the colour; these are the first vertex of
    // each triangle.
    for (int i = 0; i < 6; i++) PutVertex(at + i * sizeof(Vertex2D), xy[i][0], xy[i][1], colour, allColours || i % 3 == 0);
}

// Swaps the two values so that *a <= *b afterwards.
void Order(int *a, int *b) {
    if (*a > *b) {
        int t = *a;
        *a = *b;
        *b = t;
    }
}

} // namespace

int HardwareFilledBox(int x1, int y1, int x2, int y2, unsigned colour) {
    if (BeginShape() == -1) return -1;
    Order(&x1, &x2);
    Order(&y1, &y2);
    // Clips to the draw region, with right and bottom taken as exclusive.
    if (x1 < gTarget.left) x1 = gTarget.left;
    if (y1 < gTarget.top) y1 = gTarget.top;
    if (x2 > gTarget.right) x2 = gTarget.right;
    if (y2 > gTarget.bottom) y2 = gTarget.bottom;
    // A box that is empty after clipping draws nothing and still returns 0.
    if (x1 >= x2 || y1 >= y2) return 0;
    uint8_t *at = AppendVertices(D3DPT_TRIANGLELIST, VF_2D, 6);
    PutRect(at, (float)x1, (float)y1, (float)x2, (float)y2, ShapeColour(colour), false);
    return 0;
}

namespace {

int HardwareOutlineBox(int x1, int y1, int x2, int y2, unsigned colour) {
    if (BeginShape() == -1) return -1;
    Order(&x1, &x2);
    Order(&y1, &y2);
    // Zero width or height draws nothing. This box is not clipped here.
    if (x1 == x2 || y1 == y2) return 0;
    D3DCOLOR c = ShapeColour(colour);
    float l = (float)x1, t = (float)y1, r = (float)x2, b = (float)y2;
    // 24 vertices: four strips of six vertices each.
    uint8_t *at = AppendVertices(D3DPT_TRIANGLELIST, VF_2D, 24);
    const int stride = 6 * (int)sizeof(Vertex2D);
    // The top row spans the full width, the side columns lie below it, and the bottom row lies
    // between the columns, so each border pixel is covered once. A 10x5 box gives 10 + 4 + 4 + 8 =
    // 26 pixels.
    PutRect(at, l, t, r, t + 1, c, true);
    PutRect(at + stride, r - 1, t + 1, r, b, c, true);
    PutRect(at + 2 * stride, l, t + 1, l + 1, b, c, true);
    PutRect(at + 3 * stride, l + 1, b - 1, r - 1, b, c, true);
    return 0;
}

int HardwarePixel(int x, int y, unsigned colour) {
    if (BeginShape() == -1) return -1;
    D3DCOLOR c;
    // With the vertex colour 0xFFFFFFFF, the pixel is sent opaque and unscaled by brightness.
    // Otherwise ShapeColour applies brightness and the vertex alpha.
    if (gVertexColour == 0xFFFFFFFF) {
        int r, g, b;
        SplitColorCode(colour, &r, &g, &b);
        c = 0xFF000000u | (unsigned)r << 16 | (unsigned)g << 8 | (unsigned)b;
    } else {
        c = ShapeColour(colour);
    }
    PutVertex(AppendVertices(D3DPT_POINTLIST, VF_2D, 1), (float)x, (float)y, c, true);
    return 0;
}

// Points or lines sent straight to the device from a local array of 40 vertices,
// with a map of the rows already filled.
class ShapeSender {
  public:
    // Flushes the shared batch first, so earlier batched shapes are drawn before these direct
    // calls.
    ShapeSender(unsigned colour, bool lines) : lines_(lines) {
        FlushBatch();
        SetFvf(kVertexFvf[VF_2D]);
        D3DCOLOR c = ShapeColour(colour);
        // All 40 vertices are preset with the colour and depth; Point and Span then only set x and
        // y.
        for (Vertex2D &v : vertices_) v = {0.0f, 0.0f, gDraw.drawDepth, 1.0f, c};
        // rows_ holds one byte per row from 0 to bottom - 1, for lines only; Span depends on it
        // being there. A failed allocation aborts.
        if (lines && gTarget.bottom > 0) {
            rows_ = static_cast<uint8_t *>(TrackedAllocZeroed(gTarget.bottom, __FILE__, __LINE__));
            if (!rows_) AbortWithMessage("メモリの確保に失敗しました in G_D3D_DrawCircle");
        }
    }
    // Sends whatever is still pending, then frees the row map.
    ~ShapeSender() {
        Send();
        if (rows_) TrackedFree(rows_);
    }
    void Point(int x, int y, int minX) {
        // minX lets the caller choose the left bound: HardwareCircle passes gTarget.left and
        // EllipseOut passes 0. The right and bottom edges are exclusive.
        if (x < minX || x >= gTarget.right || y < gTarget.top || y >= gTarget.bottom) return;
        vertices_[count_].x = (float)x, vertices_[count_].y = (float)y;
        // Sends once all 40 vertices are used.
        if (++count_ == 40) Send();
    }
    // Row y from x0 to x1 inclusive, once per row.
    void Span(int y, int x0, int x1) {
        // A row already spanned is skipped, so rows reached more than once by a walk are drawn
        // only once.
        if (y < gTarget.top || y >= gTarget.bottom || rows_[y]) return;
        rows_[y] = 1;
        if (x0 < gTarget.left) x0 = gTarget.left;
        if (x1 > gTarget.right - 1) x1 = gTarget.right - 1;
        if (x0 > x1) return;
        vertices_[count_].x = (float)x0, vertices_[count_].y = (float)y;
        // The line's end vertex is placed at x1 + 1 so that the drawn span reaches x1.
        vertices_[count_ + 1].x = (float)(x1 + 1), vertices_[count_ + 1].y = (float)y;
        count_ += 2;
        // Lines send at 20 vertices, which is 10 lines, rather than at 40.
        if (count_ == 20) Send();
    }

  private:
    void Send() {
        if (count_ == 0) return;
        BeginSceneOnce();
        gGraphics.device->DrawPrimitiveUP(lines_ ? D3DPT_LINELIST : D3DPT_POINTLIST, (UINT)(lines_ ? count_ / 2 : count_),
                                          vertices_, sizeof(Vertex2D));
        NoteDrawCall();
        count_ = 0;
    }
    Vertex2D vertices_[40];
    int count_ = 0;
    bool lines_;
    uint8_t *rows_ = nullptr;
};

int HardwareCircle(int cx, int cy, int r, unsigned colour, int fill) {
    if (BeginShape() == -1) return -1;
    ShapeSender out(colour, fill != 0);
    // A midpoint circle walk with decision value d. For r = 2: d starts at -1, becomes 5 with x =
    // 1 (plotting (1,2) in eight mirrors), then 11 with y = 1 and x = 2, and the loop stops.
    int x = 0, y = r, d = 3 - 2 * r;
    if (!fill) {
        out.Point(cx - r, cy, gTarget.left);
        out.Point(cx + r, cy, gTarget.left);
        out.Point(cx, cy + r, gTarget.left);
        out.Point(cx, cy - r, gTarget.left);
        for (;;) {
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                y--;
            }
            x++;
            // Stops once y < x, when the octant is covered; each step plots its eight mirrored
            // points.
            if (y < x) break;
            const int p[8][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}, {y, x}, {-y, x}, {y, -x}, {-y, -x}};
            for (const auto &q : p) out.Point(cx + q[0], cy + q[1], gTarget.left);
        }
        return 0;
    }
    FilledCircleWalk(out, cx, cy, r);
    return 0;
}

// Emits the ellipse as spans (filled) or as the points at their ends (outline).
class EllipseOut {
  public:
    // Turns the walk's calls into spans (filled) or points (outline) around the centre.
    EllipseOut(ShapeSender *out, int cx, int cy, bool fill) : out_(out), cx_(cx), cy_(cy), fill_(fill) {}
    void Centre(int rx) {
        if (fill_) out_->Span(cy_, cx_ - rx, cx_ + rx);
        else {
            out_->Point(cx_ - rx, cy_, 0);
            out_->Point(cx_ + rx, cy_, 0);
        }
    }
    // Mirrors one step of the walk onto rows cy + f and cy - f.
    void Pair(int a, int f) {
        if (fill_) {
            out_->Span(cy_ + f, cx_ - a, cx_ + a);
            out_->Span(cy_ - f, cx_ - a, cx_ + a);
        } else {
            out_->Point(cx_ - a, cy_ + f, 0);
            out_->Point(cx_ + a, cy_ + f, 0);
            out_->Point(cx_ - a, cy_ - f, 0);
            out_->Point(cx_ + a, cy_ - f, 0);
        }
    }
    // Fill emits only the row cy - f; the outline emits two opposite points, one on each side.
    void Last(int a, int f) {
        if (fill_) out_->Span(cy_ - f, cx_ - a, cx_ + a);
        else {
            out_->Point(cx_ + a, cy_ - f, 0);
            out_->Point(cx_ - a, cy_ + f, 0);
        }
    }

  private:
    ShapeSender *out_;
    int cx_, cy_;
    bool fill_;
};

int HardwareOval(int cx, int cy, int rx, int ry, unsigned colour, int fill) {
    if (BeginShape() == -1) return -1;
    // Negative radii are taken as their absolute values.
    if (rx < 0) rx = -rx;
    if (ry < 0) ry = -ry;
    if (rx == 0 || ry == 0) return 0; // nothing to draw
    ShapeSender out(colour, fill != 0);
    EllipseOut o(&out, cx, cy, fill != 0);
    // The walk is chosen by which half-axis is longer.
    if (rx >= ry) WideWalk(o, rx, ry);
    else TallWalk(o, rx, ry);
    return 0;
}

// Every shape call first waits out an inactive window and skips an empty
// region; then the window gets its messages if the program has not pumped.
bool Skip() {
    // Waits for the window first, so a deactivated window holds drawing even when the region is
    // empty.
    HoldWhileDeactivated();
    if (gTarget.regionEmpty) return true;
    PumpIfNotPumpedThisFrame();
    return false;
}

} // namespace

} // namespace quill

using namespace quill;

// Software mode draws through the software renderer.
int PaintBox(int x1, int y1, int x2, int y2, unsigned int color, int filled) {
    if (Skip()) return 0;
    // Software mode gets the caller's coordinates unsorted; SoftPaintBox orders them itself.
    if (!gGraphics.hardwareMode) return SoftPaintBox(x1, y1, x2, y2, color, filled);
    int l = x1, t = y1, r = x2, b = y2;
    Order(&l, &r);
    Order(&t, &b);
    // The subtract emulation gets the ordered bounds, while the draw call gets the original
    // corners and orders them itself.
    return WithSubtractEmulation(l, t, r, b, [&] {
        return filled ? HardwareFilledBox(x1, y1, x2, y2, color) : HardwareOutlineBox(x1, y1, x2, y2, color);
    });
}

int PaintCircle(int x, int y, int radius, unsigned int color, int filled) {
    if (Skip()) return 0;
    // A negative radius draws nothing and returns 0.
    if (radius < 0) return 0;
    if (!gGraphics.hardwareMode) return SoftPaintCircle(x, y, radius, color, filled);
    // The bounds are padded by one pixel on each side of the circle.
    return WithSubtractEmulation(x - radius - 1, y - radius - 1, x + radius + 1, y + radius + 1,
                        [&] { return HardwareCircle(x, y, radius, color, filled); });
}

int PaintOval(int x, int y, int radiusX, int radiusY, unsigned int color, int filled) {
    if (Skip()) return 0;
    if (radiusX < 0 || radiusY < 0) return 0;
    if (!gGraphics.hardwareMode) return SoftPaintOval(x, y, radiusX, radiusY, color, filled);
    return WithSubtractEmulation(x - radiusX - 1, y - radiusY - 1, x + radiusX + 1, y + radiusY + 1,
                        [&] { return HardwareOval(x, y, radiusX, radiusY, color, filled); });
}

int PaintPixel(int x, int y, unsigned int color) {
    if (Skip()) return 0;
    if (!gGraphics.hardwareMode) return SoftPaintPixel(x, y, color);
    // A one-pixel box around the point.
    return WithSubtractEmulation(x, y, x + 1, y + 1, [&] { return HardwarePixel(x, y, color); });
}

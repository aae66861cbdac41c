// The software renderer's shapes: pixels, filled rectangles, lines, circles,
// ovals and triangles of one colour. Every shape becomes horizontal spans or
// single pixels drawn by one span loop chosen per destination layout and
// blend kind.
#include <string.h>

#include <vector>

#include "image/ellipse_walk.h"
#include "image/soft_draw.h"
#include "image/soft_pixel.h"
#include "image/soft_raster.h"
#include "window/clock.h"

namespace quill {

using namespace soft;

namespace {

// Span [x0, x1) of one row.
typedef void (*SpanFn)(uint8_t *row, int x0, int x1, Rgb colour, int p);

// For SOFT_BLEND_NONE the colour is packed once and stored into every pixel of [x0, x1), ignoring
// p; every other kind goes through Put per pixel with p. An empty span (x0 >= x1) writes nothing.
template <class D, int Kind> void SpanLoop(uint8_t *row, int x0, int x1, Rgb colour, int p) {
    typename D::T *at = reinterpret_cast<typename D::T *>(row) + x0, *end = reinterpret_cast<typename D::T *>(row) + x1;
    if (Kind == SOFT_BLEND_NONE) {
        const typename D::T value = D::Pack(colour);
        while (at < end) *at++ = value;
        return;
    }
    while (at < end) Put<D, Kind>::At(at++, colour, p);
}

// Each blend kind gets its own SpanLoop instance; an unknown kind gives null, which makes
// Shape::Begin fail so the shape draws nothing.
template <class D> SpanFn SpanFor(int kind) {
    switch (kind) {
    case SOFT_BLEND_NONE: return SpanLoop<D, SOFT_BLEND_NONE>;
    case SOFT_BLEND_ALPHA: return SpanLoop<D, SOFT_BLEND_ALPHA>;
    case SOFT_BLEND_ADD: return SpanLoop<D, SOFT_BLEND_ADD>;
    case SOFT_BLEND_SUBTRACT: return SpanLoop<D, SOFT_BLEND_SUBTRACT>;
    case SOFT_BLEND_MULTIPLY: return SpanLoop<D, SOFT_BLEND_MULTIPLY>;
    case SOFT_BLEND_ALPHA_INVERTED: return SpanLoop<D, SOFT_BLEND_ALPHA_INVERTED>;
    case SOFT_BLEND_MULTIPLY_FADING: return SpanLoop<D, SOFT_BLEND_MULTIPLY_FADING>;
    default: return nullptr;
    }
}

// One shape's destination, colour and clip.
struct Shape {
    SoftImage *image = nullptr;
    SpanFn span = nullptr;
    Rgb colour = {0, 0, 0};
    int p = 255;
    int left = 0, top = 0, right = 0, bottom = 0;

    // Clips to the draw region, then decodes the colour in the destination's layout and brightens
    // it once per shape rather than per pixel. p is clamped to 0-255, so 300 becomes 255 and -5
    // becomes 0. Clearing rowInfoValid stops SoftDrawImage using run information that no longer
    // matches the changed pixels.
    bool Begin(SoftImage *destination, uint32_t value, const SoftDrawSettings &s) {
        if (!ClipRegion(destination, s, &left, &top, &right, &bottom) || !DrawableKind(destination)) return false;
        const bool wide = destination->base->kind == SOFT_XRGB8888;
        span = wide ? SpanFor<Dst8888>(s.blendKind) : SpanFor<Dst565>(s.blendKind);
        colour = wide ? Dst8888::Load(value) : Dst565::Load(value);
        if (s.brightR != 255 || s.brightG != 255 || s.brightB != 255)
            colour = Brighten(colour, s.brightR, s.brightG, s.brightB);
        p = s.blendParam < 0 ? 0 : s.blendParam > 255 ? 255 : s.blendParam;
        image = destination;
        destination->base->rowInfoValid = 0;
        return span != nullptr;
    }
    // Pixels x0 to x1 (inclusive) of row y.
    void Row(int y, int x0, int x1) {
        // x1 is inclusive but right is exclusive, hence right - 1 and x1 + 1. With left 0 and
        // right 100, Row(y, -5, 120) calls span(row, 0, 100).
        if (y < top || y >= bottom) return;
        if (x0 < left) x0 = left;
        if (x1 >= right) x1 = right - 1;
        if (x0 <= x1) span(SoftRow(image, y), x0, x1 + 1, colour, p);
    }
    // A single pixel, dropped unless it lies inside the region.
    void Point(int x, int y) {
        if (x >= left && x < right && y >= top && y < bottom) span(SoftRow(image, y), x, x + 1, colour, p);
    }
};

// Rows of the region already filled by the current circle or oval, so that a
// blended one darkens no row twice. Kept between calls: no allocation per shape.
std::vector<uint8_t> gRowsDone;

// The constructor grows gRowsDone to the region's height (it never shrinks) and clears that many
// entries. Because the vector is shared, only one filled shape can use it at a time. Span draws
// the first span given for a row; later spans for the same row are dropped.
struct FilledRows {
    Shape &shape;
    explicit FilledRows(Shape &s) : shape(s) {
        const size_t rows = (size_t)(s.bottom - s.top);
        if (gRowsDone.size() < rows) gRowsDone.resize(rows);
        memset(gRowsDone.data(), 0, rows);
    }
    void Span(int y, int x0, int x1) {
        if (y < shape.top || y >= shape.bottom || gRowsDone[(size_t)(y - shape.top)]) return;
        gRowsDone[(size_t)(y - shape.top)] = 1;
        shape.Row(y, x0, x1);
    }
};

// The ellipse walk's rows as spans (filled) or as the points at their ends.
template <class Rows> struct OvalOut {
    // Filled output goes through rows, and so is deduplicated per row; outline output goes
    // straight to shape as end points.
    Rows &rows;
    Shape &shape;
    int cx, cy;
    bool fill;
    void Centre(int rx) {
        if (fill) rows.Span(cy, cx - rx, cx + rx);
        else shape.Point(cx - rx, cy), shape.Point(cx + rx, cy);
    }
    // Each call mirrors a half-width a at vertical offset f above and below the centre. With f = 0
    // both spans land on row cy, and FilledRows keeps only the first.
    void Pair(int a, int f) {
        if (fill) {
            rows.Span(cy + f, cx - a, cx + a);
            rows.Span(cy - f, cx - a, cx + a);
        } else {
            shape.Point(cx - a, cy + f), shape.Point(cx + a, cy + f);
            shape.Point(cx - a, cy - f), shape.Point(cx + a, cy - f);
        }
    }
    // Fills only the upper row. As an outline it puts one point on each side: right above and left
    // below.
    void Last(int a, int f) {
        if (fill) rows.Span(cy - f, cx - a, cx + a);
        else shape.Point(cx + a, cy - f), shape.Point(cx - a, cy + f);
    }
};

int Abs(int v) { return v < 0 ? -v : v; }

} // namespace

// Begin can fail (no region, an undrawable layout, an unknown blend kind), in which case nothing
// is drawn.
void SoftDrawPixel(SoftImage *destination, int x, int y, uint32_t colour, const SoftDrawSettings &settings) {
    Shape shape;
    if (shape.Begin(destination, colour, settings)) shape.Point(x, y);
}

// Swapping allows corners in either order, and the bounds are then clamped to the region. For
// example, (10, 5)-(2, 8) fills x 2..9 on rows 5..7. The rows are already clipped, so span is
// called directly rather than through Row.
void SoftFillRect(SoftImage *destination, int x1, int y1, int x2, int y2, uint32_t colour,
                  const SoftDrawSettings &settings) {
    Shape shape;
    if (!shape.Begin(destination, colour, settings)) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 < shape.left) x1 = shape.left;
    if (x2 > shape.right) x2 = shape.right;
    if (y1 < shape.top) y1 = shape.top;
    if (y2 > shape.bottom) y2 = shape.bottom;
    for (int y = y1; y < y2 && x1 < x2; y++) shape.span(SoftRow(destination, y), x1, x2, shape.colour, shape.p);
}

// A zero-length line draws nothing. The differences are taken in 64 bits so that extreme int
// coordinates cannot overflow. When |dy| equals |dx|, x is the major axis.
void SoftDrawLine(SoftImage *destination, int x1, int y1, int x2, int y2, uint32_t colour,
                  const SoftDrawSettings &settings) {
    Shape shape;
    if (!shape.Begin(destination, colour, settings) || (x1 == x2 && y1 == y2)) return;
    // Steps along the major axis; the minor axis follows with Bresenham's
    // rounding: after step i it has moved floor((2 i |dMinor| + |dMajor|) / (2 |dMajor|)).
    const bool steep = Abs(y2 - y1) > Abs(x2 - x1);
    const int64_t major1 = steep ? y1 : x1, minor1 = steep ? x1 : y1;
    const int64_t dMajor = (steep ? (int64_t)y2 - y1 : (int64_t)x2 - x1), dMinor = (steep ? (int64_t)x2 - x1 : (int64_t)y2 - y1);
    const int64_t majorStep = dMajor < 0 ? -1 : 1, minorStep = dMinor < 0 ? -1 : 1;
    const uint64_t aMajor = (uint64_t)(dMajor < 0 ? -dMajor : dMajor), aMinor = (uint64_t)(dMinor < 0 ? -dMinor : dMinor);
    // The steps whose major coordinate lies in the region (the end point excluded).
    const int64_t lo = steep ? shape.top : shape.left, hi = steep ? shape.bottom : shape.right;
    // These are the step indices whose major coordinate lies in [lo, hi). With x1 = -10, x2 = 20,
    // left 0 and right 15: first = 10 and last = min(24, 29) = 24, giving x 0..14.
    int64_t first = majorStep > 0 ? lo - major1 : major1 - (hi - 1);
    int64_t last = majorStep > 0 ? hi - 1 - major1 : major1 - lo; // inclusive
    if (first < 0) first = 0;
    if (last > (int64_t)aMajor - 1) last = (int64_t)aMajor - 1;
    if (first > last) return;
    // The minor position at the first step, in extended precision.
    const uint64_t quotient = MulDiv64((uint64_t)first, aMinor, aMajor);
    const uint64_t remainder = (uint64_t)first * aMinor - quotient * aMajor; // exact modulo 2^64, below aMajor
    int64_t minorMoved = (int64_t)quotient;
    uint64_t error = 2 * remainder + aMajor; // compared against 2 |dMajor|
    if (error >= 2 * aMajor) minorMoved++, error -= 2 * aMajor;
    const int64_t mlo = steep ? shape.left : shape.top, mhi = steep ? shape.right : shape.bottom;
    for (int64_t i = first; i <= last; i++) {
        const int64_t major = major1 + majorStep * i, minor = minor1 + minorStep * minorMoved;
        // A minor coordinate that is short of the region is skipped while the line keeps heading
        // towards it.
        if (minor >= mlo && minor < mhi) {
            if (steep) shape.Point((int)minor, (int)major);
            else shape.Point((int)major, (int)minor);
        } else if ((minorStep > 0 && minor >= mhi) || (minorStep < 0 && minor < mlo)) {
            break; // the line has left the region for good
        }
        // Each step adds 2 |dMinor|, carrying one minor step whenever the error reaches 2
        // |dMajor|.
        error += 2 * aMinor;
        if (error >= 2 * aMajor) minorMoved++, error -= 2 * aMajor;
    }
}

// Each line leaves out its own end point. In a closed chain such as a triangle's edges, each
// corner is therefore drawn once, as the start of one edge.
void SoftDrawLines(SoftImage *destination, const SoftLine *lines, int count, uint32_t colour,
                   const SoftDrawSettings &settings) {
    for (int i = 0; i < count; i++) SoftDrawLine(destination, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, colour, settings);
}

// A negative radius draws nothing.
void SoftDrawCircle(SoftImage *destination, int cx, int cy, int r, uint32_t colour, int filled,
                    const SoftDrawSettings &settings) {
    Shape shape;
    if (r < 0 || !shape.Begin(destination, colour, settings)) return;
    // This is the midpoint walk with decision value d. The outline plots the four axis points
    // first, then eight mirrored points per step until y drops below x. For r = 1: d = 1 becomes
    // 6, y becomes 0 and x becomes 1, so the loop stops with only the axis points drawn.
    int x = 0, y = r, d = 3 - 2 * r;
    if (!filled) {
        shape.Point(cx - r, cy), shape.Point(cx + r, cy), shape.Point(cx, cy + r), shape.Point(cx, cy - r);
        for (;;) {
            if (d < 0) d += 4 * x + 6;
            else d += 4 * (x - y) + 10, y--;
            x++;
            if (y < x) break;
            shape.Point(cx + x, cy + y), shape.Point(cx - x, cy + y), shape.Point(cx + x, cy - y), shape.Point(cx - x, cy - y);
            shape.Point(cx + y, cy + x), shape.Point(cx - y, cy + x), shape.Point(cx + y, cy - x), shape.Point(cx - y, cy - x);
        }
        return;
    }
    // Filled rows pass through FilledRows, so a blended fill covers each row once.
    FilledRows rows(shape);
    FilledCircleWalk(rows, cx, cy, r);
}

void SoftDrawOval(SoftImage *destination, int cx, int cy, int rx, int ry, uint32_t colour, int filled,
                  const SoftDrawSettings &settings) {
    // The signs of the half-axes are ignored, so -5 and 5 draw the same oval. The walk is chosen
    // by which half-axis is longer.
    rx = Abs(rx), ry = Abs(ry);
    Shape shape;
    if (rx == 0 || ry == 0 || !shape.Begin(destination, colour, settings)) return;
    FilledRows rows(shape);
    OvalOut<FilledRows> out = {rows, shape, cx, cy, filled != 0};
    if (rx >= ry) WideWalk(out, rx, ry);
    else TallWalk(out, rx, ry);
}

// An outline is drawn as three lines.
void SoftDrawTriangle(SoftImage *destination, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int filled, const SoftDrawSettings &settings) {
    if (!filled) {
        const SoftLine edges[3] = {{x1, y1, x2, y2}, {x2, y2, x3, y3}, {x3, y3, x1, y1}};
        return SoftDrawLines(destination, edges, 3, colour, settings);
    }
    Shape shape;
    if (!shape.Begin(destination, colour, settings)) return;
    // Pixel centres sit on whole coordinates here, as for the device's shapes.
    const double xs[3] = {x1 + 0.5, x2 + 0.5, x3 + 0.5}, ys[3] = {y1 + 0.5, y2 + 0.5, y3 + 0.5};
    // Each span [x0, x1) is drawn without further clipping, so this relies on the spans keeping to
    // the region bounds passed in.
    ForEachTriangleSpan(xs, ys, shape.left, shape.top, shape.right, shape.bottom,
                        [&](int y, int x0, int x1) { shape.span(SoftRow(destination, y), x0, x1, shape.colour, shape.p); });
}

} // namespace quill

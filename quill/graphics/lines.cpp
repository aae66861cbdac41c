// Lines and triangles. Both are cut into horizontal runs of whole pixels on
// the processor and sent as filled boxes through the vertex batch, so that
// they follow the boxes' pixel rule exactly and touch every pixel once: a
// blended line or triangle shows no darker seams, and the device's own line
// rules (which differ between drivers) play no part.
#include <math.h>
#include <stdint.h>

#include <initializer_list>

#include "frame/last_error.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/soft_paint.h"
#include "graphics/subtract.h"
#include "window/window.h"
#include "quill.h"

namespace quill {

namespace {

// One run of whole pixels, as a filled box on the device or in software mode
// through the software renderer, so both modes cover the same pixels.
int RunBox(int x1, int y1, int x2, int y2, unsigned colour) {
    return gGraphics.hardwareMode ? HardwareFilledBox(x1, y1, x2, y2, colour) : SoftPaintBox(x1, y1, x2, y2, colour, 1);
}

// Triangle corners are kept in fixed point: kSub units to a pixel.
const int64_t kSub = 256;

struct FixedPoint {
    int64_t x, y;
};

// floor(n / d) for d > 0.
int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
// The first whole pixel whose centre lies at or right of the fixed-point x
// n / d: ceil(n / d / kSub - 1/2).
int64_t FirstPixelAtOrAfter(int64_t n, int64_t d) {
    // ceil((2n - d kSub) / (2 d kSub)) = -floor(-(2n - d kSub) / (2 d kSub))
    return -FloorDiv(-(2 * n - d * kSub), 2 * d * kSub);
}

// x of the edge a-b (a.y < b.y) at the fixed-point height y, as n / d with d > 0.
void EdgeAt(const FixedPoint &a, const FixedPoint &b, int64_t y, int64_t *n, int64_t *d) {
    *d = b.y - a.y;
    *n = a.x * *d + (y - a.y) * (b.x - a.x);
}

// Fills the triangle by rows: a pixel is drawn when its centre lies inside,
// a centre on a left or top edge counting as inside, on a right or bottom
// edge as outside. Every run goes out as one filled box.
int FillTriangle(FixedPoint p[3], unsigned colour) {
    // Sorted top to bottom.
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2 - i; j++)
            if (p[j].y > p[j + 1].y) {
                FixedPoint t = p[j];
                p[j] = p[j + 1];
                p[j + 1] = t;
            }
    if (p[0].y == p[2].y) return 0;
    // Rows whose centres lie in [top, bottom).
    int64_t firstRow = FirstPixelAtOrAfter(p[0].y, 1), endRow = FirstPixelAtOrAfter(p[2].y, 1);
    if (firstRow < gTarget.top) firstRow = gTarget.top;
    if (endRow > gTarget.bottom) endRow = gTarget.bottom;
    for (int64_t row = firstRow; row < endRow; row++) {
        int64_t y = row * kSub + kSub / 2;
        int64_t ln, ld, sn, sd;
        EdgeAt(p[0], p[2], y, &ln, &ld);
        if (y < p[1].y) EdgeAt(p[0], p[1], y, &sn, &sd);
        else EdgeAt(p[1], p[2], y, &sn, &sd);
        // The pixel rule is monotonic, so the smaller first pixel belongs to the left edge.
        int64_t x0 = FirstPixelAtOrAfter(ln, ld), x1 = FirstPixelAtOrAfter(sn, sd);
        if (x1 < x0) {
            int64_t t = x0;
            x0 = x1, x1 = t;
        }
        if (x0 < gTarget.left) x0 = gTarget.left;
        if (x1 > gTarget.right) x1 = gTarget.right;
        if (x0 >= x1) continue;
        if (RunBox((int)x0, (int)row, (int)x1, (int)row + 1, colour) == -1) return -1;
    }
    return 0;
}

// Sends the run of pixels major0 .. major1 (either order) at the minor
// coordinate `minor` as one filled box.
int SendRun(bool shallow, int major0, int major1, int minor, unsigned colour) {
    int lo = major0 < major1 ? major0 : major1, hi = major0 < major1 ? major1 : major0;
    return shallow ? RunBox(lo, minor, hi + 1, minor + 1, colour)
                   : RunBox(minor, lo, minor + 1, hi + 1, colour);
}

// The pixels of a line, the end left out, as runs of pixels that share their
// minor coordinate. Step i lies i pixels along the longer axis and
// floor(i * d / n + 1/2) along the other, walked with an error term; only
// the steps inside the draw region's span of the longer axis are walked.
int LineRuns(int x1, int y1, int x2, int y2, unsigned colour) {
    int64_t dx = (int64_t)x2 - x1, dy = (int64_t)y2 - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool shallow = adx >= ady;
    int64_t n = shallow ? adx : ady, d = shallow ? dy : dx;
    if (n == 0) return 0;
    int64_t step = (shallow ? dx : dy) < 0 ? -1 : 1;
    int64_t major = shallow ? x1 : y1, minorBase = shallow ? y1 : x1;
    int64_t low = shallow ? gTarget.left : gTarget.top, high = (shallow ? gTarget.right : gTarget.bottom) - 1;
    // Steps i whose major coordinate major + i * step lies in [low, high].
    int64_t i0 = step > 0 ? low - major : major - high, i1 = step > 0 ? high - major : major - low;
    if (i0 < 0) i0 = 0;
    if (i1 > n - 1) i1 = n - 1;
    if (i0 > i1) return 0;
    // m = floor((2 i d + n) / 2n) and the remainder e = 2 i d + n - 2 n m, in [0, 2n).
    int64_t top = 2 * i0 * d + n;
    int64_t m = top >= 0 ? top / (2 * n) : -((-top + 2 * n - 1) / (2 * n));
    int64_t e = top - 2 * n * m;
    int64_t runStart = i0, runMinor = m;
    for (int64_t i = i0 + 1; i <= i1; i++) {
        e += 2 * d;
        while (e >= 2 * n) e -= 2 * n, m++;
        while (e < 0) e += 2 * n, m--;
        if (m == runMinor) continue;
        if (SendRun(shallow, (int)(major + runStart * step), (int)(major + (i - 1) * step), (int)(minorBase + runMinor),
                    colour) == -1)
            return -1;
        runStart = i, runMinor = m;
    }
    return SendRun(shallow, (int)(major + runStart * step), (int)(major + i1 * step), (int)(minorBase + runMinor), colour);
}

// The checks every shape call makes first; true when nothing is to be drawn.
bool SkipShape() {
    HoldWhileDeactivated();
    if (gTarget.regionEmpty) return true;
    PumpIfNotPumpedThisFrame();
    return false;
}

// Corners farther out than this would overflow the exact arithmetic above.
const int kCoordinateLimit = 1 << 20;

// -1 (logged) when a coordinate lies beyond the limit.
int CheckCoordinates(std::initializer_list<int> values) {
    for (int v : values)
        if (v < -kCoordinateLimit || v > kCoordinateLimit)
            return LogPrintf("図形の座標が範囲外です ( -%d ～ %d ) : %d", kCoordinateLimit, kCoordinateLimit, v);
    return 0;
}

int Min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
int Max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

} // namespace

} // namespace quill

using namespace quill;

int PaintLine(int x1, int y1, int x2, int y2, unsigned int color) {
    if (!gGraphics.started) return FailBeforeStartup();
    if (SkipShape()) return 0;
    if (CheckCoordinates({x1, y1, x2, y2}) == -1) return -1;
    int l = x1 < x2 ? x1 : x2, t = y1 < y2 ? y1 : y2, r = x1 < x2 ? x2 : x1, b = y1 < y2 ? y2 : y1;
    return WithSubtractEmulation(l, t, r + 1, b + 1, [&] { return LineRuns(x1, y1, x2, y2, color); });
}

int PaintThickLine(int x1, int y1, int x2, int y2, unsigned int color, int thickness) {
    if (thickness <= 1) return PaintLine(x1, y1, x2, y2, color);
    if (!gGraphics.started) return FailBeforeStartup();
    if (SkipShape()) return 0;
    if (CheckCoordinates({x1, y1, x2, y2, thickness}) == -1) return -1;
    double dx = x2 - x1, dy = y2 - y1, length = sqrt(dx * dx + dy * dy);
    if (length == 0) return 0;
    // Half the thickness across the segment, which runs between pixel centres.
    double nx = -dy / length * thickness / 2, ny = dx / length * thickness / 2;
    const double cx[4] = {x1 + 0.5 + nx, x2 + 0.5 + nx, x2 + 0.5 - nx, x1 + 0.5 - nx};
    const double cy[4] = {y1 + 0.5 + ny, y2 + 0.5 + ny, y2 + 0.5 - ny, y1 + 0.5 - ny};
    FixedPoint q[4];
    for (int i = 0; i < 4; i++) q[i] = {(int64_t)floor(cx[i] * kSub + 0.5), (int64_t)floor(cy[i] * kSub + 0.5)};
    int l = (int)floor(fmin(fmin(cx[0], cx[1]), fmin(cx[2], cx[3]))), r = (int)ceil(fmax(fmax(cx[0], cx[1]), fmax(cx[2], cx[3])));
    int t = (int)floor(fmin(fmin(cy[0], cy[1]), fmin(cy[2], cy[3]))), b = (int)ceil(fmax(fmax(cy[0], cy[1]), fmax(cy[2], cy[3])));
    // Two triangles sharing the diagonal q0-q2: the pixel rule gives each
    // centre on it to exactly one of them.
    return WithSubtractEmulation(l, t, r, b, [&] {
        FixedPoint a[3] = {q[0], q[1], q[2]}, c[3] = {q[0], q[2], q[3]};
        if (FillTriangle(a, color) == -1) return -1;
        return FillTriangle(c, color);
    });
}

int PaintTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int color, int filled) {
    if (!gGraphics.started) return FailBeforeStartup();
    if (SkipShape()) return 0;
    if (CheckCoordinates({x1, y1, x2, y2, x3, y3}) == -1) return -1;
    int l = Min3(x1, x2, x3), t = Min3(y1, y2, y3), r = Max3(x1, x2, x3), b = Max3(y1, y2, y3);
    return WithSubtractEmulation(l, t, r + 1, b + 1, [&] {
        if (!filled) {
            if (LineRuns(x1, y1, x2, y2, color) == -1 || LineRuns(x2, y2, x3, y3, color) == -1) return -1;
            return LineRuns(x3, y3, x1, y1, color);
        }
        FixedPoint p[3] = {{x1 * kSub, y1 * kSub}, {x2 * kSub, y2 * kSub}, {x3 * kSub, y3 * kSub}};
        return FillTriangle(p, color);
    });
}

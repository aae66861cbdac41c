// Triangle coverage for the software renderer: which pixels a triangle
// covers, row by row. A pixel is covered when its centre (x + 0.5, y + 0.5)
// lies inside; centres on a left or top edge count, those on a right or
// bottom edge do not, so two triangles sharing an edge cover each pixel once.
#ifndef QUILL_IMAGE_SOFT_RASTER_H
#define QUILL_IMAGE_SOFT_RASTER_H

#include <math.h>

namespace quill {

// Calls span(y, x0, x1) for the covered pixels x0 .. x1 - 1 of each row,
// clipped to (left, top, right, bottom).
template <class Span>
void ForEachTriangleSpan(const double xs[3], const double ys[3], int left, int top, int right, int bottom, Span span) {
    double low = ys[0], high = ys[0];
    for (int i = 1; i < 3; i++) low = ys[i] < low ? ys[i] : low, high = ys[i] > high ? ys[i] : high;
    // Rows whose centre lies in [low, high).
    double firstRow = ceil(low - 0.5), lastRow = ceil(high - 0.5) - 1;
    if (firstRow < top) firstRow = top;
    if (lastRow > bottom - 1) lastRow = bottom - 1;
    for (int y = (int)firstRow; y <= (int)lastRow && firstRow <= lastRow; y++) {
        const double centre = y + 0.5;
        double cut[3];
        int cuts = 0;
        for (int e = 0; e < 3; e++) {
            const double ya = ys[e], yb = ys[(e + 1) % 3];
            if (ya == yb) continue;
            const double yl = ya < yb ? ya : yb, yh = ya < yb ? yb : ya;
            if (centre < yl || centre >= yh) continue;
            const double xa = xs[e], xb = xs[(e + 1) % 3];
            cut[cuts++] = xa + (xb - xa) * (centre - ya) / (yb - ya);
        }
        if (cuts < 2) continue;
        double xl = cut[0] < cut[1] ? cut[0] : cut[1], xr = cut[0] < cut[1] ? cut[1] : cut[0];
        // Columns whose centre lies in [xl, xr).
        double x0 = ceil(xl - 0.5), x1 = ceil(xr - 0.5);
        if (x0 < left) x0 = left;
        if (x1 > right) x1 = right;
        if (x0 < x1) span(y, (int)x0, (int)x1);
    }
}

} // namespace quill

#endif

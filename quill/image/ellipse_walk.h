// The integer walks that draw a filled circle and an ellipse row by row, shared by the device's
// shapes and the software renderer so that both cover the same pixels. Out
// receives the centre row (Centre), each pair of rows cy + f and cy - f with
// half-width a (Pair) and the last single row (Last).
#ifndef QUILL_IMAGE_ELLIPSE_WALK_H
#define QUILL_IMAGE_ELLIPSE_WALK_H

namespace quill {

// The rows of a filled circle by the midpoint rule: Span(y, x0, x1) for each
// row, pixels x0 to x1. A row may come more than once; the first is the
// widest, and the caller draws only that one.
template <class Rows> void FilledCircleWalk(Rows &rows, int cx, int cy, int r) {
    int x = 0, y = r, d = 3 - 2 * r;
    rows.Span(cy, cx - r, cx + r);
    while (y >= x) {
        rows.Span(cy - x, cx - y, cx + y);
        rows.Span(cy + x, cx - y, cx + y);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            rows.Span(cy - y, cx - x, cx + x);
            rows.Span(cy + y, cx - x, cx + x);
            d += 4 * (x - y) + 10;
            y--;
        }
        x++;
    }
}

// Ellipses at least as wide as they are tall (rx >= ry > 0).
template <class Out> void WideWalk(Out &o, int rx, int ry) {
    int g = rx * rx / ry, d = 3 - 2 * rx, e = 3 - 4 * rx, a = rx, f = 0, s;
    bool flag = false;
    o.Centre(rx);
    if (d < 0) {
        s = ry;
        if (s >= g) f = 1, s -= g, flag = true;
        e += 4 * f;
        d += 4 * f + 2;
    } else if (e < 0) {
        s = ry;
        if (s >= g) f = 1, s -= g;
        d += 4 * (f - (rx - 1)) + 2;
        e += 4 * f - 4 * rx + 6;
        a = rx - 1;
        flag = true;
    } else {
        s = 0;
        d += 4 - 4 * rx;
        e += 6 - 4 * rx;
        a = rx - 1;
        flag = true;
    }
    while (a > 0) {
        if (flag) o.Pair(a, f);
        flag = false;
        if (d < 0) {
            s += ry;
            if (s >= g) f++, s -= g, flag = true;
            e += 4 * f;
            d += 4 * f + 2;
        } else {
            a--;
            if (e >= 0) {
                d -= 4 * a;
                e += 2 - 4 * a;
            } else {
                s += ry;
                if (s >= g) f++, s -= g, flag = true;
                d += 4 * (f - a) + 2;
                e += 4 * (f - a) + 2;
            }
        }
    }
    o.Last(a, f);
}

// Taller ellipses (0 < rx < ry).
template <class Out> void TallWalk(Out &o, int rx, int ry) {
    int g = ry * ry / rx, d = 3 - 2 * rx, e = 3 - 4 * rx, s = 0, a = rx, f = 0;
    bool flag = false;
    o.Centre(rx);
    if (d < 0) {
        d += 6;
        e += 4;
        f = 1;
        flag = true;
    } else {
        s = rx;
        if (e < 0) {
            if (rx >= g) s = rx - g, a = rx - 1;
            d += 6 - 4 * a;
            e += 6 - 4 * a;
            f = 1;
            flag = true;
        } else {
            if (rx >= g) s = rx - g, a = rx - 1;
            d -= 4 * a;
            e += 2 - 4 * a;
        }
    }
    while (a > 0) {
        if (flag) o.Pair(a, f);
        flag = false;
        if (d < 0) {
            f++;
            e += 4 * f;
            d += 4 * f + 2;
            flag = true;
        } else {
            s += rx;
            if (e >= 0) {
                if (s >= g) a--, s -= g;
                d -= 4 * a;
                e += 2 - 4 * a;
            } else {
                if (s >= g) a--, s -= g;
                f++;
                flag = true;
                d += 4 * (f - a) + 2;
                e += 4 * (f - a) + 2;
            }
        }
    }
    o.Last(a, f);
}

} // namespace quill

#endif

// What a picture drawn stretched with bilinear filtering must show, worked
// out here from its texels: each screen pixel's centre is mapped back into the
// picture, and the two nearest texels on each axis are mixed by distance. A
// picture cut into tiles is filtered tile by tile, each tile repeating its own
// edge texels, so that filtering near a tile's edge never reaches into another
// tile or past the picture.
#ifndef QUILL_TESTS_GRAPHS_BILINEAR_FIXTURE_H
#define QUILL_TESTS_GRAPHS_BILINEAR_FIXTURE_H

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

// Where a tile starts in the picture along one axis, and how much of the
// picture it covers.
struct TileSpan {
    int start, length;
};

// The two texels and the weight of the second that a pixel at `screen` mixes
// along one axis, for a picture drawn from `origin` at `scale` screen pixels
// per texel; false when the pixel's centre is outside the picture.
inline bool BilinearTexels(const std::vector<TileSpan> &tiles, int screen, int origin, int scale, int *first,
                           int *second, double *weight) {
    const double at = (screen - origin + 0.5) / scale; // the pixel's centre in picture coordinates
    for (const TileSpan &t : tiles) {
        if (at < t.start || at >= t.start + t.length) continue;
        const double centre = at - 0.5; // texel centres lie at n + 0.5
        const int below = (int)floor(centre);
        *weight = centre - below;
        *first = std::min(std::max(below, t.start), t.start + t.length - 1);
        *second = std::min(std::max(below + 1, t.start), t.start + t.length - 1);
        return true;
    }
    return false;
}

// Compares the screen (640 x 480, 0x00RRGGBB) with a picture of texels
// texel(x, y) drawn stretched from (originX, originY) at `scale`, each channel
// within `tolerance`; pixels outside the picture must show `background`.
// Returns the number of wrong pixels, reporting the first few.
inline int CountWrongBilinear(const std::vector<uint32_t> &screen, const std::vector<TileSpan> &columns,
                              const std::vector<TileSpan> &rows, int originX, int originY, int scale,
                              const std::function<uint32_t(int, int)> &texel, uint32_t background, int tolerance) {
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            int x0, x1, y0, y1;
            double fx, fy;
            uint32_t expected[3];
            if (BilinearTexels(columns, x, originX, scale, &x0, &x1, &fx) &&
                BilinearTexels(rows, y, originY, scale, &y0, &y1, &fy)) {
                const uint32_t corners[4] = {texel(x0, y0), texel(x1, y0), texel(x0, y1), texel(x1, y1)};
                const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                for (int c = 0; c < 3; c++) {
                    double sum = 0;
                    for (int i = 0; i < 4; i++) sum += weights[i] * ((corners[i] >> (16 - 8 * c)) & 0xFF);
                    expected[c] = (uint32_t)lround(sum);
                }
            } else {
                for (int c = 0; c < 3; c++) expected[c] = (background >> (16 - 8 * c)) & 0xFF;
            }
            const uint32_t got = screen[(size_t)y * 640 + x];
            int difference = 0;
            for (int c = 0; c < 3; c++)
                difference = std::max(difference, abs((int)((got >> (16 - 8 * c)) & 0xFF) - (int)expected[c]));
            if (difference > tolerance && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " != "
                              << (expected[0] << 16 | expected[1] << 8 | expected[2]);
        }
    return wrong;
}

#endif

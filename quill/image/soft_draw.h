// The software renderer's drawing family: images whole, stretched, mirrored
// and as textured triangles, pixels, lines, boxes, circles, ovals and
// triangles, each drawn into a destination SoftImage with the settings given
// (brightness, blend kind and parameter, draw region). Colours are colour
// values of the destination's layout. Nothing is reported: at worst nothing
// is drawn.
#ifndef QUILL_IMAGE_SOFT_DRAW_H
#define QUILL_IMAGE_SOFT_DRAW_H

#include "image/soft_blend.h"
#include "image/soft_image.h"

namespace quill {

// One corner of a textured triangle: where it goes on the destination and
// which point of the source it shows (source pixels, (0, 0) the source's
// top-left corner, (width, height) its bottom-right one).
struct SoftVertex {
    float x, y;
    float u, v;
};

struct SoftLine {
    int x1, y1, x2, y2;
};

// The whole source with its top-left corner at (x, y). transparent skips the
// source's transparent pixels (its transColor, or alpha 0 where it has
// alpha) and blends by its alpha. blend is an optional image whose pixels
// limit the source (not used by the library; null).
void SoftDrawImage(SoftImage *destination, const SoftImage *source, int x, int y, int transparent,
                   const SoftImage *blend, const SoftDrawSettings &settings);
// The whole source scaled onto the rectangle (x1, y1)-(x2, y2), right and
// bottom exclusive, nearest sampling; x2 < x1 (y2 < y1) mirrors.
void SoftDrawImageStretched(SoftImage *destination, const SoftImage *source, int x1, int y1, int x2, int y2,
                            int transparent, const SoftImage *blend, const SoftDrawSettings &settings);
// One textured triangle. A free quad is two of them sharing a diagonal.
void SoftDrawImageTriangle(SoftImage *destination, const SoftImage *source, const SoftVertex corners[3],
                           int transparent, const SoftImage *blend, const SoftDrawSettings &settings);
void SoftDrawPixel(SoftImage *destination, int x, int y, uint32_t colour, const SoftDrawSettings &settings);
// The rectangle (x1, y1)-(x2, y2), right and bottom exclusive, corners in either order.
void SoftFillRect(SoftImage *destination, int x1, int y1, int x2, int y2, uint32_t colour,
                  const SoftDrawSettings &settings);
// A line from (x1, y1) to (x2, y2), the end point left out.
void SoftDrawLine(SoftImage *destination, int x1, int y1, int x2, int y2, uint32_t colour,
                  const SoftDrawSettings &settings);
void SoftDrawLines(SoftImage *destination, const SoftLine *lines, int count, uint32_t colour,
                   const SoftDrawSettings &settings);
// Pixels within `radius` of (x, y) by the midpoint rule; filled as spans, each row once.
void SoftDrawCircle(SoftImage *destination, int x, int y, int radius, uint32_t colour, int filled,
                    const SoftDrawSettings &settings);
// An ellipse; a zero half-axis draws nothing.
void SoftDrawOval(SoftImage *destination, int x, int y, int radiusX, int radiusY, uint32_t colour, int filled,
                  const SoftDrawSettings &settings);
// A triangle of one colour, filled or as its three edges.
void SoftDrawTriangle(SoftImage *destination, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int filled, const SoftDrawSettings &settings);

} // namespace quill

#endif

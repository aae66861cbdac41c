// Software mode's side of the drawing calls: shapes, graphs and text drawn by
// the software renderer into the draw target's SoftImage with the current
// draw settings, and graphs kept as SoftImages.
#ifndef QUILL_GRAPHICS_SOFT_PAINT_H
#define QUILL_GRAPHICS_SOFT_PAINT_H

#include <windows.h>

#include "graphics/graph.h"
#include "image/soft_blend.h"
#include "image/soft_image.h"

namespace quill {

// 1 when the program asked for software mode (SetSoftwareRendering).
extern int gSoftwareRenderingRequested;

// The SoftImage drawing goes into: the drawable graph's, else the screen's.
SoftImage *SoftDrawTarget();
// The draw settings as the software renderer reads them.
SoftDrawSettings CurrentSoftSettings();

// Shapes (0, or -1 without a draw target image).
int SoftPaintBox(int x1, int y1, int x2, int y2, unsigned colour, int filled);
int SoftPaintCircle(int x, int y, int radius, unsigned colour, int filled);
int SoftPaintOval(int x, int y, int radiusX, int radiusY, unsigned colour, int filled);
int SoftPaintPixel(int x, int y, unsigned colour);
int SoftPaintLine(int x1, int y1, int x2, int y2, unsigned colour);
int SoftPaintTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int filled);

// Graphs.
int SoftPaintGraph(GraphRecord *g, int x, int y, int transparent);
int SoftPaintGraphStretched(GraphRecord *g, float x1, float y1, float x2, float y2, int transparent);
int SoftPaintGraphQuad(GraphRecord *g, const float px[4], const float py[4], int transparent);
// An A8R8G8B8 picture blended onto the draw target at (x, y) at full
// brightness under the current blend kind (text from the memory cache).
int SoftPaintArgbRaster(int x, int y, const RasterImage &image);
// Fills the rectangle of the draw target (null: all of it) with the background colour.
void SoftClearTarget(const RECT *rect);

// Graph images in software mode.
int MakeSoftGraphImage(GraphImage *image, const TexturePlan &plan, int width, int height, uint32_t transparentColor);
// The graph's view of its image's SoftImage. 0 or -1.
int MakeSoftGraphView(GraphRecord *g);
int TransferToSoftGraphImage(const RasterImage *image, const RasterImage *alpha, const GraphImage *gi, int left,
                             int top, int right, int bottom, int x, int y, int useTransparent);

} // namespace quill

#endif

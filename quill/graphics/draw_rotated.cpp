// A graph turned and scaled about a point of its own: the four corners are
// worked out here and drawn by the four-corner path, which already places
// every texture tile of a turned rectangle.
#include <math.h>

#include "frame/log.h"
#include "quill.h"

int PaintGraphRotated(float x, float y, float centreX, float centreY, double scale, double angle, int graph,
                      int transparent, int turned) {
    if (scale == 0) return LogWrite("回転描画の拡大率が 0 です\n");
    int width, height;
    if (GraphSize(graph, &width, &height) == -1) return -1;
    const double c = cos(angle) * scale, s = sin(angle) * scale, mirror = turned ? -1.0 : 1.0;
    // Corners in PaintGraphQuad's order: top-left, top-right, bottom-left, bottom-right.
    const double gx[4] = {0, (double)width, 0, (double)width}, gy[4] = {0, 0, (double)height, (double)height};
    float px[4], py[4];
    for (int i = 0; i < 4; i++) {
        double ox = mirror * (gx[i] - centreX), oy = gy[i] - centreY;
        px[i] = (float)(x + ox * c - oy * s);
        py[i] = (float)(y + ox * s + oy * c);
    }
    return PaintGraphQuad(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], graph, transparent);
}

// Untextured shapes: boxes, circles, ovals and pixels.
//
// Without a device nothing can be drawn: the calls fail.
#include "quill.h"

int PaintBox(int, int, int, int, unsigned int, int) { return -1; }

int PaintCircle(int, int, int, unsigned int, int) { return -1; }

int PaintOval(int, int, int, int, unsigned int, int) { return -1; }

int PaintPixel(int, int, unsigned int) { return -1; }

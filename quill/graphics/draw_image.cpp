// Drawing graphs and rectangles of graphs.
//
// Without graphs there is nothing to draw: the calls fail.
#include "quill.h"

int PaintGraphRect(int, int, int, int, int, int, int, int, int) { return -1; }

// Drawing strings with a font's glyph cache.
//
// Text drawing is not built yet: the calls draw nothing and fail.
#include "quill.h"

int PaintText(int, int, const char *, unsigned int, unsigned int) { return -1; }

int PaintFormattedText(int, int, unsigned int, const char *, ...) { return -1; }

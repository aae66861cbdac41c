// Font handles and the glyph cache.
//
// Fonts are not built yet: no font can be created, so every call fails.
#include "text/font.h"

int CreateFontToHandle(const char *, int, int, int, int, int, int, int) { return -1; }

int ReleaseFontHandle(int) { return -1; }

// No font can exist yet, so there is none to create again.
int RecreateAllFonts() { return 0; }

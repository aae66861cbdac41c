// Font handles (internal interface).
#ifndef QUILL_TEXT_FONT_H
#define QUILL_TEXT_FONT_H

// -1 for size, thickness, fontType, charSet or edgeSize selects the default;
// handle -1 makes a new handle. Returns the font handle or -1.
int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet,
                       int edgeSize, int italic, int handle);
int ReleaseFontHandle(int font);
// Creates every font again after the graphics device was rebuilt.
int RecreateAllFonts();

#endif

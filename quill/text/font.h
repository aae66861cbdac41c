// Fonts as the text subsystem sees them: the record behind a font handle with
// its GDI font, metrics and glyph cache, the default font, and the calls that
// fill and read the cache.
#ifndef QUILL_TEXT_FONT_H
#define QUILL_TEXT_FONT_H

#include <windows.h>
#include <stdint.h>

#include "frame/handle_table.h"
#include "image/raster_image.h"
#include "quill.h"

namespace quill {

const int kMaxGlyphSlots = 2024;
const int kGlyphCodes = 65536;

struct GlyphIndexEntry;

// One slot of a font's glyph cache.
struct GlyphEntry {
    uint8_t used;
    int16_t originX;  // gmptGlyphOrigin.x
    int16_t top;      // rows from the cell top to the glyph's first row
    int16_t advance;  // gmCellIncX plus 2 x edge
    int slot;
    int16_t boxWidth, boxHeight; // black box plus 2 x edge
    GlyphIndexEntry *owner;
};

// One per 16-bit character code (first byte + second byte x 256).
struct GlyphIndexEntry {
    int cached;
    GlyphEntry *entry;
};

// Copied into every font creation.
struct FontCacheSettings {
    int noTextureCache; // 1: always the memory cache
    int glyphCount;     // 0: automatic
};

// The font type bits.
enum { FONT_EDGED = 1, FONT_ANTIALIASED = 2 };

struct FontRecord {
    HandleRecordHeader header;
    int *deleteNotify;
    GlyphEntry glyphs[kMaxGlyphSlots + 1];
    GlyphIndexEntry index[kGlyphCodes];
    int nextSlot;
    int capacity;
    uint8_t *memoryCache;
    int memoryPitch, memoryBits;
    char faceName[256];
    int thickness, size;
    int cellHeight, heightExtra, italic, spacing, cellWidth;
    HFONT gdiFont;
    int fontType;
    int charset;
    int edgeSize;
    int textureWidth, textureHeight;
    int cellsPerColumn;
    int cacheGraph, edgeGraph;
    int textureLost;
    RasterImage staging;
    int useTexture;
    int stagingUnsent; // the staging image holds glyphs the cache texture does not yet
    FontCacheSettings cacheSettings; // as created, for a rebuild
};

// What a new default font is made from.
struct DefaultFontSettings {
    char faceName[256];
    int size, thickness, fontType, charset, edgeSize, italic, spacing;
};

// The default font's face, size and thickness across a change of screen mode.
struct DefaultFontNote {
    int noted;
    char faceName[256];
    int size, thickness;
};

struct FontSystemState {
    HandleTable table;
    FontCacheSettings cacheSettings;
    DefaultFontSettings defaults;
    int defaultFont; // -1 while there is none
    DefaultFontNote acrossModeChange;
};

extern FontSystemState gFonts;

// Characters rendered with GetGlyphOutlineA since the process started.
extern long gGlyphRenderCount;

// The record of a usable font handle, or null.
FontRecord *FontOf(int handle);

// The body of CreateFontToHandle: fills the record behind `handle`. 0 or -1 (logged).
int SetupFontRecord(int edgeSize, const FontCacheSettings *cache, int handle, const char *faceName, int size,
                    int thickness, int fontType, int charset, int italic, int async);
// Queues the setting up of a reserved font handle for the loading threads; the
// handle, or -1 (the handle deleted). font_async.cpp.
int QueueFontSetup(const FontCacheSettings *cache, const char *faceName, int size, int thickness, int fontType,
                   int charset, int edgeSize, int italic, int handle);
// Creation with explicit cache settings. With async (while asynchronous
// loading is on) the handle is returned at once and set up on a loading
// thread. Returns the handle or -1.
int CreateFontWithSettings(const FontCacheSettings *cache, const char *faceName, int size, int thickness,
                           int fontType, int charset, int edgeSize, int italic, int handle, int async);

// Empties the cache: every slot free, numbered in order, the next one slot 0.
int ResetGlyphCache(int handle);
// Makes the cache texture again when it was lost. 0; -1 when the texture
// cannot be made; -2 when its staging image cannot be had (logged).
int RebuildCacheTexture(int handle);
// Renders `count` characters (three bytes each: first byte, second byte or 0,
// 0) into the cache. The last entry written, or null.
GlyphEntry *CacheGlyphs(int handle, int count, const uint8_t *characters);
// Cuts the string into characters (three bytes each into `characters` when
// not null), caches the missing ones in one batch and returns the number of
// characters; *count gets the same. -1 for an invalid handle or no memory.
int CollectGlyphs(int handle, const char *text, int limit, uint8_t *characters, int *count);
// The code of a character in its cache index.
inline int GlyphCode(const uint8_t *character) { return character[0] | character[1] << 8; }

// The default font made again when the default settings no longer match it.
int SyncDefaultFont();

int StartFontSystem();
int EndFontSystem();
// Every font deleted and made again under its handle (after a device rebuild).
int RecreateAllFonts();
// Fills graphics' hooks with the font system's entries.
void RegisterTextGraphicsHooks();

// Cell corner of a cache slot (with the texture's one-texel margin).
void GlyphCellCorner(const FontRecord *font, int slot, int *x, int *y);

// Draws a string with a font: draw 0 only measures. Returns the pen position
// at the end (truncated) or -1; size (may be null) gets width and height.
int RenderString(int draw, int x, int y, const char *text, unsigned color, const RECT *clip, int font,
                 unsigned edgeColor, int length, int vertical, SIZE *size);

} // namespace quill

#endif

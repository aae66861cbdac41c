// Drawing strings with a font: the string is cut into characters, the missing
// glyphs are cached in one batch, and each glyph is drawn from the cache
// texture as a rectangle of a graph (its outline first for edged fonts), or,
// for fonts cached in system memory, put together in a picture of the whole
// string that is drawn at once.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "frame/last_error.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/soft_paint.h"
#include "text/font.h"
#include "window/window.h"

namespace quill {

namespace {

bool IsSpace(const uint8_t *c) { return (c[0] == 0x20 && c[1] == 0) || (c[0] == 0x81 && c[1] == 0x40); }

struct Rgb {
    int r, g, b;
};

// A colour value as red, green and blue, dimmed by the draw brightness.
Rgb BrightColour(unsigned color) {
    Rgb c;
    SplitColorCode(color, &c.r, &c.g, &c.b);
    int r, g, b;
    CurrentBrightness(&r, &g, &b);
    c.r = c.r * r / 255;
    c.g = c.g * g / 255;
    c.b = c.b * b / 255;
    return c;
}

// One glyph of a texture cache at (left, top), upright or turned a quarter clockwise.
int DrawCachedGlyph(int graph, int cellX, int cellY, const GlyphEntry &g, int left, int top,
                    int vertical) {
    if (!vertical) return PaintGraphRect(left, top, cellX, cellY, g.boxWidth, g.boxHeight, graph, 1, 0);
    // (left, top) is the glyph's top-right corner on the screen here.
    int part = DeriveGraph(cellX, cellY, g.boxWidth, g.boxHeight, graph);
    if (part == -1) return -1;
    const float right = (float)left, y0 = (float)top, w = (float)g.boxWidth, h = (float)g.boxHeight;
    int result = PaintGraphQuad(right, y0, right, y0 + w, right - h, y0, right - h, y0 + w, part, 1);
    FreeGraph(part);
    return result;
}

// A glyph of a memory cache written into an A8R8G8B8 picture, the glyph's
// cell corner at (left, top); vertical turns it a quarter clockwise with
// (left, top) its top-right corner.
void PutMemoryGlyph(const FontRecord *f, const GlyphEntry &g, RasterImage &image, int left, int top, int vertical,
                    Rgb text, Rgb edge) {
    int cellX, cellY;
    GlyphCellCorner(f, g.slot, &cellX, &cellY);
    for (int j = 0; j < g.boxHeight; j++) {
        const uint8_t *row = f->memoryCache + (size_t)(cellY + j) * f->memoryPitch;
        for (int i = 0; i < g.boxWidth; i++) {
            int glyph = 0, outline = 0; // alpha 0..255 of each
            switch (f->fontType) {
            case 0: glyph = (row[(cellX + i) >> 3] >> (7 - ((cellX + i) & 7)) & 1) * 255; break;
            case FONT_EDGED: {
                const uint8_t v = row[cellX + i];
                glyph = v == 1 ? 255 : 0;
                outline = v == 2 ? 255 : 0;
                break;
            }
            case FONT_ANTIALIASED: {
                const int v = row[cellX + i];
                glyph = v ? (v + 1) * 16 : 0;
                break;
            }
            default: {
                const int v = row[cellX + i], lo = v & 15, hi = v >> 4;
                glyph = lo ? (lo + 1) * 16 : 0;
                outline = hi ? (hi + 1) * 16 : 0;
                break;
            }
            }
            if (glyph > 255) glyph = 255;
            if (outline > 255) outline = 255;
            const int alpha = glyph > outline ? glyph : outline;
            if (alpha == 0) continue;
            const int px = vertical ? left - 1 - j : left + i, py = vertical ? top + i : top + j;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            // The glyph over its outline.
            const int r = (text.r * glyph + edge.r * (alpha - glyph)) / alpha;
            const int gg = (text.g * glyph + edge.g * (alpha - glyph)) / alpha;
            const int b = (text.b * glyph + edge.b * (alpha - glyph)) / alpha;
            uint32_t *at = reinterpret_cast<uint32_t *>(image.pixels + (size_t)py * image.pitch) + px;
            *at = (uint32_t)alpha << 24 | (uint32_t)r << 16 | (uint32_t)gg << 8 | (uint32_t)b;
        }
    }
}

// The memory cache on a Direct3D device: the string is put together in one
// picture with the coverage as alpha and drawn as one graph.
int DrawFromMemoryCache(int x, int y, const char *text, unsigned color, int font, unsigned edgeColor, int vertical) {
    FontRecord *f = FontOf(font);
    const int length = (int)strlen(text);
    SIZE size;
    if (RenderString(0, x, y, text, color, nullptr, font, edgeColor, length, vertical, &size) == -1) return -1;
    if (size.cx <= 0 || size.cy <= 0) return 0;
    RasterImage image;
    if (CreateArgb8Image(size.cx, size.cy, &image) == -1) return -1;
    memset(image.pixels, 0, (size_t)image.pitch * image.height);
    const Rgb textColour = BrightColour(color);
    const Rgb edgeColour = (f->fontType & FONT_EDGED) ? BrightColour(edgeColor) : textColour;

    uint8_t list[256 * 3];
    uint8_t *characters = length <= 256 ? list : static_cast<uint8_t *>(TrackedAlloc(length * 3, nullptr, 0));
    int result = characters ? 0 : -1;
    int count = 0;
    if (characters && CollectGlyphs(font, text, length, characters, &count) == -1) result = -1;
    const int shift = f->heightExtra / 2;
    int pen = 0;
    for (int n = 0; n < count && result == 0; n++) {
        const uint8_t *c = characters + n * 3;
        GlyphIndexEntry &index = f->index[GlyphCode(c)];
        if (index.cached != 1 && !CacheGlyphs(font, 1, c)) {
            result = LogWrite("テキストキャッシュの作成に失敗しました");
            break;
        }
        const GlyphEntry &g = *index.entry;
        if (!IsSpace(c) && g.boxWidth > 0 && g.boxHeight > 0) {
            if (vertical) PutMemoryGlyph(f, g, image, f->cellHeight - g.top - shift, pen + g.originX, 1, textColour, edgeColour);
            else PutMemoryGlyph(f, g, image, pen + g.originX, g.top - shift, 0, textColour, edgeColour);
        }
        pen += g.advance + f->spacing;
    }
    if (characters && characters != list) TrackedFree(characters);
    if (result == 0 && !IsHardwareMode()) {
        // Software mode blends the picture straight onto the draw target.
        result = SoftPaintArgbRaster(x, y, image);
    } else if (result == 0) {
        GraphRequest request;
        InitGraphRequest(&request);
        request.params.alphaChannel = 1;
        request.params.alphaTest = 0;
        request.params.bitDepth = 32;
        request.params.mipLevels = 0;
        request.params.renderTarget = 0;
        request.raster = &image;
        request.keepSource = 0;
        int graph = CreateGraph(request);
        if (graph == -1) {
            result = -1;
        } else {
            int r, g, b;
            CurrentBrightness(&r, &g, &b);
            SetBrightness(255, 255, 255);
            result = PaintGraph(x, y, graph, 1);
            SetBrightness(r, g, b);
            FreeGraph(graph);
        }
    }
    ReleaseRasterImage(&image);
    return result;
}

} // namespace

int RenderString(int draw, int x, int y, const char *text, unsigned color, const RECT *, int font, unsigned edgeColor,
                 int length, int vertical, SIZE *size) {
    FontRecord *f = FontOf(font);
    if (!f || !text) return -1;
    if (vertical) x -= f->heightExtra / 2;
    else y -= f->heightExtra / 2;
    const Rgb textColour = BrightColour(color), edgeColour = BrightColour(edgeColor);

    // The length only limits the string: the list is sized from the bytes there are.
    const size_t bytes = length < 0 ? strlen(text) : strnlen(text, (size_t)length);
    static uint8_t shortList[256 * 3];
    uint8_t *characters = shortList;
    if (bytes > 256) {
        if (bytes > (size_t)INT32_MAX / 3) return -1;
        characters = static_cast<uint8_t *>(TrackedAlloc((int32_t)(bytes * 3), nullptr, 0));
        if (!characters) return -1;
    }
    int count = 0;
    if (CollectGlyphs(font, text, (int)bytes, characters, &count) == -1) {
        if (characters != shortList) TrackedFree(characters);
        return -1;
    }
    int savedR, savedG, savedB;
    CurrentBrightness(&savedR, &savedG, &savedB);
    const bool edged = (f->fontType & FONT_EDGED) != 0;
    double pen = 0.0;
    int result = 0;
    for (int n = 0; n < count; n++) {
        const uint8_t *c = characters + n * 3;
        GlyphIndexEntry *index = &f->index[GlyphCode(c)];
        // Evicted by a later character of the same string: cached again now.
        if (index->cached != 1 && !CacheGlyphs(font, 1, c)) {
            result = LogWrite("テキストキャッシュの作成に失敗しました");
            break;
        }
        const GlyphEntry &g = *index->entry;
        if (draw && f->useTexture && !IsSpace(c) && g.boxWidth > 0 && g.boxHeight > 0) {
            int cellX, cellY;
            GlyphCellCorner(f, g.slot, &cellX, &cellY);
            const int left = vertical ? x + f->cellHeight - g.top : x + (int)pen + g.originX;
            const int top = vertical ? y + (int)pen + g.originX : y + g.top;
            if (edged && f->edgeGraph != -1) {
                SetBrightness(edgeColour.r, edgeColour.g, edgeColour.b);
                DrawCachedGlyph(f->edgeGraph, cellX, cellY, g, left, top, vertical);
            }
            SetBrightness(textColour.r, textColour.g, textColour.b);
            DrawCachedGlyph(f->cacheGraph, cellX, cellY, g, left, top, vertical);
        }
        pen += g.advance + f->spacing;
    }
    SetBrightness(savedR, savedG, savedB);
    if (characters != shortList) TrackedFree(characters);
    if (result == -1) return -1;
    if (size) {
        size->cx = vertical ? f->cellHeight : (int)pen;
        size->cy = vertical ? (int)pen : f->cellHeight;
    }
    return (int)pen;
}

} // namespace quill

using namespace quill;

int DrawStringWithFont(int x, int y, const char *text, unsigned int color, int font, unsigned int edgeColor,
                       int vertical) {
    if (!text || !text[0]) return 0;
    if (!LibraryReady()) return FailBeforeStartup();
    // The window's messages are let in before the font's record is taken: a
    // display change among them makes the device and every font record again.
    // The drawing calls below then find the frame pumped and let none in.
    PumpIfNotPumpedThisFrame();
    HoldWhileDeactivated();
    RECT region;
    if (!CurrentDrawRegion(&region)) return 0;
    FontRecord *f = FontOf(font);
    if (!f) return LogWrite("フォントハンドル値が異常です\n");
    // The device is away (released while full screen is inactive): drawing is suspended.
    if (IsHardwareMode() && !HasGraphicsDevice()) return 0;
    // Text that starts right of the region draws nothing.
    const int left = vertical ? x + f->heightExtra / 2 : x;
    if (left >= region.right) return 0;
    if (f->useTexture) {
        if (RebuildCacheTexture(font) != 0) return LogWrite("テクスチャ文字キャッシュの作成に失敗しました\n");
        return RenderString(1, x, y, text, color, &region, font, edgeColor, (int)strlen(text), vertical, nullptr) == -1
                   ? -1
                   : 0;
    }
    return DrawFromMemoryCache(x, y, text, color, font, edgeColor, vertical);
}

int MeasureStringWithFont(const char *text, int length, int font) {
    if (!FontOf(font)) return LogWrite("フォントハンドル値が異常です\n");
    if (!text) return 0;
    if (length < 0) length = (int)strlen(text);
    return RenderString(0, 0, 0, text, 0, nullptr, font, 0, length, 0, nullptr);
}

int PaintText(int x, int y, const char *text, unsigned int color, unsigned int edgeColor) {
    SyncDefaultFont();
    return DrawStringWithFont(x, y, text, color, gFonts.defaultFont, edgeColor, 0);
}

int PaintFormattedText(int x, int y, unsigned int color, const char *format, ...) {
    if (!format) return 0;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) buffer[0] = 0;
    // Output past the buffer is cut; a double-byte character cut in half is
    // dropped by the string walk.
    buffer[sizeof buffer - 1] = 0;
    SyncDefaultFont();
    return DrawStringWithFont(x, y, buffer, color, gFonts.defaultFont, 0, 0);
}

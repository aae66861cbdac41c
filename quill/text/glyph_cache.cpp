// The glyph cache of a font: a grid of square cells in a texture (with the
// outlines of edged fonts in its right half) or one column of cells in system
// memory. Characters are rendered with GetGlyphOutline (its Unicode form for
// UTF-8 text) once, into the next slot in circular order, and found again
// through a 65536-entry index.
#include <string.h>

#include <vector>

#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/program_text.h"
#include "frame/text_util.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "text/font.h"

namespace quill {

long gGlyphRenderCount = 0;

namespace {

FontRecord *FontRecordAny(int handle) {
    return reinterpret_cast<FontRecord *>(LookupHandleAny(&gFonts.table, handle));
}

// A glyph's outline through the font's Unicode glyphs (UTF-8 text) or its
// multibyte character codes.
DWORD GlyphOutline(bool wide, HDC dc, UINT code, UINT format, GLYPHMETRICS *metrics, DWORD bytes, void *buffer,
                   const MAT2 *matrix) {
    return wide ? GetGlyphOutlineW(dc, code, format, metrics, bytes, buffer, matrix)
                : GetGlyphOutlineA(dc, code, format, metrics, bytes, buffer, matrix);
}

// The next character of UTF-8 text as one UTF-16 code unit, moving *at past
// it. A malformed sequence, and a character beyond the 16-bit range (which a
// glyph index of 16 bits cannot name), come out as U+FFFD, the replacement
// character; the log says so the first time for each such character.
unsigned NextUtf16Unit(const char *text, size_t length, size_t *at) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text) + *at;
    const size_t left = length - *at;
    const unsigned c = p[0];
    unsigned code, count;
    if (c < 0x80) code = c, count = 1;
    else if (c >= 0xC2 && c <= 0xDF) code = c & 0x1F, count = 2;
    else if (c >= 0xE0 && c <= 0xEF) code = c & 0x0F, count = 3;
    else if (c >= 0xF0 && c <= 0xF4) code = c & 0x07, count = 4;
    else code = 0xFFFD, count = 0;
    size_t used = 1;
    for (unsigned k = 1; k < count; k++, used++) {
        if (k >= left || (p[k] & 0xC0) != 0x80) {
            code = 0xFFFD, count = 0;
            break;
        }
        code = code << 6 | (p[k] & 0x3F);
    }
    *at += used;
    if (count == 0) return 0xFFFD;
    // Overlong forms and surrogates are malformed.
    if ((count == 3 && code < 0x800) || (count == 4 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    if (code > 0xFFFF) {
        static unsigned reported[16];
        static int reportedCount;
        bool known = false;
        for (int r = 0; r < reportedCount && !known; r++) known = reported[r] == code;
        if (!known) {
            if (reportedCount < 16) reported[reportedCount++] = code;
            LogPrintf("U+%X の文字は描画できないため U+FFFD に置き換えました", code);
        }
        return 0xFFFD;
    }
    return code;
}

// The pixels an outline of `edge` pixels adds around one glyph pixel.
std::vector<POINT> EdgeShape(int edge) {
    static const char *const kTwo[] = {".###.", "#####", "#####", "#####", ".###."};
    static const char *const kThree[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
    static const char *const kFour[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                        "#########", "#########", ".#######.", "..#####.."};
    std::vector<POINT> shape;
    if (edge <= 0) {
        shape.push_back({0, 0});
    } else if (edge == 1) {
        const POINT plus[5] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        shape.assign(plus, plus + 5);
    } else if (edge <= 4) {
        const char *const *rows = edge == 2 ? kTwo : edge == 3 ? kThree : kFour;
        for (int y = 0; y <= 2 * edge; y++)
            for (int x = 0; x <= 2 * edge; x++)
                if (rows[y][x] == '#') shape.push_back({x - edge, y - edge});
    } else {
        for (int y = -edge; y <= edge; y++)
            for (int x = -edge; x <= edge; x++) shape.push_back({x, y});
    }
    return shape;
}

// A glyph as coverage levels 0..16 on a grid with `edge` free pixels around
// it, with its outline: accumulated coverage (`outline`) and, for edged
// anti-aliased memory cells, the largest glyph level that reaches a pixel.
struct GlyphGrid {
    int width, height;
    std::vector<uint8_t> cover, outline, reach;
};

void MakeOutline(GlyphGrid &g, int edge, bool antialiased) {
    g.outline.assign(g.cover.size(), 0);
    g.reach.assign(g.cover.size(), 0);
    const std::vector<POINT> shape = EdgeShape(edge);
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++) {
            const int c = g.cover[(size_t)y * g.width + x];
            if (c == 0) continue;
            for (const POINT &d : shape) {
                const int ox = x + d.x, oy = y + d.y;
                if (ox < 0 || oy < 0 || ox >= g.width || oy >= g.height) continue;
                uint8_t &e = g.outline[(size_t)oy * g.width + ox];
                e = antialiased ? (uint8_t)((256 - (16 - e) * (16 - c)) >> 4) : 16;
                uint8_t &r = g.reach[(size_t)oy * g.width + ox];
                if (c - 1 > r) r = (uint8_t)(c - 1);
            }
        }
}

// A 16-bit white texel whose alpha holds coverage c (0..16).
uint32_t CoverageTexel(const PixelFormatInfo &f, int c, bool antialiased) {
    const uint32_t white = PackColor(&f, 255, 255, 255, 0);
    if (c <= 0) return white;
    if (!antialiased || f.alphaWidth < 4) return white | f.alphaMask;
    const uint32_t a = ((uint32_t)c << (f.alphaWidth - 4)) - 1;
    return white | (a << f.alphaShift & f.alphaMask);
}

void FillStagingRect(RasterImage &image, int x, int y, int width, int height, uint32_t value) {
    const int bytes = image.format.pixelBytes;
    if (x + width > image.width) width = image.width - x;
    if (y + height > image.height) height = image.height - y;
    if (width <= 0 || height <= 0) return;
    // The first row pixel by pixel, the others copied from it.
    uint8_t *first = image.pixels + (size_t)y * image.pitch + (size_t)x * bytes;
    for (int col = 0; col < width; col++) WritePixelValue(first + (size_t)col * bytes, bytes, value);
    for (int row = 1; row < height; row++) memcpy(first + (size_t)row * image.pitch, first, (size_t)width * bytes);
}

// Sends the whole staging image to the cache texture. The whole of it: the
// device's copy from system memory is not bound to the rectangles written
// last, and its system-memory texture is shared with other graphs of the same
// size, so a smaller transfer could bring their pixels along.
void SendStaging(FontRecord *f) {
    if (TransferToGraph(&f->staging, nullptr, f->cacheGraph, 0, 0, 0) == -1) {
        // The glyphs are not in the texture: the cache starts again at the next drawing.
        f->textureLost = 1;
        return;
    }
    f->stagingUnsent = 0;
}

void ClearCell(FontRecord *f, int slot) {
    int x, y;
    GlyphCellCorner(f, slot, &x, &y);
    if (f->useTexture) {
        const uint32_t clear = CoverageTexel(f->staging.format, 0, false);
        // The cell with its margin texel.
        FillStagingRect(f->staging, x - 1, y - 1, f->cellWidth, f->cellWidth, clear);
        if (f->fontType & FONT_EDGED)
            FillStagingRect(f->staging, x - 1 + f->textureWidth, y - 1, f->cellWidth, f->cellWidth, clear);
    } else {
        memset(f->memoryCache + (size_t)y * f->memoryPitch, 0, (size_t)f->cellWidth * f->memoryPitch);
    }
}

// Writes the glyph grid into the cell whose corner is (x, y).
void WriteCell(FontRecord *f, const GlyphGrid &g, int x, int y) {
    const bool antialiased = (f->fontType & FONT_ANTIALIASED) != 0, edged = (f->fontType & FONT_EDGED) != 0;
    for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++) {
            const size_t at = (size_t)j * g.width + i;
            const int c = g.cover[at];
            const int e = edged ? g.outline[at] : 0;
            if (f->useTexture) {
                RasterImage &s = f->staging;
                const int bytes = s.format.pixelBytes;
                uint8_t *body = s.pixels + (size_t)(y + j) * s.pitch + (size_t)(x + i) * bytes;
                WritePixelValue(body, bytes, CoverageTexel(s.format, c, antialiased));
                if (edged)
                    WritePixelValue(body + (size_t)f->textureWidth * bytes, bytes, CoverageTexel(s.format, e, antialiased));
                continue;
            }
            uint8_t *row = f->memoryCache + (size_t)(y + j) * f->memoryPitch;
            switch (f->fontType) {
            case 0:
                if (c) row[(x + i) >> 3] |= (uint8_t)(0x80 >> ((x + i) & 7));
                break;
            case FONT_EDGED:
                row[x + i] = c ? 1 : e ? 2 : 0;
                break;
            case FONT_ANTIALIASED:
                row[x + i] = (uint8_t)(c ? c - 1 : 0);
                break;
            default:
                row[x + i] = (uint8_t)((c ? c - 1 : 0) | (e ? g.reach[at] : 0) << 4);
                break;
            }
        }
}

} // namespace

void GlyphCellCorner(const FontRecord *f, int slot, int *x, int *y) {
    const int column = slot / f->cellsPerColumn, row = slot % f->cellsPerColumn;
    const int margin = f->useTexture ? 1 : 0;
    *x = column * f->cellWidth + margin;
    *y = row * f->cellWidth + margin;
}

int ResetGlyphCache(int handle) {
    FontRecord *f = FontRecordAny(handle);
    if (!f) return -1;
    memset(f->index, 0, sizeof f->index);
    memset(f->glyphs, 0, sizeof f->glyphs);
    for (int i = 0; i < f->capacity; i++) f->glyphs[i].slot = i;
    f->nextSlot = 0;
    return 0;
}

int RebuildCacheTexture(int handle) {
    FontRecord *f = FontRecordAny(handle);
    if (!f) return -1;
    if (!f->useTexture) return 0;
    // A cache graph deleted behind the font's back counts as lost too.
    if (!f->textureLost && GraphOf(f->cacheGraph)) return 0;
    f->textureLost = 0;
    if (f->edgeGraph != -1) FreeGraph(f->edgeGraph);
    if (f->cacheGraph != -1) FreeGraph(f->cacheGraph);
    f->edgeGraph = f->cacheGraph = -1;

    const bool edged = (f->fontType & FONT_EDGED) != 0, antialiased = (f->fontType & FONT_ANTIALIASED) != 0;
    GraphCreateParams params = CurrentGraphParams();
    params.bitDepth = 16;
    params.alphaChannel = antialiased ? 1 : 0;
    params.alphaTest = antialiased ? 0 : 1;
    params.blendGraph = 0;
    params.renderTarget = params.renderTargetAlpha = params.renderTargetFloat = params.renderTargetChannels = 0;
    params.multisampleCount = params.multisampleQuality = 0;
    params.mipLevels = 0;
    params.userMaxTextureSize = 0;
    params.noSplit = 1;
    params.transparentColor = 0;
    const int width = edged ? f->textureWidth * 2 : f->textureWidth;
    int graph = MakeGraphWithParams(params, width, f->textureHeight, 0);
    if (graph == -1) return -1;
    int edge = -1;
    if (edged && (edge = DeriveGraph(f->textureWidth, 0, f->textureWidth, f->textureHeight, graph)) == -1) {
        FreeGraph(graph);
        return -1;
    }
    f->cacheGraph = graph;
    f->edgeGraph = edge;

    if (!f->staging.pixels) {
        PixelFormatInfo format;
        const GraphRecord *g = GraphOf(graph);
        if (PixelFormatOfSurface(SurfaceFormat(g->image->textures.formatSlot), &format) == -1) return -1;
        const int64_t pitch = (int64_t)width * format.pixelBytes;
        uint8_t *pixels = pitch * f->textureHeight < INT32_MAX
                              ? static_cast<uint8_t *>(TrackedAllocZeroed((int32_t)(pitch * f->textureHeight), nullptr, 0))
                              : nullptr;
        if (!pixels) {
            LogWrite("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -2;
        }
        f->staging = {};
        f->staging.format = format;
        f->staging.width = width;
        f->staging.height = f->textureHeight;
        f->staging.pitch = (int)pitch;
        f->staging.pixels = pixels;
        f->staging.mipCount = 1;
    }
    // Sent with the first glyphs: until then no part of the texture is drawn.
    FillStagingRect(f->staging, 0, 0, f->staging.width, f->staging.height, CoverageTexel(f->staging.format, 0, false));
    f->stagingUnsent = 1;
    ResetGlyphCache(handle);
    return 0;
}

GlyphEntry *CacheGlyphs(int handle, int count, const uint8_t *characters) {
    FontRecord *f = FontRecordAny(handle);
    if (!f || count <= 0 || f->capacity <= 0) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc ? SelectObject(dc, f->gdiFont) : nullptr;
    if (!dc || !old) {
        if (dc) DeleteDC(dc);
        AbortWithMessage("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    }
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    const bool antialiased = (f->fontType & FONT_ANTIALIASED) != 0, edged = (f->fontType & FONT_EDGED) != 0;
    const int edge = edged ? f->edgeSize : 0;
    const UINT format = antialiased ? GGO_GRAY4_BITMAP : GGO_BITMAP;
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // The largest glyph box a cell holds, with the outline and the texture's margin texel.
    const int room = f->cellWidth - 2 * edge - (f->useTexture ? 1 : 0);
    std::vector<uint8_t> bits;
    GlyphGrid grid;
    GlyphEntry *last = nullptr;

    for (int n = 0; n < count; n++) {
        const uint8_t first = characters[n * 3], second = characters[n * 3 + 1];
        const int code = first | second << 8;
        GlyphEntry *entry = &f->glyphs[f->nextSlot];
        // Quads already batched may show the glyph about to be replaced.
        if (entry->used && f->useTexture) FlushBatch();
        if (entry->used) {
            entry->owner->cached = 0;
            entry->owner->entry = nullptr;
            entry->used = 0;
        }
        ClearCell(f, entry->slot);
        const bool wide = ProgramTextIsUtf8() != 0;
        const UINT gdiCode = wide ? (UINT)code : second ? (UINT)(first << 8 | second) : first;
        GLYPHMETRICS gm;
        memset(&gm, 0, sizeof gm);
        gGlyphRenderCount++;
        const bool space = wide ? code == 0x20 || code == 0x3000
                                : (first == 0x20 && second == 0) || (first == 0x81 && second == 0x40);
        int boxWidth = 0, boxHeight = 0;
        if (space) {
            if (GlyphOutline(wide, dc, gdiCode, GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR) {
                LogWrite("GetGlyphOutline 関数が失敗しました\n");
                continue;
            }
            entry->originX = 0;
            entry->top = 0;
        } else {
            DWORD size = GlyphOutline(wide, dc, gdiCode, format, &gm, 0, nullptr, &identity);
            if (size == GDI_ERROR) {
                LogWrite("GetGlyphOutline 関数が失敗しました\n");
                continue;
            }
            if (size > 0) {
                bits.resize(size + 64);
                if (bits.size() < size + 64) AbortWithMessage("アンチエイリアス文字取得用バッファの確保に失敗しました");
                if (GlyphOutline(wide, dc, gdiCode, format, &gm, (DWORD)bits.size(), bits.data(), &identity) ==
                    GDI_ERROR) {
                    LogWrite("GetGlyphOutline 関数が失敗しました\n");
                    continue;
                }
                // A glyph larger than its cell is cut to the cell.
                boxWidth = (int)gm.gmBlackBoxX < room ? (int)gm.gmBlackBoxX : room;
                boxHeight = (int)gm.gmBlackBoxY < room ? (int)gm.gmBlackBoxY : room;
                if (boxWidth < 0) boxWidth = 0;
                if (boxHeight < 0) boxHeight = 0;
                const int pitch = antialiased ? ((int)gm.gmBlackBoxX + 3) & ~3 : ((int)gm.gmBlackBoxX + 31) / 32 * 4;
                if ((int64_t)pitch * gm.gmBlackBoxY > (int64_t)size) boxWidth = boxHeight = 0;
                grid.width = boxWidth + 2 * edge;
                grid.height = boxHeight + 2 * edge;
                grid.cover.assign((size_t)grid.width * grid.height, 0);
                for (int y = 0; y < boxHeight; y++) {
                    const uint8_t *row = bits.data() + (size_t)y * pitch;
                    for (int x = 0; x < boxWidth; x++) {
                        int c = antialiased ? row[x] : (row[x >> 3] >> (7 - (x & 7)) & 1) * 16;
                        grid.cover[(size_t)(y + edge) * grid.width + x + edge] = (uint8_t)(c > 16 ? 16 : c);
                    }
                }
                if (boxWidth > 0 && boxHeight > 0) {
                    if (edged) MakeOutline(grid, edge, antialiased);
                    int x, y;
                    GlyphCellCorner(f, entry->slot, &x, &y);
                    WriteCell(f, grid, x, y);
                    if (f->useTexture) f->stagingUnsent = 1;
                }
            }
            entry->originX = (int16_t)gm.gmptGlyphOrigin.x;
            entry->top = (int16_t)(tm.tmAscent - gm.gmptGlyphOrigin.y);
        }
        entry->advance = (int16_t)(gm.gmCellIncX + 2 * edge);
        entry->boxWidth = (int16_t)(boxWidth > 0 && boxHeight > 0 ? boxWidth + 2 * edge : 0);
        entry->boxHeight = (int16_t)(boxWidth > 0 && boxHeight > 0 ? boxHeight + 2 * edge : 0);
        GlyphIndexEntry *index = &f->index[code];
        index->cached = 1;
        index->entry = entry;
        entry->owner = index;
        entry->used = 1;
        last = entry;
        f->nextSlot = f->nextSlot + 1 == f->capacity ? 0 : f->nextSlot + 1;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    // One transfer for the whole batch.
    if (f->useTexture && f->stagingUnsent) SendStaging(f);
    return last;
}

int CollectGlyphs(int handle, const char *text, int limit, uint8_t *characters, int *count) {
    FontRecord *f = FontRecordAny(handle);
    if (count) *count = 0;
    if (!f || !text) return -1;
    const size_t length = limit < 0 ? strlen(text) : strnlen(text, (size_t)limit);
    // The queue of characters to cache: a static area for short strings.
    static uint8_t shortQueue[256 * 5];
    uint8_t *queue = shortQueue;
    if (length > 256) {
        if (length > (size_t)INT32_MAX / 5) return -1;
        queue = static_cast<uint8_t *>(TrackedAlloc((int32_t)(length * 5), nullptr, 0));
        if (!queue) return -1;
    }
    int characterCount = 0, queued = 0;
    const bool utf8 = ProgramTextIsUtf8() != 0;
    for (size_t i = 0; i < length;) {
        uint8_t first = (uint8_t)text[i];
        uint8_t second = 0;
        if (utf8) {
            // UTF-8 text is kept as UTF-16 code units (low byte first) and drawn
            // through the font's Unicode glyphs.
            const unsigned unit = NextUtf16Unit(text, length, &i);
            first = (uint8_t)(unit & 0xFF);
            second = (uint8_t)(unit >> 8);
        } else if (IsLeadByte(first, f->charset)) {
            // A lead byte without its trail byte ends the text.
            if (i + 1 >= length) break;
            second = (uint8_t)text[i + 1];
            i += 2;
        } else {
            i += 1;
        }
        if (characters) {
            uint8_t *at = characters + (size_t)characterCount * 3;
            at[0] = first, at[1] = second, at[2] = 0;
        }
        characterCount++;
        GlyphIndexEntry &index = f->index[first | second << 8];
        if (index.cached == 0 && queued < f->capacity) {
            index.cached = -1; // queued; cleared below
            uint8_t *at = queue + (size_t)queued * 3;
            at[0] = first, at[1] = second, at[2] = 0;
            queued++;
        }
    }
    for (int q = 0; q < queued; q++) f->index[GlyphCode(queue + q * 3)].cached = 0;
    if (queued > 0) CacheGlyphs(handle, queued, queue);
    if (queue != shortQueue) TrackedFree(queue);
    if (count) *count = characterCount;
    return characterCount;
}

} // namespace quill

// Font handles: creating a font (its GDI font, metrics and the size of its
// glyph cache), the default font that PaintText draws with, the small
// accessors, and the font system's start, end and rebuild after a device loss.
#include <math.h>
#include <string.h>

#include "frame/deferred.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/program_text.h"
#include "frame/text_util.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "text/font.h"
#include "window/window.h"

namespace quill {

// Creates and keeps font handles: each record gets a GDI font chosen with face and charset
// fallbacks, is asked for again taller to offset its leading, and gets square glyph cells and a
// glyph cache that is either a power-of-two texture or a single column of cells in memory.
// CreateFontWithSettings makes the handle in gFonts.table and passes it to SetupFontRecord, or
// queues it for later setup. gFonts also holds the default font's handle and wanted settings;
// SyncDefaultFont remakes that font only when they differ. Graphics hooks start and end the table,
// remake every font under its own handle after a device loss, and carry the default font across a
// mode change.
FontSystemState gFonts = {};

namespace {

// GDI character sets by the library's character-set code.
const BYTE kGdiCharsets[5] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGEUL_CHARSET, CHINESEBIG5_CHARSET, GB2312_CHARSET};

// The face that stands for "no face named" (Shift-JIS bytes in the program).
const char kDefaultFace[] = "ＭＳ ゴシック";

// Codes outside 0-4 fall back to DEFAULT_CHARSET instead of indexing past the table.
BYTE GdiCharsetOf(int code) { return code >= 0 && code <= 4 ? kGdiCharsets[code] : (BYTE)DEFAULT_CHARSET; }

// Marks both graphs as absent with -1 when a record is made, so OnFontDelete frees only graphs
// that exist.
void OnFontCreate(HandleRecordHeader *header) {
    FontRecord *f = reinterpret_cast<FontRecord *>(header);
    f->cacheGraph = -1;
    f->edgeGraph = -1;
}

// Frees what the record owns and resets each pointer and graph to its empty mark, so a second call
// frees nothing twice; then raises the program's notify flag, if one is set.
int32_t OnFontDelete(HandleRecordHeader *header) {
    FontRecord *f = reinterpret_cast<FontRecord *>(header);
    if (f->gdiFont) DeleteObject(f->gdiFont);
    f->gdiFont = nullptr;
    if (f->memoryCache) TrackedFree(f->memoryCache);
    f->memoryCache = nullptr;
    if (f->staging.pixels) TrackedFree(f->staging.pixels);
    f->staging.pixels = nullptr;
    if (f->edgeGraph != -1) FreeGraph(f->edgeGraph);
    if (f->cacheGraph != -1) FreeGraph(f->cacheGraph);
    f->edgeGraph = f->cacheGraph = -1;
    if (f->deleteNotify) *f->deleteNotify = 1;
    return 0;
}

// Goes through LookupHandleAny rather than FontOf's LookupHandle; setup, release, notify
// registration and the device-loss rebuild reach records this way.
FontRecord *FontRecordAny(int handle) {
    return reinterpret_cast<FontRecord *>(LookupHandleAny(&gFonts.table, handle));
}

HFONT MakeGdiFont(int height, int weight, int italic, BYTE charset, const char *face) {
    // A UTF-8 face name goes through the wide call; the library's own default
    // face is Shift-JIS text, which is no valid UTF-8 and takes the plain one.
    std::wstring wide;
    // When ProgramTextToWide fails, the same bytes go to CreateFontA instead.
    if (ProgramTextIsUtf8() && ProgramTextToWide(face, &wide))
        return CreateFontW(height, 0, 0, 0, weight, (DWORD)(italic ? TRUE : FALSE), FALSE, FALSE, charset,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, wide.c_str());
    return CreateFontA(height, 0, 0, 0, weight, (DWORD)(italic ? TRUE : FALSE), FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// 1 when the system lists the face among its font substitutes ("NAME" or "NAME,charset").
bool IsSubstituteFace(const char *face) {
    HKEY key;
    // A key that cannot be opened means the face is not treated as a substitute.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    char name[LF_FACESIZE + 8];
    // Walks the values in order and stops at the first match or at the first failing
    // RegEnumValueA.
    for (DWORD i = 0; !found; i++) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Only the face part before the comma is compared, without regard to case.
        if (char *comma = strchr(name, ',')) *comma = 0;
        found = lstrcmpiA(name, face) == 0;
    }
    RegCloseKey(key);
    return found;
}

// GDI makes a logical font for any face name and quietly maps a missing face
// to another one; a named face counts as had only when the font selected
// into a DC reports that face, or the face is a listed substitute.
bool FontHasFace(HFONT font, const char *face) {
    if (IsSubstituteFace(face)) return true;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return true; // the caller finds out at its own DC
    HGDIOBJ old = SelectObject(dc, font);
    char got[LF_FACESIZE] = "";
    // got starts empty, so a failed GetTextFaceA reads as a missing face.
    GetTextFaceA(dc, sizeof got, got);
    SelectObject(dc, old);
    DeleteDC(dc);
    return lstrcmpiA(got, face) == 0;
}

// The GDI font for a record at the given height, with the fallbacks for a
// named face and for the default one. Null when none could be had (logged).
HFONT CreateRecordFont(const FontRecord *f, int height) {
    // GDI weights run in hundreds: the default thickness 6 asks for weight 600.
    const int weight = f->thickness * 100;
    if (f->faceName[0]) {
        // A named face is tried in the record's charset, then DEFAULT_CHARSET, then
        // SHIFTJIS_CHARSET; the first font that really has the face wins and each rejected one is
        // deleted. No other face is ever substituted.
        const BYTE tries[3] = {GdiCharsetOf(f->charset), DEFAULT_CHARSET, SHIFTJIS_CHARSET};
        for (BYTE charset : tries) {
            HFONT font = MakeGdiFont(height, weight, f->italic, charset, f->faceName);
            if (font && FontHasFace(font, f->faceName)) return font;
            if (font) DeleteObject(font);
        }
        LogWrite("指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    // Without a name: the default face in the record's charset, then without italic in
    // DEFAULT_CHARSET, then a null face that leaves the choice to GDI; none of these is checked
    // with FontHasFace.
    HFONT font = MakeGdiFont(height, weight, f->italic, GdiCharsetOf(f->charset), kDefaultFace);
    if (!font) font = MakeGdiFont(height, weight, 0, DEFAULT_CHARSET, kDefaultFace);
    if (!font) font = MakeGdiFont(height, weight, 0, DEFAULT_CHARSET, nullptr);
    if (!font) LogWrite("フォントの作成に失敗しました\n");
    return font;
}

// The metrics of a GDI font; false when no memory DC could be had (logged).
bool ReadMetrics(HFONT font, TEXTMETRICA *tm) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        LogWrite("ＤＣの取得に失敗しました\n");
        return false;
    }
    HGDIOBJ old = SelectObject(dc, font);
    // Zeroed first, so a failed GetTextMetricsA, whose result is not checked, leaves zero metrics.
    memset(tm, 0, sizeof *tm);
    GetTextMetricsA(dc, tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return true;
}

// For positive values: RoundUp(21, 8) = 24, RoundUp(25, 2) = 26.
int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

// Texture cache sizes for the record's cellWidth.
void SizeTextureCache(FontRecord *f, int glyphCount) {
    // With a glyph count the square side is floor(sqrt(count)) + 1 cells, raised to a power of two
    // of at least 8: 100 glyphs at cellWidth 24 give 11 * 24 = 264, then 512, so 21 * 21 = 441
    // slots.
    const int cw = f->cellWidth;
    if (glyphCount > 0) {
        int side = ((int)floor(sqrt((double)glyphCount)) + 1) * cw;
        side = PowerOfTwoAtLeast(side < 8 ? 8 : side);
        f->textureWidth = f->textureHeight = side;
        f->capacity = (side / cw) * (side / cw);
    } else {
        // Without a count, start at 512 square and double the width, then the height, in turn
        // until at least 10 cells fit: cellWidth 200 gives 2 * 2 = 4, then width 1024 gives 5 * 2
        // = 10.
        f->textureWidth = f->textureHeight = 512;
        while ((f->textureWidth / cw) * (f->textureHeight / cw) < 10) {
            if (f->textureHeight < f->textureWidth) f->textureHeight *= 2;
            else f->textureWidth *= 2;
        }
        f->capacity = (f->textureWidth / cw) * (f->textureHeight / cw);
    }
    // Only the slot count is capped; the texture keeps its size.
    if (f->capacity > kMaxGlyphSlots) f->capacity = kMaxGlyphSlots;
    f->cellsPerColumn = f->textureHeight / cw;
}

// 1 bit per pixel for plain fonts, 8 for edged or antialiased ones; the cache is one column of
// cw-square cells.
int SetupMemoryCache(FontRecord *f, int handle, int glyphCount) {
    const int cw = f->cellWidth;
    f->memoryBits = f->fontType == 0 ? 1 : 8;
    int capacity = glyphCount;
    if (capacity <= 0) {
        // Without a count: 0x50000 / (cw * cw), at least 20; cw 32 gives 327680 / 1024 = 320
        // cells.
        capacity = 0x50000 / (cw * cw);
        if (capacity < 20) capacity = 20;
    }
    if (capacity > kMaxGlyphSlots) capacity = kMaxGlyphSlots;
    f->capacity = capacity;
    f->cellsPerColumn = capacity;
    f->textureWidth = cw;
    f->textureHeight = capacity * cw;
    // Bits per row rounded up to whole bytes: cw 24 gives 3 bytes at 1 bit, 24 bytes at 8 bits.
    f->memoryPitch = (f->memoryBits * cw + 7) / 8;
    // Computed in 64 bits and allocated only when it lies strictly between 0 and INT32_MAX;
    // otherwise it fails like an allocation failure.
    const int64_t bytes = (int64_t)f->textureHeight * f->memoryPitch;
    f->memoryCache =
        bytes > 0 && bytes < INT32_MAX ? static_cast<uint8_t *>(TrackedAllocZeroed((int32_t)bytes, nullptr, 0)) : nullptr;
    if (!f->memoryCache) return LogWrite("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    // The memory path still calls RebuildCacheTexture, and its failure fails the whole setup.
    if (RebuildCacheTexture(handle) != 0) return LogWrite("フォント用描画スクリーンの作成に失敗しました\n");
    return 0;
}

bool SameFace(const char *a, const char *b) { return strcmp(a ? a : "", b ? b : "") == 0; }

} // namespace

FontRecord *FontOf(int handle) { return reinterpret_cast<FontRecord *>(LookupHandle(&gFonts.table, handle)); }

int SetupFontRecord(int edgeSize, const FontCacheSettings *cache, int handle, const char *faceName, int size,
                    int thickness, int fontType, int charset, int italic, int /*async*/) {
    // Nothing is set up while the library is shutting down.
    if (CurrentShutdownMark() != kNotShuttingDown) return -1;
    FontRecord *f = FontRecordAny(handle);
    if (!f) return -1;
    // -1 asks for the plain type; any bits other than edged and antialiased are dropped.
    if (fontType == -1) fontType = 0;
    fontType &= FONT_EDGED | FONT_ANTIALIASED;
    // Other negative edge sizes would place glyphs outside their cells.
    if (edgeSize < 0) edgeSize = 1;
    // An edge above 1 forces the edged type; edge 1 leaves the type as asked.
    if (edgeSize > 1) fontType |= FONT_EDGED;
    if (size == -1) size = 16;
    if (thickness == -1) thickness = 6;
    // A charset outside 0-4 takes the library's current one.
    if (charset < 0 || charset > 4) charset = LibraryCharSet();
    // 8-bit screens never get antialiased glyphs.
    if (ScreenDepth() == 8) fontType &= ~FONT_ANTIALIASED;

    f->size = size;
    f->thickness = thickness;
    f->fontType = fontType;
    f->edgeSize = edgeSize;
    f->italic = italic ? 1 : 0;
    f->spacing = 0;
    f->charset = charset;
    f->cacheSettings = *cache;
    CopyTextBounded(f->faceName, faceName ? faceName : "", sizeof f->faceName - 1, charset);
    // The texture cache needs hardware mode and settings that allow it; a failed texture below
    // still falls back to memory.
    f->useTexture = IsHardwareMode() && !cache->noTextureCache ? 1 : 0;

    // Letters are to be `size` pixels tall: a font with leading is asked for
    // again, taller by the leading's share.
    f->heightExtra = 0;
    HFONT font = CreateRecordFont(f, size);
    if (!font) return -1;
    TEXTMETRICA tm;
    if (!ReadMetrics(font, &tm)) {
        DeleteObject(font);
        return -1;
    }
    const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
    // A leading at or above the height would make the divisor zero or negative, so such a font
    // keeps its first size.
    if (leading >= 1 && leading < tm.tmHeight) {
        const int firstHeight = tm.tmHeight;
        // Size 16, tmHeight 16, leading 4: 16 / (1 - 0.25) = 21.33, truncated to 21, so extra 5
        // and the font is asked for at 21; heightExtra then records how much taller the result
        // really came out.
        const int extra = (int)((double)size / (1.0 - (double)leading / (double)tm.tmHeight)) - size;
        DeleteObject(font);
        font = CreateRecordFont(f, size + extra);
        if (!font) return -1;
        if (!ReadMetrics(font, &tm)) {
            DeleteObject(font);
            return -1;
        }
        f->heightExtra = tm.tmHeight - firstHeight;
    }

    const int edged = fontType & FONT_EDGED;
    // Widest glyph plus 2, plus the edge on both sides when edged: tmMaxCharWidth 15 with edge 2
    // gives 21, so 24; tmHeight 21 gives 25, so 26, and the width then grows to RoundUp(26, 8) =
    // 32.
    f->cellWidth = RoundUp(tm.tmMaxCharWidth + 2 + (edged ? 2 * edgeSize : 0), 8);
    f->cellHeight = RoundUp(tm.tmHeight + (edged ? 2 * edgeSize : 0), 2);
    // Cells are squares of a multiple of 8 that hold a whole line's height.
    if (f->cellWidth < f->cellHeight) f->cellWidth = RoundUp(f->cellHeight, 8);

    // The old GDI font goes only once the new one is measured; the earlier returns leave it on the
    // record.
    if (f->gdiFont) DeleteObject(f->gdiFont);
    f->gdiFont = font;

    if (f->useTexture) {
        SizeTextureCache(f, cache->glyphCount);
        // Marks the texture to be made; RebuildCacheTexture's -2 abandons setup, -1 drops to the
        // memory cache.
        f->textureLost = 1;
        int made = RebuildCacheTexture(handle);
        if (made == -2) return -1;
        if (made == -1) {
            LogWrite("テクスチャ文字キャッシュの作成に失敗しました\n");
            f->useTexture = 0;
        }
    }
    if (!f->useTexture && SetupMemoryCache(f, handle, cache->glyphCount) == -1) return -1;

    // The notify flag is cleared on every setup; RecreateAllFonts sets it back after remaking the
    // record.
    ResetGlyphCache(handle);
    f->deleteNotify = nullptr;
    return 0;
}

int CreateFontWithSettings(const FontCacheSettings *cache, const char *faceName, int size, int thickness,
                           int fontType, int charset, int edgeSize, int italic, int handle, int async) {
    if (!gFonts.table.initialised) return -1;
    // Messages are let in before the record is made: a display change among
    // them makes every font record again, which must not happen while this
    // one is being filled (making its cache texture would let them in).
    PumpIfNotPumpedThisFrame();
    // A given handle must carry the font table's type bits; a record already under it is deleted
    // so the new one is made under that number.
    if (handle != -1) {
        if (handle < 0 || (handle & kHandleTypeMask) != gFonts.table.typeBits)
            return LogWrite("フォントハンドル値が異常です\n");
        if (LookupHandleAny(&gFonts.table, handle)) DeleteHandle(&gFonts.table, handle);
    }
    int font = CreateHandle(&gFonts.table, handle);
    if (font == -1) return -1;
    // Queued setup returns the handle at once, before its record is set up.
    if (async && AsyncLoadWanted())
        return QueueFontSetup(cache, faceName, size, thickness, fontType, charset, edgeSize, italic, font);
    // A failed setup deletes the fresh handle, so no half-made record is left.
    if (SetupFontRecord(edgeSize, cache, font, faceName, size, thickness, fontType, charset, italic, async) == -1) {
        DeleteHandle(&gFonts.table, font);
        return -1;
    }
    return font;
}

} // namespace quill

using namespace quill;

int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int handle) {
    FontCacheSettings cache = gFonts.cacheSettings;
    return CreateFontWithSettings(&cache, faceName, size, thickness, fontType, charSet, edgeSize, italic, handle,
                                  AsyncLoadSetting());
}

int ReleaseFontHandle(int font) {
    if (!FontRecordAny(font)) return -1;
    // Clearing the default lets SyncDefaultFont make a new one the next time it runs.
    if (font == gFonts.defaultFont) gFonts.defaultFont = -1;
    return DeleteHandle(&gFonts.table, font);
}

int ValidFontHandle(int font) { return FontOf(font) ? 1 : 0; }

int SetFontCacheSettings(int noTextureCache, int glyphCount) {
    // Negative values are refused; the count is clipped to kMaxGlyphSlots and 0 lets each font
    // size its own cache. Only fonts made afterwards take these settings.
    if (noTextureCache < 0 || glyphCount < 0) return -1;
    gFonts.cacheSettings.noTextureCache = noTextureCache ? 1 : 0;
    gFonts.cacheSettings.glyphCount = glyphCount > kMaxGlyphSlots ? kMaxGlyphSlots : glyphCount;
    return 0;
}

int SetGlyphSpacing(int spacing, int font) {
    FontRecord *f = FontOf(font);
    if (!f) return -1;
    f->spacing = spacing;
    return 0;
}

// The flag is cleared now and set to 1 when the record is deleted, or when a device-loss rebuild
// cannot remake it.
int SetFontDeleteNotify(int font, int *flag) {
    FontRecord *f = FontRecordAny(font);
    if (!f) return -1;
    f->deleteNotify = flag;
    if (flag) *flag = 0;
    return 0;
}

int QueryFontFace(char *faceName, int *size, int *thickness, int font) {
    FontRecord *f = FontOf(font);
    if (!f) return -1;
    // The whole faceName array is copied, so the caller's buffer must hold that many bytes.
    if (faceName) memcpy(faceName, f->faceName, sizeof f->faceName);
    if (size) *size = f->size;
    if (thickness) *thickness = f->thickness;
    return 0;
}

int FontSizeOf(int font) {
    FontRecord *f = FontOf(font);
    return f ? f->size : -1;
}

int CurrentDefaultFont() { return gFonts.defaultFont; }

namespace quill {

// Every default setting but spacing is compared; when all match nothing is remade. A non-edged
// default passes edge -1, which setup turns into 1, and spacing is set afterwards because setup
// zeroes it.
int SyncDefaultFont() {
    const DefaultFontSettings &d = gFonts.defaults;
    FontRecord *f = FontOf(gFonts.defaultFont);
    if (f && SameFace(f->faceName, d.faceName) && f->fontType == d.fontType && f->size == d.size &&
        f->thickness == d.thickness && f->charset == d.charset && f->edgeSize == d.edgeSize && f->italic == d.italic)
        return 0;
    if (!gFonts.table.initialised) return -1;
    if (gFonts.defaultFont != -1) ReleaseFontHandle(gFonts.defaultFont);
    FontCacheSettings cache = gFonts.cacheSettings;
    gFonts.defaultFont = CreateFontWithSettings(&cache, d.faceName, d.size, d.thickness, d.fontType, d.charset,
                                                (d.fontType & FONT_EDGED) ? d.edgeSize : -1, d.italic, -1, 0);
    if (gFonts.defaultFont == -1) return -1;
    FontOf(gFonts.defaultFont)->spacing = d.spacing;
    return 0;
}

} // namespace quill

int ApplyDefaultFont(const char *faceName, int size, int thickness) {
    DefaultFontSettings &d = gFonts.defaults;
    // Only face, size and thickness change; -1 means 16 and 6, and the other defaults stay as they
    // are.
    CopyTextBounded(d.faceName, faceName ? faceName : "", sizeof d.faceName - 1, LibraryCharSet());
    d.size = size == -1 ? 16 : size;
    d.thickness = thickness == -1 ? 6 : thickness;
    return SyncDefaultFont();
}

namespace quill {

int StartFontSystem() {
    // The table is made only once; later starts reuse it, reset the default settings and delete
    // any handles left in it.
    if (!gFonts.table.initialised &&
        InitHandleTableOfType(&gFonts.table, HANDLE_FONT, (int32_t)sizeof(FontRecord), OnFontCreate, OnFontDelete) == -1)
        return -1;
    DefaultFontSettings &d = gFonts.defaults;
    d.faceName[0] = 0;
    d.size = 16;
    d.thickness = 6;
    d.fontType = 0;
    d.charset = LibraryCharSet();
    d.edgeSize = 1;
    d.italic = 0;
    d.spacing = 0;
    gFonts.defaultFont = -1;

    LogWrite("フォントの初期化を行います\n");
    LogIndentIn();
    DeleteAllHandles(&gFonts.table, nullptr);
    FontCacheSettings cache = gFonts.cacheSettings;
    // A failed default font still leaves the start returning 0, with defaultFont at -1.
    gFonts.defaultFont =
        CreateFontWithSettings(&cache, d.faceName, d.size, d.thickness, d.fontType, d.charset, d.edgeSize, d.italic, -1, 0);
    LogIndentOut();
    LogWrite("フォントの初期化は正常に終了しました\n");
    return 0;
}

int EndFontSystem() {
    if (!gFonts.table.initialised) return 0;
    LogWrite("フォントの初期化を行います\n");
    LogIndentIn();
    // Deleting every handle before ending the table runs OnFontDelete on each, raising their
    // notify flags.
    DeleteAllHandles(&gFonts.table, nullptr);
    LogIndentOut();
    LogWrite("フォントの初期化は正常に終了しました\n");
    gFonts.defaultFont = -1;
    TermHandleTable(&gFonts.table);
    return 0;
}

int RecreateAllFonts() {
    if (!gFonts.table.initialised) return 0;
    // Collected first: making a font again changes the table's list.
    int handles[64];
    int count = 0;
    for (HandleListNode *n = gFonts.table.listHead.next; n && n != &gFonts.table.listTail && count < 64; n = n->next)
        handles[count++] = n->handle;
    for (int i = 0; i < count; i++) {
        FontRecord *f = FontRecordAny(handles[i]);
        if (!f) continue;
        char face[256];
        memcpy(face, f->faceName, sizeof face);
        const FontCacheSettings cache = f->cacheSettings;
        // Every setting is copied out first, since CreateFontWithSettings deletes the record under
        // this handle.
        const int size = f->size, thickness = f->thickness, fontType = f->fontType, charset = f->charset;
        const int edgeSize = f->edgeSize, italic = f->italic, spacing = f->spacing;
        int *notify = f->deleteNotify;
        // The program's flag is not raised: the font lives on under its handle.
        f->deleteNotify = nullptr;
        const bool wasDefault = handles[i] == gFonts.defaultFont;
        int made = CreateFontWithSettings(&cache, face, size, thickness, fontType, charset, edgeSize, italic,
                                          handles[i], 0);
        // The handle is gone after a failure, so the program's flag is raised and the default
        // cleared.
        if (made == -1) {
            if (notify) *notify = 1;
            if (wasDefault) gFonts.defaultFont = -1;
            continue;
        }
        FontRecord *again = FontOf(made);
        again->spacing = spacing;
        again->deleteNotify = notify;
    }
    return 0;
}

namespace {

// Only the default's face, size and thickness are kept across the mode change.
int NoteDefaultFont() {
    DefaultFontNote &note = gFonts.acrossModeChange;
    note.noted = CurrentDefaultFont() != -1;
    if (note.noted) QueryFontFace(note.faceName, &note.size, &note.thickness, CurrentDefaultFont());
    return 0;
}

// The remake goes through ApplyDefaultFont, so the other default settings are used as they stand
// at that time.
int RemakeNotedDefaultFont() {
    DefaultFontNote &note = gFonts.acrossModeChange;
    if (!note.noted) return 0;
    note.noted = 0;
    return ApplyDefaultFont(note.faceName, note.size, note.thickness);
}

} // namespace

// Starting graphics starts fonts, stopping ends them, a restored device remakes them, and a mode
// change saves the default font before and remakes it after.
void RegisterTextGraphicsHooks() {
    GraphicsHooks hooks = {};
    hooks.graphicsStarted = StartFontSystem;
    hooks.graphicsStopping = EndFontSystem;
    hooks.deviceRestored = RecreateAllFonts;
    hooks.modeChanging = NoteDefaultFont;
    hooks.modeChanged = RemakeNotedDefaultFont;
    AddGraphicsHooks(hooks);
}

} // namespace quill

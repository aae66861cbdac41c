// Fonts from font files (TrueType, OpenType, collections): the file is read
// through the file table (so it may sit in an archive), handed to GDI as a
// font of this process only, and its family name is read from the file's
// name table so that the program can create fonts of it by name. Also the
// vertical metrics of a font handle.
#include <stdint.h>
#include <string.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "text/font.h"
#include "quill.h"

namespace quill {

namespace {

uint16_t Big16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t Big32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// True when [offset, offset + length) lies inside the size bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The family name (name ID 1) of the font starting at `font` in the file,
// in the program's character set. Windows names (platform 3, UTF-16) are
// preferred, US English first; then Macintosh Roman names. Every offset and
// length the file gives is checked against its size.
bool ReadFamilyName(const uint8_t *data, uint32_t size, uint32_t font, char *out, int outSize) {
    if (!Inside(font, 12, size)) return false;
    uint32_t tables = Big16(data + font + 4);
    if (!Inside(font + 12, (uint64_t)tables * 16, size)) return false;
    uint32_t nameAt = 0, nameLength = 0;
    for (uint32_t i = 0; i < tables; i++) {
        const uint8_t *record = data + font + 12 + i * 16;
        if (memcmp(record, "name", 4) == 0) nameAt = Big32(record + 8), nameLength = Big32(record + 12);
    }
    if (!nameLength || !Inside(nameAt, nameLength, size) || nameLength < 6) return false;
    const uint8_t *table = data + nameAt;
    uint32_t count = Big16(table + 2), strings = Big16(table + 4);
    if (!Inside(6, (uint64_t)count * 12, nameLength)) return false;
    int best = -1, bestRank = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *r = table + 6 + i * 12;
        uint16_t platform = Big16(r), encoding = Big16(r + 2), language = Big16(r + 4), id = Big16(r + 6);
        if (id != 1 || !Inside((uint64_t)strings + Big16(r + 10), Big16(r + 8), nameLength)) continue;
        int rank = platform == 3 && (encoding == 1 || encoding == 0) ? (language == 0x0409 ? 4 : 3)
                   : platform == 1 && encoding == 0                ? (language == 0 ? 2 : 1)
                                                                   : 0;
        if (rank > bestRank) best = (int)i, bestRank = rank;
    }
    if (best < 0) return false;
    const uint8_t *r = table + 6 + best * 12;
    const uint8_t *text = table + strings + Big16(r + 10);
    int length = Big16(r + 8);
    WCHAR wide[256];
    int chars = 0;
    if (bestRank >= 3) {
        for (int i = 0; i + 1 < length && chars < 255; i += 2) wide[chars++] = (WCHAR)Big16(text + i);
    } else {
        for (int i = 0; i < length && chars < 255; i++) wide[chars++] = (WCHAR)text[i];
    }
    int written = WideCharToMultiByte(CP_ACP, 0, wide, chars, out, outSize - 1, nullptr, nullptr);
    if (written <= 0) return false;
    out[written] = '\0';
    return true;
}

// The whole file through the file table, in tracked memory; null (logged) on failure.
uint8_t *ReadWholeFile(const char *path, uint32_t *size) {
    StreamHandle stream = StreamOpen(path, 0, 1, 0);
    if (!stream) {
        LogPrintf("フォントファイル %s が開けませんでした", path);
        return nullptr;
    }
    StreamSeek(stream, 0, 2);
    int length = StreamTell(stream);
    StreamSeek(stream, 0, 0);
    uint8_t *data = length > 0 ? static_cast<uint8_t *>(TrackedAlloc((size_t)length, __FILE__, __LINE__)) : nullptr;
    int read = data ? StreamRead(data, 1, (size_t)length, stream) : 0;
    StreamClose(stream);
    if (!data || read != length) {
        if (data) TrackedFree(data);
        LogPrintf(length > 0 && !data ? "フォントファイル %s を読み込むメモリが確保できませんでした"
                                      : "フォントファイル %s が読み込めませんでした",
                  path);
        return nullptr;
    }
    *size = (uint32_t)length;
    return data;
}

// The metrics GDI gives a font handle's font; *edge is the outline's width
// and *raise how far text is drawn above the y it is given (half the extra
// height the font was made with).
bool FontMetrics(int font, TEXTMETRICA *metrics, int *edge, int *raise) {
    FontRecord *f = FontOf(font);
    if (!f || !f->gdiFont) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    HGDIOBJ old = SelectObject(dc, f->gdiFont);
    BOOL ok = GetTextMetricsA(dc, metrics);
    SelectObject(dc, old);
    DeleteDC(dc);
    *edge = (f->fontType & QUILL_FONT_EDGED) ? f->edgeSize : 0;
    *raise = f->heightExtra / 2;
    return ok != 0;
}

} // namespace

} // namespace quill

using namespace quill;

int LoadFontFile(const char *path, char *faceName, int faceNameSize) {
    if (!path || !*path) return LogWrite("フォントファイルの名前がありません\n");
    if (faceName && faceNameSize < 1) return LogWrite("フェイス名を受け取る領域の大きさが異常です\n");
    uint32_t size = 0;
    uint8_t *data = ReadWholeFile(path, &size);
    if (!data) return -1;
    // A collection names its fonts in a table of offsets; the first font names the face.
    uint32_t first = 0;
    if (size >= 16 && memcmp(data, "ttcf", 4) == 0 && Big32(data + 8) > 0) first = Big32(data + 12);
    char name[256];
    bool named = ReadFamilyName(data, size, first, name, sizeof name);
    DWORD fonts = 0;
    HANDLE added = named ? AddFontMemResourceEx(data, size, nullptr, &fonts) : nullptr;
    TrackedFree(data);
    if (!named) return LogPrintf("フォントファイル %s からフォント名が読み取れませんでした", path);
    if (!added || fonts == 0) return LogPrintf("フォントファイル %s のフォントを登録できませんでした", path);
    if (faceName) {
        strncpy(faceName, name, (size_t)faceNameSize - 1);
        faceName[faceNameSize - 1] = '\0';
    }
    return 0;
}

int FontLineHeight(int font) {
    TEXTMETRICA metrics;
    int edge, raise;
    if (!FontMetrics(font, &metrics, &edge, &raise)) return LogWrite("フォントハンドル値が異常です\n");
    return metrics.tmHeight + 2 * edge;
}

int FontAscent(int font) {
    TEXTMETRICA metrics;
    int edge, raise;
    if (!FontMetrics(font, &metrics, &edge, &raise)) return LogWrite("フォントハンドル値が異常です\n");
    return metrics.tmAscent - raise + edge;
}

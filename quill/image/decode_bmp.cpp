// BMP files: run-length 4- and 8-bit, plain 4-, 8-, 24- and 32-bit, and every
// other layout through GDI. Header fields, palette sizes, offsets and
// run-length codes are checked against the data the file really has.
#include "image/decoder_core.h"

#include <string.h>

#include <vector>

#include "frame/memory.h"
#include "image/bitmap_types.h"

namespace quill {

namespace {

const int kMaxSide = 0x8000; // larger bitmaps are refused before anything is allocated

struct BmpInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256]; // palette entries, or the three masks of a bit-field bitmap
};

void SetPalette(PixelFormatInfo *f, const RGBQUAD *colours, int count) {
    memset(f->palette, 0, sizeof f->palette);
    for (int i = 0; i < count && i < 256; i++) {
        f->palette[i][0] = colours[i].rgbBlue;
        f->palette[i][1] = colours[i].rgbGreen;
        f->palette[i][2] = colours[i].rgbRed;
        f->palette[i][3] = 0;
    }
}

// Run-length data into one byte per pixel; stops at the end of the image or
// of the data. Rows are written from the bottom for bottom-up bitmaps.
void DecodeRle(const uint8_t *data, size_t size, bool fourBit, int width, int height, bool bottomUp, uint8_t *out,
               int pitch) {
    int x = 0, line = 0; // line counts rows in storage order
    size_t i = 0;
    // Pixels past the row's end are dropped; the column stops there so that
    // long runs without an end of line cannot carry it round.
    auto put = [&](uint8_t value) {
        if (x < width && line < height) {
            int row = bottomUp ? height - 1 - line : line;
            out[(int64_t)row * pitch + x] = value;
            x++;
        }
    };
    while (i + 1 < size && line < height) {
        uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count && x < width; k++) put(fourBit ? ((k & 1) ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            line++;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= size) break;
            x = x + data[i] < width ? x + data[i] : width;
            line += data[i + 1];
            i += 2;
        } else { // absolute run, padded to 16 bits
            int bytes = fourBit ? (value + 1) / 2 : value;
            if (i + (size_t)bytes > size) break;
            for (int k = 0; k < value && x < width; k++) put(fourBit ? ((k & 1) ? data[i + k / 2] & 0xF : data[i + k / 2] >> 4) : data[i + k]);
            i += (size_t)((bytes + 1) & ~1);
        }
    }
}

} // namespace

int DecodeBmp(StreamRef *stream, RasterImage *image) {
    StreamReader r = {stream};
    r.Seek(0, 2);
    const int fileSize = r.Tell();
    r.Seek(0, 0);

    uint8_t fileHeader[14];
    if (!r.Read(fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    const uint32_t dataOffset = Le32(fileHeader + 10);

    BmpInfo info;
    memset(&info, 0, sizeof info);
    uint8_t head[44];
    if (!r.Read(head, 12)) return -1;
    // The old 12-byte core header: 16-bit sizes and 3-byte palette entries.
    const bool core = Le32(head) == 12;
    if (core) {
        info.header.biSize = 40;
        info.header.biWidth = Le16(head + 4);
        info.header.biHeight = (int16_t)Le16(head + 6);
        info.header.biPlanes = Le16(head + 8);
        info.header.biBitCount = Le16(head + 10);
        info.header.biCompression = BI_RGB;
    } else {
        if (!r.Read(head + 12, 32)) return -1;
        memcpy(&info.header, head, 40);
    }
    const BITMAPINFOHEADER &h = info.header;
    const uint32_t headerSize = core ? 12 : h.biSize;
    const int bits = h.biBitCount;
    if ((!core && headerSize < 40) || headerSize > 1024 || h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 ||
        h.biHeight < -kMaxSide || h.biHeight > kMaxSide || h.biPlanes != 1)
        return -1;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool bottomUp = h.biHeight > 0;
    const DWORD compression = h.biCompression;
    if (compression != BI_RGB && compression != BI_RLE8 && compression != BI_RLE4 && compression != BI_BITFIELDS)
        return -1;
    if ((compression == BI_RLE8 && bits != 8) || (compression == BI_RLE4 && bits != 4)) return -1;
    // Bit fields describe 16- and 32-bit pixels only; GDI draws nothing for others.
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32) return -1;
    if (!WithinPixelLimit(width, height)) return -1;

    // The palette or masks follow the whole header (larger headers than the
    // basic 40 bytes carry more fields first); bit-field masks may sit inside it.
    int paletteCount = 0;
    if (bits <= 8) {
        paletteCount = 1 << bits;
        if (h.biClrUsed > 0 && h.biClrUsed < (DWORD)paletteCount) paletteCount = (int)h.biClrUsed;
        if (r.Seek(14 + (int)headerSize, 0) == -1) return -1;
        if (core) {
            uint8_t triples[256 * 3];
            if (!r.Read(triples, paletteCount * 3)) return -1;
            for (int i = 0; i < paletteCount; i++)
                info.colours[i] = {triples[i * 3], triples[i * 3 + 1], triples[i * 3 + 2], 0};
        } else if (!r.Read(info.colours, paletteCount * 4)) {
            return -1;
        }
    } else if (!core && (bits == 16 || bits == 32 || compression == BI_BITFIELDS)) {
        if (headerSize >= 52) {
            memcpy(info.colours, head + 40, 4);
            if (r.Seek(14 + 44, 0) == -1 || !r.Read(&info.colours[1], 8)) return -1;
        } else if (!r.Read(&info.colours[1], 8)) {
            if (compression == BI_BITFIELDS) return -1;
        } else {
            memcpy(&info.colours[0], head + 40, 4);
        }
    }
    info.header.biSize = 40;
    // GDI may take as many colour-table entries as the header counts, so the
    // record says it holds what it does: the palette read above, and for 16
    // and 32 bits none (their table only suggests colours to palette screens).
    info.header.biClrUsed = bits <= 8 ? (DWORD)paletteCount : 0;
    info.header.biClrImportant = 0;

    if (dataOffset > (uint32_t)fileSize) return -1;
    const int dataSize = fileSize - (int)dataOffset;
    const int64_t rowSize = (((int64_t)width * bits + 7) / 8 + 3) & ~3ll;
    std::vector<uint8_t> data;
    try {
        data.resize((size_t)dataSize);
    } catch (...) {
        return -1;
    }
    if (r.Seek((int)dataOffset, 0) == -1 || !r.Read(data.data(), dataSize)) return -1;

    PixelFormatInfo &f = image->format;
    memset(&f, 0, sizeof f);
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        const int64_t pitch = compression == BI_RLE8 ? rowSize : (width + 3) / 4 * 4;
        uint8_t *pixels = AllocPixels(pitch, height, true);
        if (!pixels) return -1;
        DecodeRle(data.data(), data.size(), compression == BI_RLE4, width, height, bottomUp, pixels, (int)pitch);
        MakePaletteFormat(&f);
        SetPalette(&f, info.colours, paletteCount);
        image->pitch = (int)pitch;
        image->pixels = pixels;
    } else {
        // Plain rows: the file must hold all of them.
        if ((int64_t)dataSize < rowSize * height) return -1;
        auto fileRow = [&](int row) { return data.data() + rowSize * (bottomUp ? height - 1 - row : row); };
        if (compression == BI_RGB && bits == 4) {
            const int64_t pitch = (width + 3) / 4 * 4;
            uint8_t *pixels = AllocPixels(pitch, height, true);
            if (!pixels) return -1;
            for (int y = 0; y < height; y++) {
                const uint8_t *s = fileRow(y);
                for (int x = 0; x < width; x++) pixels[y * pitch + x] = (x & 1) ? s[x / 2] & 0xF : s[x / 2] >> 4;
            }
            MakePaletteFormat(&f);
            SetPalette(&f, info.colours, paletteCount);
            image->pitch = (int)pitch;
            image->pixels = pixels;
        } else if (compression == BI_RGB && (bits == 8 || bits == 24 || bits == 32)) {
            uint8_t *pixels = AllocPixels(rowSize, height, false);
            if (!pixels) return -1;
            for (int y = 0; y < height; y++) memcpy(pixels + rowSize * y, fileRow(y), (size_t)rowSize);
            if (bits == 8) {
                MakePaletteFormat(&f);
                SetPalette(&f, info.colours, paletteCount);
            } else if (bits == 24) {
                MakeRgb24Format(&f);
            } else {
                bool allZero = true;
                for (int y = 0; y < height && allZero; y++)
                    for (int x = 0; x < width; x++)
                        if (pixels[rowSize * y + x * 4 + 3]) {
                            allZero = false;
                            break;
                        }
                if (gBmpAlphaCheck && allZero) MakeXrgb8Format(&f);
                else MakeArgb8Format(&f);
            }
            image->pitch = (int)rowSize;
            image->pixels = pixels;
        } else {
            RasterImage converted;
            if (DrawBitmapAs24(reinterpret_cast<BITMAPINFO *>(&info), data.data(), &converted) == -1) return -1;
            *image = converted;
            image->width = width;
            image->height = height;
            return 0;
        }
    }
    image->width = width;
    image->height = height;
    image->mipCount = 0;
    return 0;
}

} // namespace quill

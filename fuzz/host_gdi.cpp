// The host stand-in for GDI's drawing of the BMP layouts the decoder does not
// read itself (1-bit, 16-bit, bit fields): like GDI, it takes the whole record
// and every row that the bitmap's header describes, into blocks of exactly
// that size, so that the address sanitizer sees a record or a pixel buffer
// that holds less than its header says. It then converts the pixels into a
// 24-bit top-down picture, so that the rest of the fuzzed path runs on them.
#include <stdlib.h>
#include <string.h>

#include "frame/memory.h"
#include "image/bitmap_types.h"
#include "image/decoder_core.h"

namespace quill {

int gBmpAlphaCheck = 0;

namespace {

// Bytes of the record GDI takes from `info`: the header as long as it says it
// is, the three masks of a bit-field bitmap behind a 40-byte header, and the
// colour table: biClrUsed entries, or for up to 8 bits, when that is 0, one
// per possible index. -1 for a header GDI would not take.
int64_t DescribedInfoBytes(const BITMAPINFOHEADER &h) {
    if (h.biSize < 40) return -1;
    int64_t bytes = h.biSize;
    if (h.biCompression == BI_BITFIELDS && h.biSize == 40) bytes += 12;
    int64_t colours = h.biClrUsed;
    if (colours == 0 && h.biBitCount <= 8) colours = (int64_t)1 << h.biBitCount;
    return bytes + colours * 4;
}

// The channel's 8-bit value from a pixel value and the channel's mask.
int Channel(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) shift++;
    uint32_t max = mask >> shift;
    return (int)(((value & mask) >> shift) * 255 / max);
}

} // namespace

int DrawBitmapAs24(const struct tagBITMAPINFO *bitmap, const void *bits, RasterImage *image) {
    memset(image, 0, sizeof *image);
    BITMAPINFOHEADER h;
    memcpy(&h, bitmap, sizeof h);
    const int64_t infoBytes = DescribedInfoBytes(h);
    const int depth = h.biBitCount;
    const bool fields = h.biCompression == BI_BITFIELDS;
    if (infoBytes < 0 || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || infoBytes > (1 << 20)) return -1;
    if (!(h.biCompression == BI_RGB || (fields && (depth == 16 || depth == 32)))) return -1;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return -1;
    const int64_t width = h.biWidth, height = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    if (!WithinPixelLimit(width, height)) return -1;
    // GDI copies the whole record and every row the header describes; so does
    // this, into blocks of exactly that size.
    uint8_t *info = static_cast<uint8_t *>(malloc((size_t)infoBytes));
    memcpy(info, bitmap, (size_t)infoBytes);
    const int64_t stride = (width * depth + 31) / 32 * 4;
    uint8_t *rows = static_cast<uint8_t *>(malloc((size_t)(stride * height)));
    memcpy(rows, bits, (size_t)(stride * height));

    const uint8_t *masks = info + 40;
    uint32_t red = 0x7C00, green = 0x3E0, blue = 0x1F;
    if (fields) {
        red = Le32(masks);
        green = Le32(masks + 4);
        blue = Le32(masks + 8);
    } else if (depth == 32) {
        red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    }
    const uint8_t *palette = info + h.biSize;
    const int64_t paletteEntries = (infoBytes - h.biSize) / 4;
    const int pitch = (int)((width * 3 + 3) / 4 * 4);
    uint8_t *out = AllocPixels(pitch, height, true);
    if (out) {
        for (int64_t y = 0; y < height; y++) {
            const uint8_t *row = rows + stride * (h.biHeight > 0 ? height - 1 - y : y);
            for (int64_t x = 0; x < width; x++) {
                uint8_t *o = out + y * pitch + x * 3;
                if (depth <= 8) {
                    uint32_t index = depth == 8 ? row[x] : (row[x * depth / 8] >> (8 - depth - (x * depth % 8))) & ((1u << depth) - 1);
                    if (index < paletteEntries) memcpy(o, palette + index * 4, 3);
                } else if (depth == 24) {
                    memcpy(o, row + x * 3, 3);
                } else {
                    uint32_t v = depth == 16 ? (uint32_t)(row[x * 2] | row[x * 2 + 1] << 8) : Le32(row + x * 4);
                    o[0] = (uint8_t)Channel(v, blue);
                    o[1] = (uint8_t)Channel(v, green);
                    o[2] = (uint8_t)Channel(v, red);
                }
            }
        }
    }
    free(rows);
    free(info);
    if (!out) return -1;
    MakeRgb24Format(&image->format);
    image->width = (int)width;
    image->height = (int)height;
    image->pitch = pitch;
    image->pixels = out;
    return 0;
}

} // namespace quill

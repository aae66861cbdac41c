// Pixel format records, their constructors, and packing and unpacking of
// colour values.
#include "image/raster_image.h"

#include <string.h>

namespace quill {

namespace {

// Lowest set bit and run of set bits from there; 0, 0 for an empty mask.
void MaskShape(uint32_t mask, uint8_t *shift, uint8_t *width) {
    *shift = 0;
    *width = 0;
    // An empty mask stops here; otherwise the first loop would never find a set bit. 0x07E0 gives
    // shift 5, width 6. Only the lowest run counts, so 0x0F0F gives shift 0, width 4.
    if (!mask) return;
    while (!((mask >> *shift) & 1)) (*shift)++;
    while (*shift + *width < 32 && ((mask >> (*shift + *width)) & 1)) (*width)++;
}

// An 8:8:8 layout with red in bits 16-23 and no alpha. Bit depth, pixel size and the no-channel
// fields are left for the caller to set.
void SetRgb888(PixelFormatInfo *f) {
    f->redWidth = f->greenWidth = f->blueWidth = 8;
    f->redShift = 16;
    f->greenShift = 8;
    f->blueShift = 0;
    f->redMask = 0xFF0000;
    f->greenMask = 0xFF00;
    f->blueMask = 0xFF;
    f->alphaWidth = f->alphaShift = 0;
    f->alphaMask = 0;
    f->blockFormat = 0;
}

// Shifting 1u by 32 is undefined in C++, so the full mask is returned directly; AllBits(16) is
// 0xFFFF.
uint32_t AllBits(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

} // namespace

// Little-endian; any size other than 1, 2 or 3 reads four bytes.
uint32_t ReadPixelValue(const uint8_t *at, int bytes) {
    switch (bytes) {
    case 1: return at[0];
    case 2: return (uint32_t)at[0] | (uint32_t)at[1] << 8;
    case 3: return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16;
    default: return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
    }
}

// Only the low `bytes` bytes are written; the rest of value is dropped.
void WritePixelValue(uint8_t *at, int bytes, uint32_t value) {
    at[0] = (uint8_t)value;
    if (bytes > 1) at[1] = (uint8_t)(value >> 8);
    if (bytes > 2) at[2] = (uint8_t)(value >> 16);
    if (bytes > 3) at[3] = (uint8_t)(value >> 24);
}

// Pixel values are palette indices (see PackColor). The palette itself is not filled here.
void MakePaletteFormat(PixelFormatInfo *f) {
    SetRgb888(f);
    f->bitDepth = 8;
    f->pixelBytes = 1;
    f->noneMask = 0xFF000000;
    f->noneShift = 24;
    f->noneWidth = 8;
}

void MakeXrgb8Format(PixelFormatInfo *f) {
    SetRgb888(f);
    f->bitDepth = 32;
    f->pixelBytes = 4;
    f->noneMask = 0xFF000000;
    f->noneShift = 24;
    f->noneWidth = 8;
}

// Alpha takes the top byte, so no bits are left without a channel.
void MakeArgb8Format(PixelFormatInfo *f) {
    SetRgb888(f);
    f->bitDepth = 32;
    f->pixelBytes = 4;
    f->alphaWidth = 8;
    f->alphaShift = 24;
    f->alphaMask = 0xFF000000;
    f->noneMask = 0;
    f->noneShift = f->noneWidth = 0;
}

void MakeRgb24Format(PixelFormatInfo *f) {
    SetRgb888(f);
    f->bitDepth = 24;
    f->pixelBytes = 3;
    f->noneMask = 0;
    f->noneShift = f->noneWidth = 0;
}

void MakeGrayFormat(PixelFormatInfo *f) {
    MakePaletteFormat(f);
    // A grey ramp: entry i holds i in blue, green and red, so the index equals the brightness.
    for (int i = 0; i < 256; i++) {
        f->palette[i][0] = f->palette[i][1] = f->palette[i][2] = (uint8_t)i;
        f->palette[i][3] = 0;
    }
}

void MakeMaskFormat(PixelFormatInfo *f, int bits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                    uint32_t alphaMask) {
    // pixelBytes is bits / 8, so depths below 8 give 0 bytes.
    f->bitDepth = (uint16_t)bits;
    f->pixelBytes = (uint16_t)(bits / 8);
    f->redMask = redMask;
    f->greenMask = greenMask;
    f->blueMask = blueMask;
    f->alphaMask = alphaMask;
    MaskShape(redMask, &f->redShift, &f->redWidth);
    MaskShape(greenMask, &f->greenShift, &f->greenWidth);
    MaskShape(blueMask, &f->blueShift, &f->blueWidth);
    MaskShape(alphaMask, &f->alphaShift, &f->alphaWidth);
    // For 16-bit masks 0x7C00, 0x3E0, 0x1F and 0, the leftover noneMask is 0x8000, with shift 15
    // and width 1.
    f->noneMask = AllBits(bits) & ~(redMask | greenMask | blueMask | alphaMask);
    MaskShape(f->noneMask, &f->noneShift, &f->noneWidth);
    f->blockFormat = 0;
}

void UpdateNoneMask(PixelFormatInfo *f) {
    // When the channel widths fill the depth exactly, no bits are left, and the mask arithmetic is
    // skipped.
    if (f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == f->bitDepth)
        f->noneMask = 0;
    else
        f->noneMask = AllBits(f->bitDepth) & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
    MaskShape(f->noneMask, &f->noneShift, &f->noneWidth);
}

uint32_t PackColor(const PixelFormatInfo *f, int red, int green, int blue, int alpha) {
    // One-byte formats return the nearest palette entry by squared RGB distance; ties keep the
    // lowest index. Palette entries are stored blue, green, red.
    if (f->pixelBytes == 1) {
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (int i = 0; i < 256; i++) {
            int dr = red - f->palette[i][2], dg = green - f->palette[i][1], db = blue - f->palette[i][0];
            int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return (uint32_t)best;
    }
    // Keeps the top `width` bits of the 8-bit value. Red 200 into 5 bits at shift 11 is 200 >> 3 =
    // 25, placed at bit 11. Fields wider than 8 get the value at their top with zero low bits.
    auto channel = [](int c, int width, int shift) -> uint32_t {
        if (width == 0) return 0;
        uint32_t v = (uint32_t)(c & 0xFF);
        return width >= 8 ? v << (shift + width - 8) : (v >> (8 - width)) << shift;
    };
    // noneMask bits are always set to 1 in the packed value.
    uint32_t value = channel(red, f->redWidth, f->redShift) | channel(green, f->greenWidth, f->greenShift) |
                     channel(blue, f->blueWidth, f->blueShift) | f->noneMask;
    if (f->alphaWidth) value |= channel(alpha, f->alphaWidth, f->alphaShift);
    return value;
}

void UnpackColor(const PixelFormatInfo *f, uint32_t value, int *red, int *green, int *blue, int *alpha) {
    // Stretches a field of `width` bits to 0..255: a 5-bit 31 gives 255 and 16 gives 131.
    auto scaled = [](uint32_t v, int width) -> int {
        if (width == 0) return 0;
        if (width == 8) return (int)v;
        return (int)((uint64_t)v * 255 / ((1ull << width) - 1));
    };
    // When all three colour channels are 8 bits wide, the raw fields are returned. Alpha always
    // goes through `scaled`, which passes an 8-bit field through unchanged.
    bool all8 = f->redWidth == 8 && f->greenWidth == 8 && f->blueWidth == 8;
    uint32_t r = (value & f->redMask) >> f->redShift, g = (value & f->greenMask) >> f->greenShift,
             b = (value & f->blueMask) >> f->blueShift;
    if (red) *red = all8 ? (int)r : scaled(r, f->redWidth);
    if (green) *green = all8 ? (int)g : scaled(g, f->greenWidth);
    if (blue) *blue = all8 ? (int)b : scaled(b, f->blueWidth);
    if (alpha) *alpha = f->alphaWidth ? scaled((value & f->alphaMask) >> f->alphaShift, f->alphaWidth) : 0;
}

uint32_t GetPixelArgb(const RasterImage *image, int x, int y) {
    if (!image->pixels) return 0;
    const PixelFormatInfo &f = image->format;
    const uint8_t *at = image->pixels + (int64_t)y * image->pitch + (int64_t)x * f.pixelBytes;
    uint32_t value = ReadPixelValue(at, f.pixelBytes);
    // A palette pixel returns alpha 0; the entry's fourth byte is not used here.
    if (f.pixelBytes == 1) {
        // A palette image gives its palette entry.
        const uint8_t *e = f.palette[value];
        return (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
    }
    // Puts a field's top 8 bits into the byte ending at laneTop. Narrower fields are not
    // replicated, so a 5-bit 31 becomes 0xF8. A format without alpha yields alpha 0.
    auto lane = [](uint32_t v, uint32_t mask, int shift, int width, int laneTop) -> uint32_t {
        if (!width) return 0;
        uint32_t c = (v & mask) >> shift;
        return width <= 8 ? c << (laneTop - width) : (c >> (width - 8)) << (laneTop - 8);
    };
    return lane(value, f.alphaMask, f.alphaShift, f.alphaWidth, 32) | lane(value, f.redMask, f.redShift, f.redWidth, 24) |
           lane(value, f.greenMask, f.greenShift, f.greenWidth, 16) |
           lane(value, f.blueMask, f.blueShift, f.blueWidth, 8);
}

} // namespace quill

// DDS files: DXT1 to DXT5 blocks, plain layouts by FourCC code or by masks,
// with their mip levels. The data size is checked against the file first.
#include "image/decoder_core.h"

#include <string.h>

#include "frame/memory.h"

namespace quill {

namespace {

const uint32_t kPitch = 0x8, kMipMapCount = 0x20000;
const uint32_t kFourCcFlag = 0x4, kRgbFlag = 0x40;
const uint32_t kCapsComplex = 0x8, kCapsMipMap = 0x400000;

struct PlainFormat {
    uint32_t code; // the Direct3D 9 format number
    int bits;
    uint32_t r, g, b, a;
};

// Plain formats that may be named by their Direct3D 9 number in the FourCC field.
const PlainFormat kPlainFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},                     // R8G8B8
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},            // A8R8G8B8
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},                     // X8R8G8B8
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},                        // R5G6B5
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},                        // X1R5G5B5
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},                   // A1R5G5B5
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},                      // A4R4G4B4
    {27, 8, 0xE0, 0x1C, 0x3, 0},                             // R3G3B2
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},                       // A8R3G3B2
    {30, 16, 0xF00, 0xF0, 0xF, 0},                           // X4R4G4B4
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},        // A2B10G10R10
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},            // A8B8G8R8
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},                     // X8B8G8R8
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},        // A2R10G10B10
};

uint32_t FourCc(const char *s) { return (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24; }

} // namespace

int DecodeDds(StreamRef *stream, RasterImage *image) {
    StreamReader r = {stream};
    uint8_t magic[4], h[124];
    if (!r.Read(magic, 4) || memcmp(magic, "DDS", 3) != 0 || !r.Read(h, 124)) return -1;
    const uint32_t flags = Le32(h + 4);
    const int64_t height = Le32(h + 8), width = Le32(h + 12);
    const uint32_t pitchField = Le32(h + 16), mipField = Le32(h + 24);
    const uint8_t *pf = h + 72; // DDS_PIXELFORMAT
    const uint32_t pfFlags = Le32(pf + 4), fourCc = Le32(pf + 8), rgbBits = Le32(pf + 12);
    const uint32_t caps = Le32(h + 104);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return -1;
    if (!WithinPixelLimit(width, height)) return -1;

    PixelFormatInfo &f = image->format;
    memset(&f, 0, sizeof f);
    const PlainFormat *plain = nullptr;
    if (pfFlags == kFourCcFlag)
        for (const PlainFormat &p : kPlainFormats)
            if (p.code == fourCc) plain = &p;
    int block = 0;
    if (pfFlags & kFourCcFlag) {
        for (int i = 1; i <= 5; i++) {
            char name[5] = {'D', 'X', 'T', (char)('0' + i), 0};
            if (fourCc == FourCc(name)) block = i;
        }
        if (!block && !plain) return -1;
    } else if (pfFlags & kRgbFlag) {
        if (rgbBits != 8 && rgbBits != 16 && rgbBits != 24 && rgbBits != 32) return -1;
        MakeMaskFormat(&f, (int)rgbBits, Le32(pf + 16), Le32(pf + 20), Le32(pf + 24), Le32(pf + 28));
    } else if (!plain) {
        return -1;
    }
    if (plain) MakeMaskFormat(&f, plain->bits, plain->r, plain->g, plain->b, plain->a);
    if (block) {
        MakeArgb8Format(&f);
        f.blockFormat = (uint32_t)block;
        f.bitDepth = block == 1 ? 4 : 8;
    }

    const int mipCount = (flags & kMipMapCount) && (caps & kCapsMipMap) && (caps & kCapsComplex) ? (int)mipField : 0;
    if (mipCount < 0 || mipCount > 16) return -1;
    int64_t level, pitch = 0;
    if (block) {
        // Edge blocks that the picture covers only partly are stored whole.
        level = (block == 1 ? 8 : 16) * (((int64_t)height + 3) / 4) * (((int64_t)width + 3) / 4);
    } else {
        // The pitch from the header when it gives one; it must hold a row.
        const int64_t rowBytes = (int64_t)f.bitDepth / 8 * width;
        pitch = (flags & kPitch) && pitchField >= rowBytes ? (int64_t)pitchField : rowBytes;
        if (pitch > 0x100000) return -1;
        level = pitch * height;
    }
    const int64_t total = MipChainBytes(level, mipCount, block != 0);
    if (total <= 0 || total > r.Remaining()) return -1;
    uint8_t *pixels = AllocPixels(total, 1, false);
    if (!pixels) return -1;
    if (!r.Read(pixels, (int)total)) {
        TrackedFree(pixels);
        return -1;
    }
    if (!block && f.bitDepth == 8) {
        // One-byte pixels would be taken for palette indices everywhere else:
        // each becomes the low byte of a 16-bit pixel with the same masks.
        // The chain of the doubled pitch rounds its levels down less often,
        // so it may be a few bytes longer: they stay zero.
        const int64_t wideTotal = MipChainBytes(level * 2, mipCount, false);
        uint8_t *wide = AllocPixels(wideTotal, 1, true);
        if (!wide) {
            TrackedFree(pixels);
            return -1;
        }
        for (int64_t i = 0; i < total; i++) wide[i * 2] = pixels[i];
        TrackedFree(pixels);
        pixels = wide;
        pitch *= 2;
        MakeMaskFormat(&f, 16, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
    }
    image->width = (int)width;
    image->height = (int)height;
    image->pitch = block ? 0 : (int)pitch;
    image->pixels = pixels;
    image->mipCount = mipCount;
    return 0;
}

} // namespace quill

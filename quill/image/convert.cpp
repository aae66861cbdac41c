// The general pixel conversion every transfer between two layouts goes
// through, with its special cases and dedicated loops for the common pairs.
#include "image/raster_image.h"

#include <string.h>

namespace quill {

namespace {

// The entries run 0 to 15 and are picked by pixel row and column modulo 4; Plan scales each one to
// the range of a channel's dropped bits to get the ordered-dither thresholds.
const uint8_t kDitherTable[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A one-byte pixel counts as a palette index everywhere in this file, whatever its masks say.
bool IsPalette(const PixelFormatInfo *f) { return f->pixelBytes == 1; }

bool SameMasks(const PixelFormatInfo *a, const PixelFormatInfo *b) {
    return a->redMask == b->redMask && a->greenMask == b->greenMask && a->blueMask == b->blueMask &&
           a->alphaMask == b->alphaMask;
}

// Matches only an exact layout: the depth, all four masks, not a palette and not block-compressed.
bool Is(const PixelFormatInfo *f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return f->bitDepth == bits && f->pixelBytes != 1 && f->redMask == r && f->greenMask == g && f->blueMask == b &&
           f->alphaMask == a && f->blockFormat == 0;
}
bool IsXrgb8(const PixelFormatInfo *f) { return Is(f, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
bool IsArgb8(const PixelFormatInfo *f) { return Is(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
bool IsRgb24(const PixelFormatInfo *f) { return Is(f, 24, 0xFF0000, 0xFF00, 0xFF, 0); }
bool IsR5G6B5(const PixelFormatInfo *f) { return Is(f, 16, 0xF800, 0x7E0, 0x1F, 0); }
bool IsX1R5G5B5(const PixelFormatInfo *f) { return Is(f, 16, 0x7C00, 0x3E0, 0x1F, 0); }

// Key comparisons use only these bits, so alpha or unused bits in a source pixel cannot stop a
// match.
uint32_t ColourMask(const PixelFormatInfo *f) { return f->redMask | f->greenMask | f->blueMask; }

// The 32-bit case is split out because shifting 1u by 32 is undefined.
uint32_t PixelBits(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// The index is masked to 0..255 so that any raw value stays inside the table. Entries hold blue,
// green, red in that order, so {0x10,0x20,0x30} gives 0x302010.
uint32_t PaletteValue(const PixelFormatInfo *f, uint32_t index) {
    const uint8_t *e = f->palette[index & 0xFF];
    return (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
}

// One channel's conversion from the source width to the destination width.
struct ChannelPlan {
    uint32_t srcMask;
    int srcShift, srcWidth;
    int dstShift, dstWidth;
    // For example, an 8-bit source going to a 5-bit destination drops 3 bits. Widening drops none,
    // which makes every threshold zero.
    int dropped;        // bits dropped when narrowing
    uint32_t dstMax;    // 2^dstWidth - 1
    // Cut-off for the dropped bits at pixel (x mod 4, y mod 4), used by ordered dithering in
    // Dither.
    uint32_t thresholds[4][4];
};

ChannelPlan Plan(uint32_t srcMask, int srcShift, int srcWidth, int dstShift, int dstWidth) {
    ChannelPlan p = {};
    p.srcMask = srcMask;
    p.srcShift = srcShift;
    p.srcWidth = srcWidth;
    p.dstShift = dstShift;
    p.dstWidth = dstWidth;
    p.dstMax = dstWidth >= 32 ? 0xFFFFFFFFu : (1u << dstWidth) - 1;
    p.dropped = srcWidth > dstWidth ? srcWidth - dstWidth : 0;
    // With 3 dropped bits, table entry 12 gives 8*12/16 = 6. A pixel at that position rounds up
    // only when its low three bits exceed 6.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) p.thresholds[y][x] = (uint32_t)(((1ull << p.dropped) * kDitherTable[y][x]) / 16);
    return p;
}

// Brings v (srcWidth bits) to the destination width; the maximum maps to the maximum.
uint32_t Rescale(const ChannelPlan &p, uint32_t v) {
    // A channel missing on either side yields zero rather than being shifted.
    if (p.dstWidth == 0 || p.srcWidth == 0) return 0;
    // Narrowing truncates; Dither may add one back.
    if (p.srcWidth > p.dstWidth) return v >> p.dropped;
    if (p.srcWidth == p.dstWidth) return v;
    int k = p.dstWidth - p.srcWidth;
    // The new low bits are filled with v*(2^k-1)/(2^srcWidth-1). From 5 to 8 bits: 31 gives 248+7
    // = 255, and 16 gives 128+3 = 131.
    return (v << k) + (uint32_t)(((uint64_t)v * ((1ull << k) - 1)) / ((1ull << p.srcWidth) - 1));
}

// Adds the dither correction for a narrowed channel.
uint32_t Dither(const ChannelPlan &p, uint32_t source, uint32_t narrowed, int mode, int x, int y, uint32_t *carry) {
    // Mode 0, no dropped bits or no destination channel leave the truncated value as it is.
    if (!mode || p.dropped == 0 || p.dstWidth == 0) return narrowed;
    // These are the low bits that Rescale's right shift discarded.
    uint32_t low = source & ((1u << p.dropped) - 1);
    bool up = false;
    if (mode == 1) {
        // Mode 1 is ordered dithering: the value rounds up when its discarded bits exceed this
        // pixel's threshold.
        up = low > p.thresholds[y & 3][x & 3];
    } else {
        *carry += low;
        // Any other mode carries error: discarded bits accumulate, and each time they reach
        // 2^dropped one is added and the excess kept. With 3 dropped bits of 5 on every pixel, the
        // carry runs 5, then 10 (round up, leaving 2), then 7, then 12 (round up, leaving 4).
        if (*carry >= (1u << p.dropped)) {
            *carry -= 1u << p.dropped;
            up = true;
        }
    }
    // The clamp stops a full channel from wrapping to zero.
    return up && narrowed < p.dstMax ? narrowed + 1 : narrowed;
}

// Same layout: rows copied as they are (mirrored on request, key pixels skipped).
void CopySameLayout(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, const PixelFormatInfo *f, int width,
                    int height, const ConvertOptions &o) {
    const int bytes = f->pixelBytes;
    // With no mirroring or key skipping, each row is one memcpy of width*bytes. Row padding beyond
    // that is left untouched.
    if (!o.mirror && !o.skipTransparent) {
        for (int y = 0; y < height; y++) memcpy(dst + (int64_t)y * dstPitch, src + (int64_t)y * srcPitch, (size_t)width * bytes);
        return;
    }
    uint32_t keyMask = IsPalette(f) ? 0xFF : ColourMask(f);
    // The key is cut down to the same bits as each pixel, so extra high bits in transparentColor
    // do not prevent a match.
    uint32_t key = o.transparentColor & PixelBits(f->bitDepth) & keyMask;
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (int64_t)y * srcPitch;
        uint8_t *d = dst + (int64_t)y * dstPitch;
        for (int x = 0; x < width; x++) {
            uint32_t v = ReadPixelValue(s + x * bytes, bytes);
            // Skipped pixels leave whatever the destination already held.
            if (o.skipTransparent && (v & keyMask) == key) continue;
            // Mirroring reverses each row but keeps the order of the rows.
            WritePixelValue(d + (o.mirror ? width - 1 - x : x) * bytes, bytes, v);
        }
    }
}

// Dedicated loops for common pairs without options. Results equal the
// general rule, except that widening from R5G6B5 shifts left only and
// R5G5B5 -> R5G6B5 repeats the lowest green bit.
bool FastPath(uint8_t *dst, int dstPitch, const PixelFormatInfo *df, const uint8_t *src, int srcPitch,
              const PixelFormatInfo *sf, int width, int height) {
    enum { NONE, XRGB_TO_565, R565_TO_XRGB, R565_TO_24, RGB24_TO_XRGB, RGB24_TO_565, PAL_TO_XRGB, R565_TO_555,
           R555_TO_565 } kind = NONE;
    if (IsXrgb8(sf) && IsR5G6B5(df)) kind = XRGB_TO_565;
    else if (IsR5G6B5(sf) && IsXrgb8(df)) kind = R565_TO_XRGB;
    else if (IsR5G6B5(sf) && IsRgb24(df)) kind = R565_TO_24;
    else if (IsRgb24(sf) && IsXrgb8(df)) kind = RGB24_TO_XRGB;
    else if (IsRgb24(sf) && IsR5G6B5(df)) kind = RGB24_TO_565;
    else if (IsPalette(sf) && sf->blockFormat == 0 && IsXrgb8(df)) kind = PAL_TO_XRGB;
    else if (IsR5G6B5(sf) && IsX1R5G5B5(df)) kind = R565_TO_555;
    else if (IsX1R5G5B5(sf) && IsR5G6B5(df)) kind = R555_TO_565;
    if (kind == NONE) return false;
    uint32_t paletteXrgb[256];
    // The palette is expanded once per call to opaque XRGB, so each pixel becomes a single table
    // lookup.
    if (kind == PAL_TO_XRGB)
        for (int i = 0; i < 256; i++) paletteXrgb[i] = 0xFF000000u | PaletteValue(sf, (uint32_t)i);
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (int64_t)y * srcPitch;
        uint8_t *d = dst + (int64_t)y * dstPitch;
        // The pairs met on every load get tight loops of their own.
        if (kind == RGB24_TO_XRGB) {
            // Bytes are copied in blue, green, red order, then alpha is set to 0xFF.
            for (int x = 0; x < width; x++, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0xFF;
            }
            continue;
        }
        if (kind == PAL_TO_XRGB) {
            for (int x = 0; x < width; x++) memcpy(d + x * 4, &paletteXrgb[s[x]], 4);
            continue;
        }
        for (int x = 0; x < width; x++) {
            switch (kind) {
            case XRGB_TO_565: {
                const uint8_t *p = s + x * 4;
                // Each 8-bit channel is truncated to 5, 6 and 5 bits; for example, red 0xFF
                // becomes 31.
                uint32_t v = (uint32_t)(p[2] >> 3) << 11 | (uint32_t)(p[1] >> 2) << 5 | (p[0] >> 3);
                WritePixelValue(d + x * 2, 2, v);
                break;
            }
            case R565_TO_XRGB:
            case R565_TO_24: {
                uint32_t v = ReadPixelValue(s + x * 2, 2);
                // Widening shifts only, so a full 5-bit red of 31 becomes 248, not 255 as Rescale
                // would give.
                uint32_t out = ((v >> 11) & 0x1F) << 19 | ((v >> 5) & 0x3F) << 10 | (v & 0x1F) << 3;
                if (kind == R565_TO_XRGB) WritePixelValue(d + x * 4, 4, out | 0xFF000000u);
                else WritePixelValue(d + x * 3, 3, out);
                break;
            }
            case RGB24_TO_XRGB:
                WritePixelValue(d + x * 4, 4, ReadPixelValue(s + x * 3, 3) | 0xFF000000u);
                break;
            case RGB24_TO_565: {
                const uint8_t *p = s + x * 3;
                WritePixelValue(d + x * 2, 2, (uint32_t)(p[2] >> 3) << 11 | (uint32_t)(p[1] >> 2) << 5 | (p[0] >> 3));
                break;
            }
            case PAL_TO_XRGB:
                WritePixelValue(d + x * 4, 4, paletteXrgb[s[x]]);
                break;
            case R565_TO_555: {
                uint32_t v = ReadPixelValue(s + x * 2, 2);
                // Red moves from bits 11-15 to 10-14. Green's top five bits move to 5-9, dropping
                // its lowest bit. Bit 15 is set.
                WritePixelValue(d + x * 2, 2, 0x8000u | ((v >> 1) & 0x7FE0) | (v & 0x1F));
                break;
            }
            case R555_TO_565: {
                uint32_t v = ReadPixelValue(s + x * 2, 2);
                uint32_t green = (v >> 5) & 0x1F;
                // Red moves up one bit. Green's five bits go to bits 6-10, and its lowest bit is
                // repeated into bit 5, so green 31 becomes 63 and 16 becomes 32.
                WritePixelValue(d + x * 2, 2, ((v << 1) & 0xF800) | (green << 6 | (green & 1) << 5) | (v & 0x1F));
                break;
            }
            default: break;
            }
        }
    }
    return true;
}

} // namespace

// Converts the rectangle [left,right) x [top,bottom) of src to dst at (dstX,dstY). The paths below
// are tried in order and the first that fits wins. It returns -1 for an empty rectangle, the
// highest index for a plain palette copy, and 0 otherwise.
int ConvertPixels(uint8_t *dst, int dstPitch, const PixelFormatInfo *df, const uint8_t *src, int srcPitch,
                  const PixelFormatInfo *sf, const uint8_t *alphaImage, int alphaPitch, const PixelFormatInfo *af,
                  int dstX, int dstY, int left, int top, int right, int bottom, const ConvertOptions *options) {
    // An empty or inverted rectangle is refused before any pointer arithmetic.
    if (right <= left || bottom <= top) return -1;
    // The conversion works on a copy, so the adjustments below never reach the caller's options.
    ConvertOptions o = options ? *options : ConvertOptions();
    const int width = right - left, height = bottom - top;
    const bool dstAlpha = df->alphaWidth != 0, srcAlpha = sf->alphaWidth != 0;
    // transparentToAlpha survives only when the destination has alpha, nothing else supplies it,
    // and red is not being used as alpha.
    if ((dstAlpha && (alphaImage || srcAlpha)) || !dstAlpha || o.alphaFromRed) o.transparentToAlpha = 0;
    const bool useAlphaImage = dstAlpha && alphaImage && af && !srcAlpha;
    // Mirroring and key skipping do not combine; mirroring wins.
    if (o.mirror) o.skipTransparent = 0;

    const int sb = sf->pixelBytes, db = df->pixelBytes;
    // Offsets are computed in 64 bits so that row times pitch cannot overflow int.
    const uint8_t *srcStart = src + (int64_t)top * srcPitch + (int64_t)left * sb;
    uint8_t *dstStart = dst + (int64_t)dstY * dstPitch + (int64_t)dstX * db;

    // Between two different palettes: each index becomes the nearest destination entry.
    if (IsPalette(sf) && IsPalette(df) && o.paletteRemap && !o.mirror &&
        memcmp(sf->palette, df->palette, sizeof sf->palette) != 0) {
        // Every source entry is packed into the destination palette once, so each pixel is then a
        // single table lookup. Equal palettes skip this path and reach the plain copy.
        uint8_t remap[256];
        for (int i = 0; i < 256; i++) {
            const uint8_t *e = sf->palette[i];
            remap[i] = (uint8_t)PackColor(df, e[2], e[1], e[0], 0);
        }
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                dstStart[(int64_t)y * dstPitch + x] = remap[srcStart[(int64_t)y * srcPitch + x]];
        return 0;
    }

    if (IsPalette(df)) {
        // Each channel is taken out with the source masks and shifts and passed to PackColor at
        // its native width.
        if ((sf->bitDepth == 16 || sf->bitDepth == 24 || sf->bitDepth == 32) && !o.alphaFromRed && !o.mirror) {
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    uint32_t v = ReadPixelValue(srcStart + (int64_t)y * srcPitch + x * sb, sb);
                    dstStart[(int64_t)y * dstPitch + x] = (uint8_t)PackColor(
                        df, (int)((v & sf->redMask) >> sf->redShift), (int)((v & sf->greenMask) >> sf->greenShift),
                        (int)((v & sf->blueMask) >> sf->blueShift), 0);
                }
            return 0;
        }
        if (sf->bitDepth == 8 && !o.zeroColor && !o.skipTransparent && !o.alphaFromRed && !o.mirror) {
            // Indices are copied unchanged, and the largest one seen is returned; a region using
            // indices 0 to 9 returns 9.
            int highest = 0;
            for (int y = 0; y < height; y++) {
                const uint8_t *s = srcStart + (int64_t)y * srcPitch;
                memcpy(dstStart + (int64_t)y * dstPitch, s, (size_t)width);
                for (int x = 0; x < width; x++)
                    if (s[x] > highest) highest = s[x];
            }
            return highest;
        }
    }

    // Same depth and masks: CopySameLayout still honours mirroring and key skipping.
    if (sf->bitDepth == df->bitDepth && SameMasks(sf, df) && !o.transparentToAlpha && !useAlphaImage &&
        !o.zeroColor && !o.alphaFromRed) {
        CopySameLayout(dstStart, dstPitch, srcStart, srcPitch, sf, width, height, o);
        return 0;
    }

    const bool noOtherOption = !o.mirror && !o.transparentToAlpha && !o.zeroColor && !o.alphaFromRed &&
                               !useAlphaImage && !o.dither;
    // The key is compared on the low 24 bits. Every other pixel is written with full alpha; key
    // pixels leave the destination untouched.
    if (o.skipTransparent && IsXrgb8(sf) && IsArgb8(df) && noOtherOption) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint32_t v = ReadPixelValue(srcStart + (int64_t)y * srcPitch + x * 4, 4);
                if ((v & 0xFFFFFF) == (o.transparentColor & 0xFFFFFF)) continue;
                WritePixelValue(dstStart + (int64_t)y * dstPitch + x * 4, 4, v | 0xFF000000u);
            }
        return 0;
    }
    // The colour masks are equal, but the alpha masks may differ. Key pixels get the destination
    // alpha bits cleared, others get them set, and the remaining bits pass through.
    if (o.transparentToAlpha && sf->bitDepth == df->bitDepth && sf->redMask == df->redMask &&
        sf->greenMask == df->greenMask && sf->blueMask == df->blueMask && !IsPalette(sf)) {
        // Colour bits only: source pixels need not have their unused bits set.
        uint32_t colour = ColourMask(sf);
        // The key is packed into the source layout, then only its colour bits are kept.
        uint32_t key = PackColor(sf, (o.transparentColor >> 16) & 0xFF, (o.transparentColor >> 8) & 0xFF,
                                 o.transparentColor & 0xFF, 255) & colour;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint32_t v = ReadPixelValue(srcStart + (int64_t)y * srcPitch + x * sb, sb);
                v = (v & colour) == key ? v & ~df->alphaMask : v | df->alphaMask;
                WritePixelValue(dstStart + (int64_t)y * dstPitch + x * db, db, v);
            }
        return 0;
    }

    const bool anyOption = o.mirror || o.transparentToAlpha || o.zeroColor || o.alphaFromRed || o.skipTransparent ||
                           o.dither || useAlphaImage;
    // The dedicated loops run only with no options set; otherwise, or for an unlisted pair, the
    // general rule below runs.
    if (!anyOption && FastPath(dstStart, dstPitch, df, srcStart, srcPitch, sf, width, height)) return 0;

    // The general rule, pixel by pixel.
    const bool srcPalette = IsPalette(sf);
    ChannelPlan red = Plan(sf->redMask, sf->redShift, sf->redWidth, df->redShift, df->redWidth);
    ChannelPlan green = Plan(sf->greenMask, sf->greenShift, sf->greenWidth, df->greenShift, df->greenWidth);
    ChannelPlan blue = Plan(sf->blueMask, sf->blueShift, sf->blueWidth, df->blueShift, df->blueWidth);
    ChannelPlan alphaPlan = Plan(sf->alphaMask, sf->alphaShift, sf->alphaWidth, df->alphaShift, df->alphaWidth);
    // redAsAlpha maps source red into the destination alpha width. imageAlpha does the same for
    // the alpha image's red, and is a zero plan without af.
    ChannelPlan redAsAlpha = Plan(sf->redMask, sf->redShift, sf->redWidth, df->alphaShift, df->alphaWidth);
    ChannelPlan imageAlpha =
        af ? Plan(af->redMask, af->redShift, af->redWidth, df->alphaShift, df->alphaWidth) : ChannelPlan();
    const uint32_t keyMask = srcPalette ? 0xFFu : ColourMask(sf);
    uint32_t keyR = 0, keyG = 0, keyB = 0;
    if (o.transparentToAlpha) {
        // For a palette source, transparentColor is taken as an index; otherwise it is packed into
        // the source layout. Either way it is split into channels at source widths, so the
        // comparison happens before rescaling.
        uint32_t key = srcPalette ? o.transparentColor
                                  : PackColor(sf, (o.transparentColor >> 16) & 0xFF, (o.transparentColor >> 8) & 0xFF,
                                              o.transparentColor & 0xFF, 255);
        const PixelFormatInfo *keyFormat = sf;
        keyR = (key & keyFormat->redMask) >> keyFormat->redShift;
        keyG = (key & keyFormat->greenMask) >> keyFormat->greenShift;
        keyB = (key & keyFormat->blueMask) >> keyFormat->blueShift;
    }
    const bool dstPalette = IsPalette(df);
    // noneMask bits are set only for 2- and 4-byte destination pixels.
    const bool writeNone = db == 2 || db == 4;
    // There is one carry per channel, shared over the whole rectangle, so error diffusion
    // continues from row to row.
    uint32_t carry[4] = {0, 0, 0, 0};
    for (int y = 0; y < height; y++) {
        const uint8_t *s = srcStart + (int64_t)y * srcPitch;
        uint8_t *d = dstStart + (int64_t)y * dstPitch;
        // The alpha image is addressed with the source's top and left, so it lines up with the
        // source, not the destination.
        const uint8_t *a = useAlphaImage ? alphaImage + (int64_t)(top + y) * alphaPitch + (int64_t)left * af->pixelBytes
                                         : nullptr;
        for (int x = 0; x < width; x++) {
            uint32_t raw = ReadPixelValue(s + x * sb, sb);
            // Skipped pixels leave the destination untouched.
            if (o.skipTransparent && (raw & keyMask) == o.transparentColor) continue;
            // A palette index is resolved to its colour before channels are extracted.
            uint32_t v = srcPalette ? PaletteValue(sf, raw) : raw;
            uint32_t r = (v & red.srcMask) >> red.srcShift, g = (v & green.srcMask) >> green.srcShift,
                     b = (v & blue.srcMask) >> blue.srcShift;
            uint32_t outA;
            // Alpha comes from red first, then the key, then the alpha image, then source alpha;
            // otherwise it is fully opaque.
            if (o.alphaFromRed) {
                outA = Dither(redAsAlpha, r, Rescale(redAsAlpha, r), o.dither, x, y, &carry[3]);
            } else if (o.transparentToAlpha) {
                outA = (r == keyR && g == keyG && b == keyB) ? 0 : alphaPlan.dstMax;
            } else if (useAlphaImage) {
                uint32_t av = ReadPixelValue(a + x * af->pixelBytes, af->pixelBytes);
                // A one-byte alpha image is read through its own palette.
                if (af->pixelBytes == 1) av = PaletteValue(af, av);
                uint32_t ar = (av & af->redMask) >> af->redShift;
                outA = Dither(imageAlpha, ar, Rescale(imageAlpha, ar), o.dither, x, y, &carry[3]);
            } else if (srcAlpha) {
                uint32_t sa = (v & alphaPlan.srcMask) >> alphaPlan.srcShift;
                outA = Dither(alphaPlan, sa, Rescale(alphaPlan, sa), o.dither, x, y, &carry[3]);
            } else {
                outA = alphaPlan.dstMax;
            }
            uint32_t outR = Dither(red, r, Rescale(red, r), o.dither, x, y, &carry[0]);
            uint32_t outG = Dither(green, g, Rescale(green, g), o.dither, x, y, &carry[1]);
            uint32_t outB = Dither(blue, b, Rescale(blue, b), o.dither, x, y, &carry[2]);
            // Colour is cleared after dithering, so alpha and the carries are unaffected.
            if (o.zeroColor) outR = outG = outB = 0;
            int dx = o.mirror ? width - 1 - x : x;
            if (dstPalette) {
                // A palette destination gets the nearest entry for the rescaled channels; alpha is
                // not kept.
                d[dx] = (uint8_t)PackColor(df, (int)outR, (int)outG, (int)outB, 0);
                continue;
            }
            // Each channel is placed at its destination shift; Rescale and Dither keep it within
            // the channel's width.
            uint32_t out = outR << df->redShift | outG << df->greenShift | outB << df->blueShift;
            if (df->alphaWidth) out |= outA << df->alphaShift;
            if (writeNone) out |= df->noneMask;
            WritePixelValue(d + dx * db, db, out);
        }
    }
    return 0;
}

} // namespace quill

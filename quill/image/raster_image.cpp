// Raster images: creation, pixel access, block decompression, copies, scaled
// copies and halving for mip levels.
#include "image/raster_image.h"

#include <string.h>

#include "frame/kept_block.h"
#include "frame/memory.h"

namespace quill {

namespace {

// One pixel block given back by RecycleRasterImage, which the next
// AllocPixels of a similar size writes into instead of fresh memory. Decoders
// run on the loading threads too; the kept block has its own lock.
KeptBlock gRecycledPixels(64 << 20, __FILE__);

bool Inside(const RasterImage *image, int x, int y) {
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

// Expands an R5G6B5 colour to 8-bit channels (rounded down).
void Expand565(uint32_t c, int out[3]) {
    // Channels are rounded down: 5-bit 16 gives 131, and 6-bit 32 gives 129.
    out[0] = (int)(((c >> 11) & 0x1F) * 255 / 31);
    out[1] = (int)(((c >> 5) & 0x3F) * 255 / 63);
    out[2] = (int)((c & 0x1F) * 255 / 31);
}

// The colours of one DXT block into 16 ARGB values.
void DecodeColourBlock(const uint8_t *block, bool fourColourAlways, uint32_t out[16]) {
    // The two colour endpoints are R5G6B5 values stored little-endian.
    uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    int p[4][4]; // r, g, b, a
    int e0[3], e1[3];
    Expand565(c0, e0);
    Expand565(c1, e1);
    for (int i = 0; i < 3; i++) {
        p[0][i] = e0[i];
        p[1][i] = e1[i];
    }
    p[0][3] = p[1][3] = p[2][3] = p[3][3] = 255;
    // Four-colour mode uses thirds between the endpoints. The other mode has three colours plus
    // transparent black at index 3, used only by DXT1 blocks with c0 <= c1.
    if (c0 > c1 || fourColourAlways) {
        for (int i = 0; i < 3; i++) {
            p[2][i] = (2 * e0[i] + e1[i]) / 3;
            p[3][i] = (e0[i] + 2 * e1[i]) / 3;
        }
    } else {
        for (int i = 0; i < 3; i++) {
            p[2][i] = (e0[i] + e1[i]) / 2;
            p[3][i] = 0;
        }
        p[3][3] = 0;
    }
    // Sixteen 2-bit indices; pixel 0 is in the lowest bits, row by row over the 4x4 block.
    uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | (uint32_t)block[7] << 24;
    for (int i = 0; i < 16; i++) {
        const int *c = p[(bits >> (2 * i)) & 3];
        out[i] = (uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[2];
    }
}

void InterpolatedAlpha(const uint8_t *block, uint8_t out[16]) {
    int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1};
    // a0 > a1 gives six interpolated steps; otherwise four steps plus fixed 0 and 255. With a0 =
    // 255 and a1 = 0, table[2] is 6 * 255 / 7 = 218.
    if (a0 > a1) {
        for (int i = 1; i <= 6; i++) table[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; i++) table[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    // 48 bits of 3-bit indices, pixel 0 lowest.
    for (int i = 0; i < 6; i++) bits |= (uint64_t)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; i++) out[i] = (uint8_t)table[(bits >> (3 * i)) & 7];
}

uint32_t Unpremultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 0) return 0; // fully transparent: black
    // Undoes premultiplied colour. With a = 128 and r = 100, red becomes 199. The clamp catches a
    // colour byte larger than its alpha.
    uint32_t r = ((argb >> 16) & 0xFF) * 255 / a, g = ((argb >> 8) & 0xFF) * 255 / a, b = (argb & 0xFF) * 255 / a;
    if (r > 255) r = 255;
    if (g > 255) g = 255;
    if (b > 255) b = 255;
    return a << 24 | r << 16 | g << 8 | b;
}

} // namespace

int CreateRasterImage(int width, int height, const PixelFormatInfo *format, RasterImage *image) {
    // Negative sizes and pixel sizes outside 1..4 are refused; a zero width or height is accepted.
    // On failure the image is left untouched.
    if (width < 0 || height < 0 || format->pixelBytes < 1 || format->pixelBytes > 4) return -1;
    // Rows are rounded up to a multiple of 4 bytes: width 3 at 3 bytes is 9 bytes, giving pitch
    // 12.
    int64_t pitch = ((int64_t)width * format->pixelBytes + 3) / 4 * 4;
    int64_t size = pitch * height;
    // The cap keeps the size inside the 32-bit count TrackedAlloc takes.
    if (size > INT32_MAX - 1024) return -1;
    uint8_t *pixels = static_cast<uint8_t *>(TrackedAlloc((int32_t)size, nullptr, 0));
    if (!pixels) return -1;
    image->format = *format;
    image->width = width;
    image->height = height;
    image->pitch = (int)pitch;
    image->pixels = pixels;
    image->mipCount = 0;
    return 0;
}

int CreateArgb8Image(int width, int height, RasterImage *image) {
    PixelFormatInfo f;
    // Zeroed first because the Make functions do not set every field, the palette among them.
    memset(&f, 0, sizeof f);
    MakeArgb8Format(&f);
    return CreateRasterImage(width, height, &f, image);
}

int CreateXrgb8Image(int width, int height, RasterImage *image) {
    PixelFormatInfo f;
    memset(&f, 0, sizeof f);
    MakeXrgb8Format(&f);
    return CreateRasterImage(width, height, &f, image);
}

int CopyRasterImage(const RasterImage *from, RasterImage *to) {
    *to = *from;
    to->pixels = static_cast<uint8_t *>(TrackedCopy(from->pixels, RasterDataSize(from)));
    return to->pixels ? 0 : -1;
}

int ReleaseRasterImage(RasterImage *image) {
    TrackedFree(image->pixels);
    memset(image, 0, sizeof *image);
    return 0;
}

int64_t RasterDataSize(const RasterImage *image) {
    int64_t level;
    const uint32_t block = image->format.blockFormat;
    if (block == 0)
        level = (int64_t)image->pitch * image->height;
    else
        level = ((int64_t)image->height + 3) / 4 * (((int64_t)image->width + 3) / 4) * (block == 1 ? 8 : 16);
    return MipChainBytes(level, image->mipCount, block != 0);
}

int64_t MipChainBytes(int64_t level, int mipCount, bool blockFormat) {
    // A mipCount of 0 or 1 counts one level. With level 1024 and 3 plain levels: 1024 + 256 + 64 =
    // 1344. A block chain from 16 bytes gives 16 + 8 + 8, because each quarter is taken of the
    // clamped level.
    int64_t total = level;
    for (int i = 1; i < mipCount; i++) {
        level /= 4;
        if (blockFormat && level < 8) level = 8;
        total += level;
    }
    return total;
}

int ClearRasterRect(RasterImage *image, int x, int y, int width, int height) {
    // Block data is refused. A negative origin shrinks the size by the same amount before clipping
    // at the right and bottom edges.
    if (!image->pixels || image->format.blockFormat) return -1;
    // Only the part inside the image is cleared.
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    if (x + width > image->width) width = image->width - x;
    if (y + height > image->height) height = image->height - y;
    if (width <= 0 || height <= 0) return 0;
    const int bytes = image->format.pixelBytes;
    for (int row = 0; row < height; row++)
        memset(image->pixels + (int64_t)(y + row) * image->pitch + (int64_t)x * bytes, 0, (size_t)width * bytes);
    return 0;
}

int MirrorRasterImage(RasterImage *image) {
    // Swaps columns in place within each row; `t` fits the largest pixel size, 4 bytes. An odd
    // width leaves the middle column where it is.
    if (image->width == 0 || image->height == 0 || !image->pixels || image->format.blockFormat) return -1;
    const int bytes = image->format.pixelBytes;
    for (int y = 0; y < image->height; y++) {
        uint8_t *row = image->pixels + (int64_t)y * image->pitch;
        for (int l = 0, r = image->width - 1; l < r; l++, r--) {
            uint8_t t[4];
            memcpy(t, row + l * bytes, bytes);
            memcpy(row + l * bytes, row + r * bytes, bytes);
            memcpy(row + r * bytes, t, bytes);
        }
    }
    return 0;
}

int DecodeBlockImage(RasterImage *image) {
    const uint32_t kind = image->format.blockFormat;
    // Plain images return 0 untouched. On any failure the block image is kept as it was.
    if (kind == 0) return 0;
    if (kind > 5 || image->width <= 0 || image->height <= 0) return -1;
    RasterImage out;
    if (CreateArgb8Image(image->width, image->height, &out) == -1) return -1;
    const int blockBytes = kind == 1 ? 8 : 16;
    // Edge blocks cover the picture only partly; their outside pixels are dropped.
    const int blocksWide = (image->width + 3) / 4, blocksHigh = (image->height + 3) / 4;
    // Blocks are laid out left to right, then top to bottom.
    const uint8_t *block = image->pixels;
    for (int by = 0; by < blocksHigh; by++) {
        for (int bx = 0; bx < blocksWide; bx++, block += blockBytes) {
            uint32_t argb[16];
            // DXT1 blocks hold colour only; DXT2-5 blocks hold 8 alpha bytes and then the colour.
            const uint8_t *colour = kind == 1 ? block : block + 8;
            DecodeColourBlock(colour, kind != 1, argb);
            if (kind == 2 || kind == 3) {
                for (int i = 0; i < 16; i++) {
                    // DXT2/3 store explicit 4-bit alpha, two pixels per byte, low nibble first;
                    // multiplying by 17 maps 15 to 255.
                    uint32_t a = ((block[i / 2] >> ((i & 1) * 4)) & 0xF) * 17;
                    argb[i] = (argb[i] & 0xFFFFFF) | a << 24;
                }
            } else if (kind == 4 || kind == 5) {
                uint8_t alpha[16];
                InterpolatedAlpha(block, alpha);
                for (int i = 0; i < 16; i++) argb[i] = (argb[i] & 0xFFFFFF) | (uint32_t)alpha[i] << 24;
            }
            // DXT2 and DXT4 colours are stored premultiplied by alpha.
            if (kind == 2 || kind == 4)
                for (int i = 0; i < 16; i++) argb[i] = Unpremultiply(argb[i]);
            for (int i = 0; i < 16; i++) {
                int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                if (x < image->width && y < image->height)
                    WritePixelValue(out.pixels + (int64_t)y * out.pitch + x * 4, 4, argb[i]);
            }
        }
    }
    TrackedFree(image->pixels);
    image->format = out.format;
    image->pitch = out.pitch;
    image->pixels = out.pixels;
    // Only the first level is decoded, so the ARGB image has no mip levels.
    image->mipCount = 0;
    return 0;
}

int SetRasterPixel(RasterImage *image, int x, int y, int red, int green, int blue, int alpha) {
    // A block image is decoded first, so the first write to one replaces its whole buffer and
    // format.
    if (DecodeBlockImage(image) == -1 || !Inside(image, x, y)) return -1;
    const int bytes = image->format.pixelBytes;
    WritePixelValue(image->pixels + (int64_t)y * image->pitch + (int64_t)x * bytes, bytes,
                    PackColor(&image->format, red, green, blue, alpha));
    return 0;
}

int GetRasterPixel(RasterImage *image, int x, int y, int *red, int *green, int *blue, int *alpha) {
    if (DecodeBlockImage(image) == -1 || !Inside(image, x, y)) return -1;
    const int bytes = image->format.pixelBytes;
    uint32_t v = ReadPixelValue(image->pixels + (int64_t)y * image->pitch + (int64_t)x * bytes, bytes);
    if (bytes == 1) {
        // A palette pixel takes its alpha from the entry's fourth byte.
        const uint8_t *e = image->format.palette[v];
        if (red) *red = e[2];
        if (green) *green = e[1];
        if (blue) *blue = e[0];
        if (alpha) *alpha = e[3];
        return 0;
    }
    UnpackColor(&image->format, v, red, green, blue, alpha);
    return 0;
}

int BlitRasterImage(int srcX, int srcY, int width, int height, int dstX, int dstY, RasterImage *source,
                    RasterImage *destination) {
    if (DecodeBlockImage(source) == -1 || DecodeBlockImage(destination) == -1) return -1;
    // A negative origin on either side moves both origins and shrinks the size. srcX = -3 with
    // width 10 gives srcX 0, dstX + 3 and width 7. The result is then clipped to both images.
    if (srcX < 0) dstX -= srcX, width += srcX, srcX = 0;
    if (srcY < 0) dstY -= srcY, height += srcY, srcY = 0;
    if (dstX < 0) srcX -= dstX, width += dstX, dstX = 0;
    if (dstY < 0) srcY -= dstY, height += dstY, dstY = 0;
    if (srcX + width > source->width) width = source->width - srcX;
    if (srcY + height > source->height) height = source->height - srcY;
    if (dstX + width > destination->width) width = destination->width - dstX;
    if (dstY + height > destination->height) height = destination->height - dstY;
    if (width <= 0 || height <= 0) return 0;
    ConvertOptions options = {};
    options.paletteRemap = 1;
    ConvertPixels(destination->pixels, destination->pitch, &destination->format, source->pixels, source->pitch,
                  &source->format, nullptr, 0, nullptr, dstX, dstY, srcX, srcY, srcX + width, srcY + height, &options);
    return 0;
}

int BlitRasterImageWhole(int x, int y, RasterImage *source, RasterImage *destination) {
    return BlitRasterImage(0, 0, source->width, source->height, x, y, source, destination);
}

int ScaleBlitRasterImage(int sx1, int sy1, int sx2, int sy2, RasterImage *source, int dx1, int dy1, int dx2, int dy2,
                         RasterImage *destination, int bilinear) {
    // Both rectangles use exclusive right and bottom ends, and each must be non-empty and inside
    // its image.
    if (sx1 < 0 || sy1 < 0 || sx2 > source->width || sy2 > source->height || sx1 >= sx2 || sy1 >= sy2) return -1;
    if (dx1 < 0 || dy1 < 0 || dx2 > destination->width || dy2 > destination->height || dx1 >= dx2 || dy1 >= dy2)
        return -1;
    const int sw = sx2 - sx1, sh = sy2 - sy1, dw = dx2 - dx1, dh = dy2 - dy1;
    if (sw == dw && sh == dh) return BlitRasterImage(sx1, sy1, sw, sh, dx1, dy1, source, destination);
    if (DecodeBlockImage(source) == -1 || DecodeBlockImage(destination) == -1) return -1;
    // 16.16 fixed-point steps. With sw = 10 and dw = 4 the step is 2.5, so the sampled columns are
    // 0, 2, 5 and 7.
    const int64_t stepX = (int64_t)sw * 65536 / dw, stepY = (int64_t)sh * 65536 / dh;
    int64_t py = (int64_t)sy1 << 16;
    for (int y = dy1; y < dy2; y++, py += stepY) {
        int64_t px = (int64_t)sx1 << 16;
        for (int x = dx1; x < dx2; x++, px += stepX) {
            int ix = (int)(px >> 16), iy = (int)(py >> 16);
            int r, g, b, a;
            if (!bilinear) {
                GetRasterPixel(source, ix, iy, &r, &g, &b, &a);
            } else {
                // u and v are the 16-bit fractions. The weights are products of those fractions,
                // scaled back by 16 bits.
                uint32_t u = (uint32_t)(px & 0xFFFF), v = (uint32_t)(py & 0xFFFF);
                // Neighbours past the right or bottom edge repeat the edge pixel.
                int ix1 = ix + 1 < source->width ? ix + 1 : ix, iy1 = iy + 1 < source->height ? iy + 1 : iy;
                const int xs[4] = {ix, ix1, ix, ix1}, ys[4] = {iy, iy, iy1, iy1};
                const uint32_t w[4] = {((0xFFFF - u) * (0xFFFF - v)) >> 16, (u * (0xFFFF - v)) >> 16,
                                       ((0xFFFF - u) * v) >> 16, (u * v) >> 16};
                uint32_t sum[4] = {0, 0, 0, 0};
                for (int i = 0; i < 4; i++) {
                    int c[4];
                    GetRasterPixel(source, xs[i], ys[i], &c[0], &c[1], &c[2], &c[3]);
                    for (int k = 0; k < 4; k++) sum[k] += (uint32_t)c[k] * w[i];
                }
                r = (int)(sum[0] >> 16);
                g = (int)(sum[1] >> 16);
                b = (int)(sum[2] >> 16);
                a = (int)(sum[3] >> 16);
            }
            // Written through PackColor, so a palette destination gets the nearest entry.
            SetRasterPixel(destination, x, y, r, g, b, a);
        }
    }
    return 0;
}

int HalveRasterPixels(const PixelFormatInfo *f, uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch,
                      int srcWidth, int srcHeight) {
    // Depths other than 16 and 32 return 0 without writing.
    if (f->bitDepth != 16 && f->bitDepth != 32) return 0;
    // Each side must be even or exactly 1. A side of 1 stays 1 and is averaged only along the
    // other side.
    if ((srcWidth != 1 && srcWidth % 2) || (srcHeight != 1 && srcHeight % 2) || srcWidth < 1 || srcHeight < 1)
        return -1;
    const int bytes = f->pixelBytes;
    const int dw = srcWidth == 1 ? 1 : srcWidth / 2, dh = srcHeight == 1 ? 1 : srcHeight / 2;
    const int nx = srcWidth == 1 ? 1 : 2, ny = srcHeight == 1 ? 1 : 2;
    // `shift` counts the halved axes, dividing each sum by 2 or 4.
    const int shift = (nx == 2) + (ny == 2);
    const uint32_t masks[4] = {f->redMask, f->greenMask, f->blueMask, f->alphaMask};
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            uint64_t sums[4] = {0, 0, 0, 0};
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    uint32_t v = ReadPixelValue(src + (int64_t)(y * ny + j) * srcPitch + (x * nx + i) * bytes, bytes);
                    // Channels are summed in place under their masks, and 64-bit sums keep the top
                    // channel from overflowing. Four 0xFF000000 alphas sum to 0x3FC000000, and >>
                    // 2 gives 0xFF000000.
                    for (int c = 0; c < 4; c++) sums[c] += v & masks[c];
                }
            uint32_t out = 0;
            // Masking after the shift drops bits that spill into the next field down. Bits outside
            // all four masks are written as 0.
            for (int c = 0; c < 4; c++) out |= (uint32_t)(sums[c] >> shift) & masks[c];
            WritePixelValue(dst + (int64_t)y * dstPitch + x * bytes, bytes, out);
        }
    return 0;
}

// The decoders' pixel budget, 8192 x 8192 unless the program sets another.
int gImagePixelLimit = 8192 * 8192;

uint8_t *AllocPixels(int64_t pitch, int64_t height, bool zeroed) {
    // Negative sizes and sizes over the same cap as CreateRasterImage give null.
    if (pitch < 0 || height < 0) return nullptr;
    int64_t size = pitch * height;
    if (size > INT32_MAX - 1024) return nullptr;
    if (size > 0) {
        uint8_t *pixels = TakeKeptBlock(gRecycledPixels, size);
        // A recycled block still holds old pixels, so it is cleared when zeroed memory is asked
        // for. A zero size skips the kept block and goes to tracked allocation.
        if (pixels && zeroed) memset(pixels, 0, (size_t)size);
        return pixels;
    }
    void *p = zeroed ? TrackedAllocZeroed((int32_t)size, nullptr, 0) : TrackedAlloc((int32_t)size, nullptr, 0);
    return static_cast<uint8_t *>(p);
}

int RecycleRasterImage(RasterImage *image) {
    uint8_t *pixels = image->pixels;
    // The image is cleared before its block is handed over, so it no longer refers to the block.
    memset(image, 0, sizeof *image);
    GiveBackBlock(gRecycledPixels, pixels);
    return 0;
}

void FreeRecycledPixels() { FreeKeptBlock(gRecycledPixels); }

} // namespace quill

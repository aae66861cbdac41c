// YUV movie frames into X8R8G8B8 pixels (full-range BT.601, 15-bit fixed point).
#include "image/raster_image.h"

namespace quill {

namespace {

const int kRv = 45941;  // 1.402 * 32768
const int kGu = 11272;  // 0.344 * 32768
const int kGv = 23396;  // 0.714 * 32768
const int kBu = 58065;  // 1.772 * 32768

inline uint8_t Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Writes blue, green, red and then 255, the byte order of an X8R8G8B8 pixel in memory. For Y 128,
// U 128 and V 255: red is 128 + 178, clamped to 255; green is 128 - 90 = 38; blue stays 128.
inline void Put(uint8_t *out, int y, int u, int v) {
    u -= 128;
    v -= 128;
    out[0] = Clamp(y + ((kBu * u) >> 15));
    out[1] = Clamp(y - ((kGu * u + kGv * v) >> 15));
    out[2] = Clamp(y + ((kRv * v) >> 15));
    out[3] = 255;
}

} // namespace

int ConvertYuvFrame(YuvLayout layout, const uint8_t *src, int width, int height, uint8_t *dst, int dstPitch) {
    if (width <= 0 || height <= 0 || !src || !dst) return -1;
    // Chroma sizes round up, so a width of 5 has 3 chroma columns.
    const int halfW = (width + 1) / 2, halfH = (height + 1) / 2;
    const uint8_t *yPlane = src;
    // Planar layouts put the chroma after the width x height luma bytes.
    const uint8_t *chroma = src + (int64_t)width * height;
    for (int y = 0; y < height; y++) {
        uint8_t *out = dst + (int64_t)y * dstPitch;
        for (int x = 0; x < width; x++) {
            int Y, U, V;
            switch (layout) {
            // YV12 stores the V plane first and the U plane halfW x halfH bytes later; each sample
            // covers a 2x2 block.
            case YUV_YV12:
                Y = yPlane[(int64_t)y * width + x];
                V = chroma[(y / 2) * halfW + x / 2];
                U = chroma[(int64_t)halfW * halfH + (y / 2) * halfW + x / 2];
                break;
            // NV12 stores interleaved U, V pairs with the same 2x2 sharing.
            case YUV_NV12:
                Y = yPlane[(int64_t)y * width + x];
                U = chroma[((y / 2) * halfW + x / 2) * 2];
                V = chroma[((y / 2) * halfW + x / 2) * 2 + 1];
                break;
            // In this layout each row has its own U, V pair for every four pixels; chroma rows are
            // not halved.
            case YUV_411: {
                Y = yPlane[(int64_t)y * width + x];
                const int quarterW = (width + 3) / 4;
                U = chroma[((int64_t)y * quarterW + x / 4) * 2];
                V = chroma[((int64_t)y * quarterW + x / 4) * 2 + 1];
                break;
            }
            default: {
                // Packed layouts use four bytes per two pixels from the start of src, in rows of
                // halfW x 4 bytes. YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1, and the remaining layout
                // is Y0 V Y1 U.
                const uint8_t *pair = src + ((int64_t)y * halfW + x / 2) * 4;
                const int second = x & 1;
                if (layout == YUV_YUY2) Y = pair[second ? 2 : 0], U = pair[1], V = pair[3];
                else if (layout == YUV_UYVY) Y = pair[second ? 3 : 1], U = pair[0], V = pair[2];
                else Y = pair[second ? 2 : 0], V = pair[1], U = pair[3];
                break;
            }
            }
            Put(out + x * 4, Y, U, V);
        }
    }
    return 0;
}

} // namespace quill

// Theora frames into X8R8G8B8 pixels with the studio-range BT.601 equations
//   Y' = 1.164 (Y - 16)
//   R = Y' + 1.596 (V - 128)
//   G = Y' - 0.391 (U - 128) - 0.813 (V - 128)
//   B = Y' + 2.018 (U - 128)
// each clamped to 0..255. Frames with 4:2:0 chroma (the usual kind) go two
// pixels by two through tables of the coefficients scaled by 16384; other
// chroma layouts are converted in floating point pixel by pixel.
#include <stdint.h>

#include "movie/theora_state.h"

namespace quill {

namespace {

const int kClampLow = -512, kClampHigh = 767;
uint8_t gClamp[kClampHigh - kClampLow + 1];
int32_t gLuma[256], gVr[256], gUg[256], gVg[256], gUb[256];

inline uint8_t Clamp(int32_t v) { return gClamp[v - kClampLow]; }

inline void PutPixel(uint8_t *out, int32_t luma, int32_t r, int32_t g, int32_t b) {
    out[0] = Clamp((luma + b) >> 14);
    out[1] = Clamp((luma + g) >> 14);
    out[2] = Clamp((luma + r) >> 14);
    out[3] = 255;
}

inline uint8_t ClampFloat(float v) { return (uint8_t)(v <= 0 ? 0 : v >= 255 ? 255 : (int)(v + 0.5f)); }

// Rows of the picture, two at a time; each 2 x 2 block shares one U and V.
void Convert420(const th_info *info, const TheoraStockSlot *slot, RasterImage *image) {
    const int width = (int)info->pic_width, height = (int)info->pic_height;
    const int picX = (int)info->pic_x, picY = (int)info->pic_y;
    for (int y = 0; y < height; y += 2) {
        const int rows = y + 1 < height ? 2 : 1;
        const int chromaRow = (picY + y) >> 1;
        const uint8_t *u = slot->plane[1] + (size_t)chromaRow * slot->chromaStride + (picX >> 1);
        const uint8_t *v = slot->plane[2] + (size_t)chromaRow * slot->chromaStride + (picX >> 1);
        for (int row = 0; row < rows; row++) {
            const uint8_t *luma = slot->plane[0] + (size_t)(picY + y + row) * slot->yStride + picX;
            uint8_t *out = image->pixels + (size_t)(y + row) * image->pitch;
            int x = 0;
            for (; x + 1 < width; x += 2) {
                const int c = x >> 1;
                const int32_t r = gVr[v[c]], g = gUg[u[c]] + gVg[v[c]], b = gUb[u[c]];
                PutPixel(out + 4 * x, gLuma[luma[x]], r, g, b);
                PutPixel(out + 4 * x + 4, gLuma[luma[x + 1]], r, g, b);
            }
            if (x < width) {
                const int c = x >> 1;
                PutPixel(out + 4 * x, gLuma[luma[x]], gVr[v[c]], gUg[u[c]] + gVg[v[c]], gUb[u[c]]);
            }
        }
    }
}

void ConvertFloat(const th_info *info, const TheoraStockSlot *slot, RasterImage *image) {
    const int width = (int)info->pic_width, height = (int)info->pic_height;
    const int picX = (int)info->pic_x, picY = (int)info->pic_y;
    const int shiftX = info->pixel_fmt == TH_PF_444 ? 0 : 1;
    const int shiftY = info->pixel_fmt == TH_PF_420 ? 1 : 0;
    for (int y = 0; y < height; y++) {
        const uint8_t *luma = slot->plane[0] + (size_t)(picY + y) * slot->yStride + picX;
        const size_t chromaRow = (size_t)((picY + y) >> shiftY) * slot->chromaStride;
        uint8_t *out = image->pixels + (size_t)y * image->pitch;
        for (int x = 0; x < width; x++) {
            const int c = (picX + x) >> shiftX;
            const float yy = 1.164f * (luma[x] - 16);
            const float u = (float)slot->plane[1][chromaRow + c] - 128;
            const float v = (float)slot->plane[2][chromaRow + c] - 128;
            out[4 * x] = ClampFloat(yy + 2.018f * u);
            out[4 * x + 1] = ClampFloat(yy - 0.391f * u - 0.813f * v);
            out[4 * x + 2] = ClampFloat(yy + 1.596f * v);
            out[4 * x + 3] = 255;
        }
    }
}

} // namespace

int BuildYuvTables() {
    for (int i = kClampLow; i <= kClampHigh; i++) gClamp[i - kClampLow] = (uint8_t)(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int x = 0; x < 256; x++) {
        gLuma[x] = 19070 * (x - 16);
        gVr[x] = 26148 * (x - 128);
        gUg[x] = 6406 * (128 - x);
        gVg[x] = 13320 * (128 - x);
        gUb[x] = 33062 * (x - 128);
    }
    return 0;
}

void ConvertTheoraSlot(const th_info *info, const TheoraStockSlot *slot, RasterImage *image) {
    // The slot must hold the whole picture rectangle, and the image the picture.
    const int64_t right = (int64_t)info->pic_x + info->pic_width, bottom = (int64_t)info->pic_y + info->pic_height;
    const int shiftX = info->pixel_fmt == TH_PF_444 ? 0 : 1;
    const int shiftY = info->pixel_fmt == TH_PF_420 ? 1 : 0;
    if (!slot->plane[0] || !slot->plane[1] || !slot->plane[2] || right > slot->yWidth || bottom > slot->yHeight ||
        ((right - 1) >> shiftX) >= slot->chromaWidth || ((bottom - 1) >> shiftY) >= slot->chromaHeight ||
        image->width != (int)info->pic_width || image->height != (int)info->pic_height)
        return;
    // Tables built on first use too, so that a decoder works before start-up has built them.
    if (gClamp[kClampHigh - kClampLow] != 255) BuildYuvTables();
    if (info->pixel_fmt == TH_PF_420 && (info->pic_x & 1) == 0 && (info->pic_y & 1) == 0)
        Convert420(info, slot, image);
    else
        ConvertFloat(info, slot, image);
}

} // namespace quill

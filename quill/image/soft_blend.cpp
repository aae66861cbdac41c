// The software renderer's lookup tables: made once when graphics start and
// kept to the end of the program (about 350 KB).
#include "image/soft_blend.h"

namespace quill {

SoftBlendTables gSoftBlend;

void MakeSoftBlendTables() {
    if (gSoftBlend.made) return;
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) gSoftBlend.scale[a][b] = (uint8_t)(a * b / 255);
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 511; j++) gSoftBlend.diff[i][j] = (int16_t)(i * (j - 255) / 255);
    for (int p = 0; p < 64; p++)
        for (int x = 0; x < 64; x++)
            for (int y = 0; y < 64; y++) gSoftBlend.mix6[p][x][y] = (uint8_t)((x * (63 - p) + y * p) / 63);
    for (int v = 0; v < 32; v++) gSoftBlend.expand5[v] = (uint8_t)(v * 255 / 31);
    for (int v = 0; v < 64; v++) gSoftBlend.expand6[v] = (uint8_t)(v * 255 / 63);
    SetSoftBlendThreshold(0, 255);
    gSoftBlend.made = 1;
}

void SetSoftBlendThreshold(int low, int high) {
    if (low < 0) low = 0;
    if (high > 255) high = 255;
    for (int i = 0; i < 256; i++) {
        int v = i <= low ? 0 : i >= high ? 255 : (i - low) * 255 / (high - low);
        gSoftBlend.threshold[i] = (uint8_t)v;
    }
}

} // namespace quill

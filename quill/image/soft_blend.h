// The software renderer's draw settings and the lookup tables its blending
// goes through, so that no pixel needs a division.
#ifndef QUILL_IMAGE_SOFT_BLEND_H
#define QUILL_IMAGE_SOFT_BLEND_H

#include <stdint.h>

namespace quill {

// What the graphics subsystem's draw settings mean to the software renderer,
// read at every call: brightness per channel (255 = white), blend kind and
// parameter, and the draw region inside the destination (right and bottom
// exclusive).
struct SoftDrawSettings {
    int brightR, brightG, brightB;
    int blendKind, blendParam;
    int left, top, right, bottom;
};

// Blend kinds the renderer draws; every other kind draws nothing.
enum SoftBlendKind {
    SOFT_BLEND_NONE = 0,
    SOFT_BLEND_ALPHA = 1,
    SOFT_BLEND_ADD = 2,
    SOFT_BLEND_SUBTRACT = 3,
    SOFT_BLEND_MULTIPLY = 4,
    SOFT_BLEND_ALPHA_INVERTED = 10,
    SOFT_BLEND_MULTIPLY_FADING = 11,
};

struct SoftBlendTables {
    uint8_t scale[256][256];   // a x b / 255
    int16_t diff[256][511];    // i x (j - 255) / 255
    uint8_t mix6[64][64][64];  // [p][x][y] = (x (63 - p) + y p) / 63
    uint8_t threshold[256];    // the blend-graph threshold ramp
    uint8_t expand5[32], expand6[64]; // 5- and 6-bit channels widened to 0-255 (v x 255 / 31 or 63)
    int made;
};

extern SoftBlendTables gSoftBlend;

// Makes the tables (once; graphics start-up calls it).
void MakeSoftBlendTables();
// The threshold ramp of blend graphs: 0 below `low`, 255 from `high` up, a
// straight line between.
void SetSoftBlendThreshold(int low, int high);
// 1 when the kind is one the renderer draws.
inline bool SoftBlendDraws(int kind) { return (kind >= 0 && kind <= 4) || kind == 10 || kind == 11; }

} // namespace quill

#endif

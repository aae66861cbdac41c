// The pixel arithmetic the software renderer's loops are made of: the
// destination layouts, reading and writing a pixel, and the blend kinds
// through the lookup tables. Each loop is instantiated per combination, so
// that nothing is chosen per pixel.
#ifndef QUILL_IMAGE_SOFT_PIXEL_H
#define QUILL_IMAGE_SOFT_PIXEL_H

#include <stdint.h>

#include "image/soft_blend.h"
#include "image/soft_image.h"

namespace quill {
namespace soft {

struct Rgb {
    int r, g, b;
};

// R5G6B5 destinations.
struct Dst565 {
    typedef uint16_t T;
    static Rgb Load(uint32_t v) {
        return {gSoftBlend.expand5[v >> 11 & 31], gSoftBlend.expand6[v >> 5 & 63], gSoftBlend.expand5[v & 31]};
    }
    static T Pack(Rgb c) { return (T)((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }
};

// X8R8G8B8 destinations (the unused byte is written as 0xFF).
struct Dst8888 {
    typedef uint32_t T;
    static Rgb Load(uint32_t v) { return {(int)(v >> 16 & 255), (int)(v >> 8 & 255), (int)(v & 255)}; }
    static T Pack(Rgb c) { return 0xFF000000u | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | (uint32_t)c.b; }
};

// One channel of the source s meeting the destination d with parameter p.
template <int Kind> inline int Mix(int s, int d, int p) {
    const SoftBlendTables &t = gSoftBlend;
    switch (Kind) {
    case SOFT_BLEND_ALPHA: return d + t.diff[p][s - d + 255];
    case SOFT_BLEND_ADD: {
        const int v = d + t.scale[s][p];
        return v > 255 ? 255 : v;
    }
    case SOFT_BLEND_SUBTRACT: {
        const int v = d - t.scale[s][p];
        return v < 0 ? 0 : v;
    }
    case SOFT_BLEND_MULTIPLY: return t.scale[d][s];
    case SOFT_BLEND_ALPHA_INVERTED: return d + t.diff[p][(255 - s) - d + 255];
    case SOFT_BLEND_MULTIPLY_FADING: return d + t.diff[p][t.scale[d][s] - d + 255];
    default: return s;
    }
}

// Writes the source colour s into *at with the blend kind and parameter.
template <class D, int Kind> struct Put {
    static inline void At(typename D::T *at, Rgb s, int p) {
        if (Kind == SOFT_BLEND_NONE) {
            *at = D::Pack(s);
            return;
        }
        const Rgb d = D::Load(*at);
        *at = D::Pack({Mix<Kind>(s.r, d.r, p), Mix<Kind>(s.g, d.g, p), Mix<Kind>(s.b, d.b, p)});
    }
};

// Alpha blending into R5G6B5 works on 6-bit channels through the 64-level table.
template <> struct Put<Dst565, SOFT_BLEND_ALPHA> {
    static inline void At(uint16_t *at, Rgb s, int p) {
        const uint32_t d = *at;
        const uint8_t(*mix)[64] = gSoftBlend.mix6[p >> 2];
        const int r = mix[(d >> 11) << 1 | d >> 15][s.r >> 2] >> 1;
        const int g = mix[d >> 5 & 63][s.g >> 2];
        const int b = mix[(d & 31) << 1 | (d >> 4 & 1)][s.b >> 2] >> 1;
        *at = (uint16_t)(r << 11 | g << 5 | b);
    }
};

// The colour after the brightness (per channel, 255 = unchanged).
inline Rgb Brighten(Rgb c, int r, int g, int b) {
    return {gSoftBlend.scale[c.r][r], gSoftBlend.scale[c.g][g], gSoftBlend.scale[c.b][b]};
}

// The part of the draw region inside the destination; false when empty or
// when the destination or the blend kind draws nothing.
inline bool ClipRegion(const SoftImage *destination, const SoftDrawSettings &s, int *left, int *top, int *right,
                       int *bottom) {
    if (!IsSoftImage(destination) || !SoftBlendDraws(s.blendKind)) return false;
    *left = s.left < 0 ? 0 : s.left;
    *top = s.top < 0 ? 0 : s.top;
    *right = s.right > destination->width ? destination->width : s.right;
    *bottom = s.bottom > destination->height ? destination->height : s.bottom;
    return *left < *right && *top < *bottom;
}

// Plain R5G6B5 and X8R8G8B8 images are what the renderer draws into.
inline bool DrawableKind(const SoftImage *destination) {
    const SoftImageBase *b = destination->base;
    return !b->usePalette && !b->hasAlpha && (b->kind == SOFT_RGB565 || b->kind == SOFT_XRGB8888);
}

} // namespace soft
} // namespace quill

#endif

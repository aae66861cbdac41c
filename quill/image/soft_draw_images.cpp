// The software renderer's image drawing: a source SoftImage drawn whole,
// stretched or mirrored onto a rectangle, or as a textured triangle. Every
// form comes down to rows of destination pixels whose source position moves
// by a fixed step (32.32 fixed point), drawn by one row loop chosen per
// destination layout, source layout, blend kind and transparency. Unscaled
// draws copy same-layout rows whole and use the source's row information to
// jump over transparent runs.
#include <string.h>

#include "image/soft_draw.h"
#include "image/soft_pixel.h"
#include "image/soft_raster.h"
#include "window/clock.h"

namespace quill {

using namespace soft;

namespace {

// What a row loop reads.
struct RowSource {
    const uint8_t *pixels;
    int pitch, width, height;
    const uint32_t *palette; // palette entries in the source kind's layout
    uint32_t key;            // the transparent raw value (without alpha)
};

// What a row loop writes with.
struct RowContext {
    int p;
    bool bright;
    int brightR, brightG, brightB;
};

// Source layouts: Raw reads a pixel, Key gives what is compared with the
// transparent value, Colour and Alpha read it.
template <bool Alpha> struct Src565 {
    static const bool kAlpha = Alpha;
    static uint32_t Raw(const uint8_t *row, int x) {
        return Alpha ? reinterpret_cast<const uint32_t *>(row)[x] : reinterpret_cast<const uint16_t *>(row)[x];
    }
    static uint32_t Key(uint32_t raw, const uint32_t *) { return raw & 0xFFFF; }
    static Rgb Colour(uint32_t raw, const uint32_t *) { return Dst565::Load(raw); }
    static int AlphaOf(uint32_t raw, const uint32_t *) { return (int)(raw >> 16 & 0xFF); }
};

template <bool Alpha> struct Src8888 {
    static const bool kAlpha = Alpha;
    static uint32_t Raw(const uint8_t *row, int x) { return reinterpret_cast<const uint32_t *>(row)[x]; }
    static uint32_t Key(uint32_t raw, const uint32_t *) { return raw & 0xFFFFFF; }
    static Rgb Colour(uint32_t raw, const uint32_t *) { return Dst8888::Load(raw); }
    static int AlphaOf(uint32_t raw, const uint32_t *) { return (int)(raw >> 24); }
};

// Palette sources: the key is the index; entries are in the layout of Entry.
template <class Entry> struct SrcPalette {
    static const bool kAlpha = Entry::kAlpha;
    static uint32_t Raw(const uint8_t *row, int x) { return row[x]; }
    static uint32_t Key(uint32_t raw, const uint32_t *) { return raw; }
    static Rgb Colour(uint32_t raw, const uint32_t *palette) { return Entry::Colour(palette[raw], palette); }
    static int AlphaOf(uint32_t raw, const uint32_t *palette) { return Entry::AlphaOf(palette[raw], palette); }
};

typedef void (*RowFn)(uint8_t *row, int x0, int count, const RowSource &source, int64_t u, int64_t v, int64_t du,
                      int64_t dv, const RowContext &context);

template <class D, class S, int Kind, bool Transparent>
inline void DrawOne(typename D::T *at, uint32_t raw, const RowSource &source, const RowContext &c) {
    int p = c.p;
    if (Transparent) {
        if (S::kAlpha) {
            const int a = S::AlphaOf(raw, source.palette);
            if (a == 0) return;
            if (Kind == SOFT_BLEND_NONE) {
                Rgb s = S::Colour(raw, source.palette);
                if (c.bright) s = Brighten(s, c.brightR, c.brightG, c.brightB);
                // Without a blend kind the source's alpha blends it.
                if (a == 255) Put<D, SOFT_BLEND_NONE>::At(at, s, 255);
                else Put<D, SOFT_BLEND_ALPHA>::At(at, s, a);
                return;
            }
            p = gSoftBlend.scale[a][p];
        } else if (S::Key(raw, source.palette) == source.key) {
            return;
        }
    }
    Rgb s = S::Colour(raw, source.palette);
    if (c.bright) s = Brighten(s, c.brightR, c.brightG, c.brightB);
    Put<D, Kind>::At(at, s, p);
}

template <class D, class S, int Kind, bool Transparent>
void RowLoop(uint8_t *row, int x0, int count, const RowSource &source, int64_t u, int64_t v, int64_t du, int64_t dv,
             const RowContext &c) {
    typename D::T *at = reinterpret_cast<typename D::T *>(row) + x0;
    const int lastX = source.width - 1, lastY = source.height - 1;
    if (dv == 0) {
        int sy = (int)(v >> 32);
        sy = sy < 0 ? 0 : sy > lastY ? lastY : sy;
        const uint8_t *sourceRow = source.pixels + (intptr_t)sy * source.pitch;
        for (int i = 0; i < count; i++, u += du) {
            int sx = (int)(u >> 32);
            sx = sx < 0 ? 0 : sx > lastX ? lastX : sx;
            DrawOne<D, S, Kind, Transparent>(at + i, S::Raw(sourceRow, sx), source, c);
        }
        return;
    }
    for (int i = 0; i < count; i++, u += du, v += dv) {
        int sx = (int)(u >> 32), sy = (int)(v >> 32);
        sx = sx < 0 ? 0 : sx > lastX ? lastX : sx;
        sy = sy < 0 ? 0 : sy > lastY ? lastY : sy;
        DrawOne<D, S, Kind, Transparent>(at + i, S::Raw(source.pixels + (intptr_t)sy * source.pitch, sx), source, c);
    }
}

template <class D, class S, int Kind> RowFn RowOf(bool transparent) {
    return transparent ? RowLoop<D, S, Kind, true> : RowLoop<D, S, Kind, false>;
}

template <class D, class S> RowFn RowForKind(int kind, bool transparent) {
    switch (kind) {
    case SOFT_BLEND_NONE: return RowOf<D, S, SOFT_BLEND_NONE>(transparent);
    case SOFT_BLEND_ALPHA: return RowOf<D, S, SOFT_BLEND_ALPHA>(transparent);
    case SOFT_BLEND_ADD: return RowOf<D, S, SOFT_BLEND_ADD>(transparent);
    case SOFT_BLEND_SUBTRACT: return RowOf<D, S, SOFT_BLEND_SUBTRACT>(transparent);
    case SOFT_BLEND_MULTIPLY: return RowOf<D, S, SOFT_BLEND_MULTIPLY>(transparent);
    case SOFT_BLEND_ALPHA_INVERTED: return RowOf<D, S, SOFT_BLEND_ALPHA_INVERTED>(transparent);
    case SOFT_BLEND_MULTIPLY_FADING: return RowOf<D, S, SOFT_BLEND_MULTIPLY_FADING>(transparent);
    default: return nullptr;
    }
}

template <class D> RowFn RowForSource(const SoftImageBase *b, int kind, bool transparent) {
    const bool wide = b->kind == SOFT_XRGB8888;
    if (b->usePalette) {
        if (wide) return b->hasAlpha ? RowForKind<D, SrcPalette<Src8888<true>>>(kind, transparent)
                                     : RowForKind<D, SrcPalette<Src8888<false>>>(kind, transparent);
        return b->hasAlpha ? RowForKind<D, SrcPalette<Src565<true>>>(kind, transparent)
                           : RowForKind<D, SrcPalette<Src565<false>>>(kind, transparent);
    }
    if (wide) return b->hasAlpha ? RowForKind<D, Src8888<true>>(kind, transparent)
                                 : RowForKind<D, Src8888<false>>(kind, transparent);
    return b->hasAlpha ? RowForKind<D, Src565<true>>(kind, transparent) : RowForKind<D, Src565<false>>(kind, transparent);
}

// Everything one image drawing needs, worked out once per call.
struct ImageJob {
    SoftImage *destination;
    RowSource source;
    RowContext context;
    RowFn row;
    int left, top, right, bottom; // the region inside the destination
    bool plainCopy;               // same layout, opaque, unblended and at full brightness

    bool Begin(SoftImage *dst, const SoftImage *src, int transparent, const SoftImage *blend,
               const SoftDrawSettings &s) {
        // Blend images (limiting the source by a mask) are not drawn by this renderer.
        if (blend || !IsSoftImage(src) || !ClipRegion(dst, s, &left, &top, &right, &bottom) || !DrawableKind(dst))
            return false;
        const SoftImageBase *b = src->base;
        if ((b->kind != SOFT_RGB565 && b->kind != SOFT_XRGB8888) || src->width <= 0 || src->height <= 0) return false;
        destination = dst;
        source = {src->pixels, b->pitch, src->width, src->height, reinterpret_cast<const uint32_t *>(b->palette),
                  b->transColor & (b->kind == SOFT_RGB565 ? 0xFFFFu : 0xFFFFFFu)};
        if (b->usePalette) source.key = b->transColor & 0xFF;
        context.p = s.blendParam < 0 ? 0 : s.blendParam > 255 ? 255 : s.blendParam;
        context.brightR = s.brightR, context.brightG = s.brightG, context.brightB = s.brightB;
        context.bright = s.brightR != 255 || s.brightG != 255 || s.brightB != 255;
        row = dst->base->kind == SOFT_XRGB8888 ? RowForSource<Dst8888>(b, s.blendKind, transparent != 0)
                                               : RowForSource<Dst565>(b, s.blendKind, transparent != 0);
        plainCopy = !b->usePalette && !b->hasAlpha && b->kind == dst->base->kind && s.blendKind == SOFT_BLEND_NONE &&
                    !context.bright;
        dst->base->rowInfoValid = 0;
        return row != nullptr;
    }
};

// ceil(numerator x width x 2^32 / denominator), with a 128-bit intermediate.
int64_t FixedRatio(int64_t numerator, int64_t width, int64_t denominator) {
    const bool negative = (numerator < 0) != (denominator < 0) && numerator != 0;
    const uint64_t n = (uint64_t)(numerator < 0 ? -numerator : numerator);
    const uint64_t d = (uint64_t)(denominator < 0 ? -denominator : denominator);
    const uint64_t scaled = (uint64_t)width << 32;
    const uint64_t q = MulDiv64(n, scaled, d);
    const bool exact = n * scaled - q * d == 0; // exact modulo 2^64: the remainder is below d
    return negative ? -(int64_t)q : (int64_t)(q + (exact ? 0 : 1));
}

// The source column of destination column 0 of a run of the row information, in the view.
void DrawRunsOfRow(ImageJob &job, const SoftImage *src, int sourceY, int sourceX0, int sourceX1, uint8_t *dstRow,
                   int dstXOfSource0, int baseX, int baseY) {
    const SoftImageBase *b = src->base;
    const uint8_t *info = b->rowInfo + (size_t)(baseY + sourceY) * (b->width + 5);
    const int bytes = b->format.pixelBytes;
    // Runs are counted in the whole image; the view starts at baseX.
    int position = -baseX;
    for (;; info++) {
        const uint8_t run = *info;
        if (run >= SOFT_RUN_END) break;
        const int length = (run & 63) + 1, kind = run >> 6;
        int from = position > sourceX0 ? position : sourceX0;
        int to = position + length < sourceX1 ? position + length : sourceX1;
        position += length;
        if (kind == SOFT_RUN_SKIP || from >= to) {
            if (position >= sourceX1) break;
            continue;
        }
        const int dstX = dstXOfSource0 + from;
        if (kind == SOFT_RUN_OPAQUE && job.plainCopy)
            memcpy(dstRow + (size_t)dstX * bytes, job.source.pixels + (intptr_t)sourceY * job.source.pitch + (size_t)from * bytes,
                   (size_t)(to - from) * bytes);
        else
            job.row(dstRow, dstX, to - from, job.source, (int64_t)from << 32, (int64_t)sourceY << 32, (int64_t)1 << 32, 0,
                    job.context);
        if (position >= sourceX1) break;
    }
}

} // namespace

void SoftDrawImage(SoftImage *destination, const SoftImage *source, int x, int y, int transparent,
                   const SoftImage *blend, const SoftDrawSettings &settings) {
    ImageJob job;
    if (!job.Begin(destination, source, transparent, blend, settings)) return;
    const int x0 = x > job.left ? x : job.left, y0 = y > job.top ? y : job.top;
    const int64_t x1 = (int64_t)x + source->width < job.right ? (int64_t)x + source->width : job.right;
    const int64_t y1 = (int64_t)y + source->height < job.bottom ? (int64_t)y + source->height : job.bottom;
    if (x0 >= x1 || y0 >= y1) return;
    const SoftImageBase *b = source->base;
    const int bytes = b->format.pixelBytes;
    const bool runs = transparent && b->rowInfo && b->rowInfoValid;
    const ptrdiff_t offset = source->pixels - b->pixelBlock;
    const int baseY = (int)(offset / b->pitch), baseX = (int)(offset % b->pitch) / bytes;
    for (int dy = y0; dy < y1; dy++) {
        uint8_t *row = SoftRow(destination, dy);
        const int sy = dy - y, sx0 = x0 - x, count = (int)(x1 - x0);
        if (runs) {
            DrawRunsOfRow(job, source, sy, sx0, sx0 + count, row, x, baseX, baseY);
        } else if (job.plainCopy && !transparent) {
            memcpy(row + (size_t)x0 * bytes, SoftRow(source, sy) + (size_t)sx0 * bytes, (size_t)count * bytes);
        } else {
            job.row(row, x0, count, job.source, (int64_t)sx0 << 32, (int64_t)sy << 32, (int64_t)1 << 32, 0, job.context);
        }
    }
}

void SoftDrawImageStretched(SoftImage *destination, const SoftImage *source, int x1, int y1, int x2, int y2,
                            int transparent, const SoftImage *blend, const SoftDrawSettings &settings) {
    if (x1 == x2 || y1 == y2) return;
    ImageJob job;
    if (!job.Begin(destination, source, transparent, blend, settings)) return;
    int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1, top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    if (left < job.left) left = job.left;
    if (right > job.right) right = job.right;
    if (top < job.top) top = job.top;
    if (bottom > job.bottom) bottom = job.bottom;
    if (left >= right || top >= bottom) return;
    // Column c samples the source at (c + 0.5 - x1) x width / (x2 - x1): the
    // nearest texel to the pixel's centre; negative extents mirror.
    const int64_t w = (int64_t)x2 - x1, h = (int64_t)y2 - y1;
    const int64_t u0 = FixedRatio(2 * ((int64_t)left - x1) + 1, source->width, 2 * w);
    const int64_t du = FixedRatio(1, source->width, w);
    const int64_t v0 = FixedRatio(2 * ((int64_t)top - y1) + 1, source->height, 2 * h);
    const int64_t dv = FixedRatio(1, source->height, h);
    int64_t v = v0;
    for (int dy = top; dy < bottom; dy++, v += dv)
        job.row(SoftRow(destination, dy), left, right - left, job.source, u0, v, du, 0, job.context);
}

void SoftDrawImageTriangle(SoftImage *destination, const SoftImage *source, const SoftVertex corners[3],
                           int transparent, const SoftImage *blend, const SoftDrawSettings &settings) {
    ImageJob job;
    if (!job.Begin(destination, source, transparent, blend, settings)) return;
    const double xs[3] = {corners[0].x, corners[1].x, corners[2].x};
    const double ys[3] = {corners[0].y, corners[1].y, corners[2].y};
    const double area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (area == 0.0 || !isfinite(area)) return;
    // The source position is an affine function of the destination position:
    // u = ua x + ub y + uc (and v likewise).
    auto plane = [&](const double t[3], double *a, double *b, double *c) {
        *a = ((t[1] - t[0]) * (ys[2] - ys[0]) - (t[2] - t[0]) * (ys[1] - ys[0])) / area;
        *b = ((t[2] - t[0]) * (xs[1] - xs[0]) - (t[1] - t[0]) * (xs[2] - xs[0])) / area;
        *c = t[0] - *a * xs[0] - *b * ys[0];
    };
    const double us[3] = {corners[0].u, corners[1].u, corners[2].u}, vs[3] = {corners[0].v, corners[1].v, corners[2].v};
    double ua, ub, uc, va, vb, vc;
    plane(us, &ua, &ub, &uc);
    plane(vs, &va, &vb, &vc);
    // Source positions in 32.32 fixed point; far-off values are held where
    // the row loops' clamping to the source still sees them as far off.
    auto fixed = [](double value) {
        const double limit = 4611686018427387904.0; // 2^62
        value = floor(value * 4294967296.0);
        return (int64_t)(value < -limit ? -limit : value > limit ? limit : value);
    };
    const int64_t du = fixed(ua), dv = fixed(va);
    ForEachTriangleSpan(xs, ys, job.left, job.top, job.right, job.bottom, [&](int y, int x0, int x1) {
        const double cx = x0 + 0.5, cy = y + 0.5;
        const int64_t u = fixed(ua * cx + ub * cy + uc);
        const int64_t v = fixed(va * cx + vb * cy + vc);
        job.row(SoftRow(destination, y), x0, x1 - x0, job.source, u, v, du, dv, job.context);
    });
}

} // namespace quill

// The image filters' kinds: their ranges, passes and shader constants, and
// the same arithmetic done in memory. No device calls here; the shader of a
// kind and its memory routine are kept side by side so that they agree (a
// channel is value / 255 as a float, a result is rounded to the nearest
// 1 / 255 after being held to 0-1, as the device stores it).
#include "graphics/filter.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace quill {

namespace {

// The blur radius is held to 0..7 by ClampFilterParams. Every weight array here is sized 2 * 7 + 1
// from this value. MakeFilterPass fills tap constants 0-14 for every radius, so the rectangle
// constants always sit at 15 and 16.
const int kMaxBlurRadius = 7; // fifteen taps per pass (the shader's limit)

// FilterKindFacts indexes this table directly by single-filter kind, so its order must follow the
// kind numbers. The name of the premultiplied entry is replaced in MakeFilterPass when straight
// alpha is asked for.
const FilterKindInfo kSingleKinds[kFilterKindCount] = {
    {"Mono.pso", 0},       {"GaussBlur.pso", 1},   {"DownScale.pso", 1}, {"BrightClip.pso", 0},
    {"Hsb.pso", 0},        {"Invert.pso", 0},      {"Levels.pso", 0},    {"TwoColor.pso", 0},
    {"GradientMap.pso", 0}, {"PremulAlpha.pso", 0},
};

// Indexed directly by blend kind in the same way, so the order must follow the blend kind numbers.
// Every blend pass binds one of these shaders.
const FilterKindInfo kBlendKinds[kBlendFilterKindCount] = {
    {"BlendNormal.pso", 0},   {"BlendAdd.pso", 0},       {"BlendSubtract.pso", 0},    {"BlendMultiply.pso", 0},
    {"BlendScreen.pso", 0},   {"BlendOverlay.pso", 0},   {"BlendDifference.pso", 0},  {"BlendDarken.pso", 0},
    {"BlendLighten.pso", 0},  {"BlendDodge.pso", 0},     {"BlendBurn.pso", 0},        {"BlendSoftLight.pso", 0},
    {"BlendHardLight.pso", 0}, {"BlendExclusion.pso", 0}, {"BlendLinearLight.pso", 0}, {"BlendPinLight.pso", 0},
    {"BlendRgbaMix.pso", 0},
};

// low must not exceed high. For example, Clamp(9, 0, 7) gives 7 and Clamp(-2, 0, 7) gives 0.
int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Pixels are packed with alpha in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7. A byte
// of 0x80 at the shift becomes 128 / 255 ≈ 0.502.
float Channel(uint32_t pixel, int shift) { return (float)((pixel >> shift) & 0xFF) / 255.0f; }

uint32_t Store(float v) {
    if (!(v > 0.0f)) return 0; // also NaN
    if (v >= 1.0f) return 255;
    return (uint32_t)(v * 255.0f + 0.5f);
}

// Packs the channels back in the same order that Channel reads them: alpha high, blue low.
uint32_t Pack(float r, float g, float b, float a) {
    return (Store(a) << 24) | (Store(r) << 16) | (Store(g) << 8) | Store(b);
}

// The order here is r, g, b, a, unlike the packed layout. Both the RgbaMix picker indices and the
// blur sums rely on this order.
struct Rgba {
    float c[4]; // r g b a
};

Rgba Unpack(uint32_t p) { return {{Channel(p, 16), Channel(p, 8), Channel(p, 0), Channel(p, 24)}}; }

// The weights sum to 1, so white gives 1.0 and grey stays grey. The TwoColor, BrightClip, Mono and
// GradientMap kinds all key off this value.
float Luminance(const Rgba &p) { return p.c[0] * 0.299f + p.c[1] * 0.587f + p.c[2] * 0.114f; }

// Writes one float4 register. constantCount becomes the highest index written plus one, and
// DrawFilterPass uploads that many registers. Registers that are skipped keep the zeros of the
// zeroed pass.
void SetConstant(FilterPass *pass, int index, float x, float y, float z, float w) {
    pass->constants[index][0] = x, pass->constants[index][1] = y;
    pass->constants[index][2] = z, pass->constants[index][3] = w;
    if (index + 1 > pass->constantCount) pass->constantCount = index + 1;
}

// Turns 0xRRGGBB into three 0-1 floats with w = 0. Bits above 24 are ignored.
void SetColourConstant(FilterPass *pass, int index, int rgb) {
    SetConstant(pass, index, (float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f,
                (float)(rgb & 0xFF) / 255.0f, 0.0f);
}

// Weights of the blur's taps -radius..radius, sigma = radius / 3, summing to 1.
void BlurWeights(int radius, float *weights) {
    // A radius of 0 is a single tap of weight 1, which leaves the picture as it is.
    if (radius == 0) {
        weights[0] = 1.0f;
        return;
    }
    // With sigma = radius / 3, the outermost tap sits at three sigma.
    const double sigma = radius / 3.0;
    double sum = 0.0, w[2 * kMaxBlurRadius + 1];
    // For radius 3, sigma is 1. The raw weights are 1, 0.607, 0.135 and 0.011 on each side,
    // summing to about 2.506.
    for (int i = -radius; i <= radius; i++) sum += w[i + radius] = exp(-(double)(i * i) / (2.0 * sigma * sigma));
    // Normalised so the taps sum to 1. For radius 3, the centre tap becomes about 0.399.
    for (int i = 0; i <= 2 * radius; i++) weights[i] = (float)(w[i] / sum);
}

// ---- One pixel of each kind (memory path) ----

struct KindContext {
    // This is the single or blend kind number, depending on which path reads the context.
    int kind;
    // The parameters after ClampFilterParams.
    const int *p;
    // The 0-255 ratio as 0-1. Only blend pixels use it.
    float ratio;
    // Only GradientMap reads this.
    const std::vector<uint32_t> *gradient;
};

// Hue comes out in turns, in [0, 1). Saturation is 0 for black, where high is 0.
void RgbToHsv(const Rgba &in, float *h, float *s, float *v) {
    const float r = in.c[0], g = in.c[1], b = in.c[2];
    const float high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b)), delta = high - low;
    *v = high;
    *s = high > 0.0f ? delta / high : 0.0f;
    float hue = 0.0f;
    if (delta > 0.0f) {
        // The hue is found in sixths by the largest channel. When red is largest it can be
        // negative. For r=1, g=0, b=0.5 it gives -0.5, which becomes -0.0833 after dividing by 6
        // and wraps by subtracting floor(-0.0833) = -1 to 0.9167.
        if (high == r) hue = (g - b) / delta;
        else if (high == g) hue = 2.0f + (b - r) / delta;
        else hue = 4.0f + (r - g) / delta;
    }
    hue /= 6.0f;
    *h = hue - floorf(hue);
}

// Hue in turns; each channel is v * (1 + s * (k - 1)), k = the hue's ramp for the channel.
void HsvToRgb(float h, float s, float v, float *rgb) {
    // Red, green and blue read the same ramp shifted by 0, 2/3 and 1/3 of a turn.
    static const float shift[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    for (int i = 0; i < 3; i++) {
        float f = h + shift[i];
        f -= floorf(f);
        // At h = 0, red has f = 0, so |−3| − 1 = 2 is capped to k = 1 (full). Green has f = 2/3,
        // so 6 * 2/3 − 3 − 1 < 0 gives k = 0, and green becomes v(1 − s).
        float k = std::min(1.0f, std::max(0.0f, fabsf(f * 6.0f - 3.0f) - 1.0f));
        rgb[i] = v * (1.0f + s * (k - 1.0f));
    }
}

// Applies one single kind to one packed pixel, keeping its alpha. Blur and downscale are not in
// the switch and pass through unchanged here. RunFilterInMemory handles them with BlurAxis and
// Halve.
uint32_t SinglePixel(const KindContext &k, uint32_t pixel) {
    const Rgba in = Unpack(pixel);
    const int *p = k.p;
    float out[3] = {in.c[0], in.c[1], in.c[2]};
    switch (k.kind) {
    case kFilterMono: {
        const float l = Luminance(in);
        // Tints the grey level by p[0..2] / 255. With p = {255, 128, 0}, grey 0.5 becomes (0.5,
        // 0.25, 0).
        for (int i = 0; i < 3; i++) out[i] = l * ((float)p[i] / 255.0f);
        break;
    }
    case kFilterBrightClip: {
        // With p[0] = 0 and p[1] = 128, a luminance of 0.4 gives d ≈ −0.102, so the pixel takes
        // the fill colour. p[0] = 1 flips the sign, and then pixels above the threshold are
        // filled. The test !(d >= 0) also fills on NaN.
        const float d = (Luminance(in) - (float)p[1] / 255.0f) * (p[0] ? -1.0f : 1.0f);
        if (!(d >= 0.0f)) {
            const float fill[3] = {(float)((p[2] >> 16) & 0xFF) / 255.0f, (float)((p[2] >> 8) & 0xFF) / 255.0f,
                                   (float)(p[2] & 0xFF) / 255.0f};
            memcpy(out, fill, sizeof out);
        }
        break;
    }
    case kFilterHsb: {
        float h, s, v;
        RgbToHsv(in, &h, &s, &v);
        // p[0] is degrees. p[1] and p[2] are percentages, so 200 doubles saturation, capped at 1.
        h += (float)p[0] / 360.0f;
        h -= floorf(h);
        s = std::min(1.0f, s * ((float)p[1] / 100.0f));
        v = std::min(1.0f, v * ((float)p[2] / 100.0f));
        HsvToRgb(h, s, v, out);
        break;
    }
    case kFilterInvert:
        for (int i = 0; i < 3; i++) out[i] = 1.0f - in.c[i];
        break;
    case kFilterLevels: {
        // Maps input black p[0] to white p[1] onto 0-1, raises it to 100 / p[2], then spreads it
        // from p[3] to p[4]. With p = {0, 255, 200, 0, 255}, a channel of 0.25 becomes 0.25^0.5 =
        // 0.5. ClampFilterParams keeps p[1] > p[0] and p[2] ≥ 10, so neither divisor is zero.
        const float black = (float)p[0] / 255.0f, scale = 255.0f / (float)(p[1] - p[0]);
        const float gamma = 100.0f / (float)p[2], outBlack = (float)p[3] / 255.0f;
        const float outRange = (float)(p[4] - p[3]) / 255.0f;
        for (int i = 0; i < 3; i++) {
            float t = std::min(1.0f, std::max(0.0f, (in.c[i] - black) * scale));
            // The t > 0 test keeps powf away from 0 and gives exact black there.
            out[i] = (t > 0.0f ? powf(t, gamma) : 0.0f) * outRange + outBlack;
        }
        break;
    }
    case kFilterTwoColor: {
        // A luminance at or above p[0] / 255 takes colour p[2]. A luminance below it takes p[1].
        const int rgb = Luminance(in) - (float)p[0] / 255.0f >= 0.0f ? p[2] : p[1];
        out[0] = (float)((rgb >> 16) & 0xFF) / 255.0f;
        out[1] = (float)((rgb >> 8) & 0xFF) / 255.0f;
        out[2] = (float)(rgb & 0xFF) / 255.0f;
        break;
    }
    case kFilterGradientMap: {
        const int count = (int)k.gradient->size();
        // Picks the nearest gradient entry by luminance. With 256 entries, 0.5 gives floor(0.5 *
        // 255 + 0.5) = 128.
        int index = (int)floorf(Luminance(in) * (float)(count - 1) + 0.5f);
        const Rgba g = Unpack((*k.gradient)[Clamp(index, 0, count - 1)]);
        memcpy(out, g.c, sizeof out);
        break;
    }
    // p[0] = 0 multiplies by alpha. Otherwise the pixel is divided by alpha, capped at 1. For
    // example, a channel of 0.3 with alpha 0.5 gives 0.6. Alpha 0 gives black.
    case kFilterPremultiplied:
        if (p[0] == 0) {
            for (int i = 0; i < 3; i++) out[i] = in.c[i] * in.c[3];
        } else {
            // The floor on the divisor keeps 1 / alpha finite.
            const float inverse = 1.0f / std::max(in.c[3], 0.00001f);
            for (int i = 0; i < 3; i++) out[i] = in.c[3] > 0.0f ? std::min(1.0f, in.c[i] * inverse) : 0.0f;
        }
        break;
    }
    // The input alpha is kept for every single kind.
    return Pack(out[0], out[1], out[2], in.c[3]);
}

// s is the base and b is the blend layer. Overlay and HardLight share one formula but are chosen
// by s and by b respectively. A kind not listed returns s, which changes nothing.
float BlendChannel(int kind, float s, float b) {
    switch (kind) {
    case kBlendFilterNormal: return b;
    case kBlendFilterAdd: return std::min(1.0f, s + b);
    case kBlendFilterSubtract: return std::max(0.0f, s - b);
    case kBlendFilterMultiply: return s * b;
    case kBlendFilterScreen: return s + b - s * b;
    case kBlendFilterOverlay: return s - 0.5f >= 0.0f ? 1.0f - 2.0f * ((1.0f - s) * (1.0f - b)) : 2.0f * (s * b);
    case kBlendFilterHardLight: return b - 0.5f >= 0.0f ? 1.0f - 2.0f * ((1.0f - s) * (1.0f - b)) : 2.0f * (s * b);
    case kBlendFilterDifference: return fabsf(s - b);
    case kBlendFilterDarken: return std::min(s, b);
    case kBlendFilterLighten: return std::max(s, b);
    // When b = 1 the divisor is held at 0.00001, so any s > 0 reaches the cap of 1.
    case kBlendFilterDodge: return std::min(1.0f, s * (1.0f / std::max(1.0f - b, 0.00001f)));
    case kBlendFilterBurn: return 1.0f - std::min(1.0f, (1.0f - s) * (1.0f / std::max(b, 0.00001f)));
    case kBlendFilterSoftLight: {
        // At or below 0.5 the blend darkens. Above it, the base is lifted toward d, which is a
        // cubic for dark bases and the square root otherwise.
        if (b <= 0.5f) return s - (1.0f - 2.0f * b) * s * (1.0f - s);
        const float d = s <= 0.25f ? ((16.0f * s - 12.0f) * s + 4.0f) * s : sqrtf(s);
        return s + (2.0f * b - 1.0f) * (d - s);
    }
    case kBlendFilterExclusion: return s + b - 2.0f * (s * b);
    case kBlendFilterLinearLight: return std::min(1.0f, std::max(0.0f, s + 2.0f * b - 1.0f));
    case kBlendFilterPinLight: return b - 0.5f >= 0.0f ? std::max(s, 2.0f * b - 1.0f) : std::min(s, 2.0f * b);
    }
    return s;
}

// RgbaMix moves each output channel i toward the channel chosen by p[i], where 0-3 are the base's
// r, g, b, a and 4-7 are the blend's, by ratio. With p = {6, 1, 2, 3} and ratio 1, red takes the
// blend's blue. Only this kind can change alpha.
uint32_t BlendPixel(const KindContext &k, uint32_t basePixel, uint32_t blendPixel) {
    const Rgba s = Unpack(basePixel), b = Unpack(blendPixel);
    if (k.kind == kBlendFilterRgbaMix) {
        float out[4];
        for (int i = 0; i < 4; i++) {
            const int from = k.p[i];
            const float mixed = from < 4 ? s.c[from] : b.c[from - 4];
            out[i] = s.c[i] + k.ratio * (mixed - s.c[i]);
        }
        return Pack(out[0], out[1], out[2], out[3]);
    }
    // The strength is the blend's alpha times the ratio. With ratio 255 and blend alpha 0.5, each
    // channel goes halfway to BlendChannel's result. The base alpha is kept.
    const float f = b.c[3] * k.ratio;
    float out[3];
    for (int i = 0; i < 3; i++) out[i] = s.c[i] + f * (BlendChannel(k.kind, s.c[i], b.c[i]) - s.c[i]);
    return Pack(out[0], out[1], out[2], s.c[3]);
}

// One axis of the separable blur. alongX non-zero runs horizontally. The output has the input's
// size.
void BlurAxis(const FilterPixels &in, int radius, int alongX, FilterPixels *out) {
    float weights[2 * kMaxBlurRadius + 1];
    BlurWeights(radius, weights);
    out->width = in.width, out->height = in.height;
    out->pixels.assign(in.pixels.size(), 0);
    for (int y = 0; y < in.height; y++)
        for (int x = 0; x < in.width; x++) {
            float sum[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; i++) {
                // Reads beyond the rectangle take its edge pixel.
                int sx = alongX ? Clamp(x + i, 0, in.width - 1) : x, sy = alongX ? y : Clamp(y + i, 0, in.height - 1);
                // With the clamp, at x = 0 the tap i = −3 reads column 0 again.
                const Rgba p = Unpack(in.pixels[(size_t)sy * in.width + sx]);
                for (int c = 0; c < 4; c++) sum[c] += p.c[c] * weights[i + radius];
            }
            // Pack rounds each pass to bytes, as the device stores the intermediate surface.
            out->pixels[(size_t)y * in.width + x] = Pack(sum[0], sum[1], sum[2], sum[3]);
        }
}

// A 2x2 box average. An odd size drops its last row or column. For example, width 5 gives 2 output
// pixels covering columns 0-3.
void Halve(const FilterPixels &in, FilterPixels *out) {
    out->width = in.width / 2, out->height = in.height / 2;
    out->pixels.assign((size_t)out->width * out->height, 0);
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++) {
                    const Rgba p = Unpack(in.pixels[(size_t)(2 * y + dy) * in.width + 2 * x + dx]);
                    for (int c = 0; c < 4; c++) sum[c] += p.c[c];
                }
            out->pixels[(size_t)y * out->width + x] = Pack(sum[0] * 0.25f, sum[1] * 0.25f, sum[2] * 0.25f, sum[3] * 0.25f);
        }
}

// 8 gives 3 halvings, 4 gives 2, and anything else gives 1. ClampFilterParams has already rounded
// the factor to 2, 4 or 8.
int DownScaleSteps(int factor) { return factor == 8 ? 3 : factor == 4 ? 2 : 1; }

} // namespace

// kind must be within the chosen table, since no bound is checked.
FilterKindInfo FilterKindFacts(int blend, int kind) { return blend ? kBlendKinds[kind] : kSingleKinds[kind]; }

// Copies kFilterParamCount values, using all zeros when params is null, then holds each kind's
// values to its range. Invert, GradientMap and every blend kind but RgbaMix are copied as they
// are.
void ClampFilterParams(int blend, int kind, const int *params, int *p) {
    static const int zeros[kFilterParamCount] = {};
    if (!params) params = zeros;
    for (int i = 0; i < kFilterParamCount; i++) p[i] = params[i];
    if (blend) {
        if (kind == kBlendFilterRgbaMix)
            for (int i = 0; i < 4; i++) p[i] = Clamp(p[i], 0, 7);
        return;
    }
    switch (kind) {
    case kFilterMono:
        for (int i = 0; i < 3; i++) p[i] = Clamp(p[i], 0, 255);
        break;
    case kFilterGaussianBlur: p[0] = Clamp(p[0], 0, kMaxBlurRadius); break;
    // Rounds down to 2, 4 or 8. For example, 5 gives 4, 100 gives 8, and 0 or a negative gives 2.
    case kFilterDownScale: p[0] = p[0] >= 8 ? 8 : p[0] >= 4 ? 4 : 2; break;
    case kFilterBrightClip:
        p[0] = p[0] ? 1 : 0;
        p[1] = Clamp(p[1], 0, 255);
        p[2] &= 0xFFFFFF;
        break;
    case kFilterHsb:
        // C++ % keeps the sign, hence the added 360. For example, −30 gives 330 and 725 gives 5.
        p[0] = ((p[0] % 360) + 360) % 360;
        // Percentages of up to 1000, which is ten times.
        p[1] = Clamp(p[1], 0, 1000);
        p[2] = Clamp(p[2], 0, 1000);
        break;
    case kFilterLevels:
        p[0] = Clamp(p[0], 0, 254);
        // White is at least black + 1, so 255 / (p[1] − p[0]) never divides by zero. For example,
        // p = {200, 100} becomes {200, 201}.
        p[1] = Clamp(p[1], p[0] + 1, 255);
        // Gives an exponent 100 / p[2] between 10 and 0.1.
        p[2] = Clamp(p[2], 10, 1000);
        p[3] = Clamp(p[3], 0, 255);
        p[4] = Clamp(p[4], 0, 255);
        break;
    case kFilterTwoColor:
        p[0] = Clamp(p[0], 0, 255);
        p[1] &= 0xFFFFFF;
        p[2] &= 0xFFFFFF;
        break;
    case kFilterPremultiplied: p[0] = p[0] ? 1 : 0; break;
    }
}

// p must already be clamped. A blur takes two passes, horizontal then vertical. A downscale takes
// one halving per pass.
int FilterPassCount(int blend, int kind, const int *p) {
    if (blend) return 1;
    if (kind == kFilterGaussianBlur) return 2;
    if (kind == kFilterDownScale) return DownScaleSteps(p[0]);
    return 1;
}

// Integer division matches the chained halvings. For example, 100 / 8 = 12, and halving gives 100
// → 50 → 25 → 12.
void FilterOutputSize(int blend, int kind, const int *p, int width, int height, int *outWidth, int *outHeight) {
    *outWidth = width, *outHeight = height;
    if (!blend && kind == kFilterDownScale) *outWidth = width / p[0], *outHeight = height / p[0];
}

// Describes pass `index` of a kind, with width x height as that pass's input size. du and dv are
// one texel of the input texture in texture coordinates.
FilterPass MakeFilterPass(int blend, int kind, const int *p, int ratio, int index, int width, int height,
                          int textureX, int textureY, int textureWidth, int textureHeight) {
    FilterPass pass = {};
    pass.shader = FilterKindFacts(blend, kind).name;
    pass.outWidth = width, pass.outHeight = height;
    const float du = 1.0f / (float)textureWidth, dv = 1.0f / (float)textureHeight;
    if (blend) {
        pass.blendInput = 1;
        // c0.x carries the ratio as 0-1 for every blend kind.
        SetConstant(&pass, 0, (float)ratio / 255.0f, 0, 0, 0);
        if (kind == kBlendFilterRgbaMix)
            for (int row = 0; row < 4; row++) {
                // Row `row` of the base's (constants 1-4) or the blend's (5-8) picker.
                float base[4] = {0, 0, 0, 0}, other[4] = {0, 0, 0, 0};
                (p[row] < 4 ? base : other)[p[row] & 3] = 1.0f;
                SetConstant(&pass, 1 + row, base[0], base[1], base[2], base[3]);
                SetConstant(&pass, 5 + row, other[0], other[1], other[2], other[3]);
            }
        return pass;
    }
    switch (kind) {
    case kFilterMono: SetConstant(&pass, 0, (float)p[0] / 255.0f, (float)p[1] / 255.0f, (float)p[2] / 255.0f, 0); break;
    case kFilterGaussianBlur: {
        // This gives 1 for the horizontal first pass and 2 for the vertical second pass.
        pass.blurAxis = index + 1;
        float weights[2 * kMaxBlurRadius + 1];
        BlurWeights(p[0], weights);
        // Taps at offsets −7..7. Those beyond the radius get weight 0, and only the pass's own
        // axis gets a non-zero offset. For radius 2, register 5 has offset −2 and takes
        // weights[0].
        for (int i = 0; i < 15; i++) {
            const int offset = i - kMaxBlurRadius;
            const float w = offset >= -p[0] && offset <= p[0] ? weights[offset + p[0]] : 0.0f;
            SetConstant(&pass, i, index == 0 ? (float)offset * du : 0.0f, index == 1 ? (float)offset * dv : 0.0f, w, 0);
        }
        // The centres of the rectangle's first and last texels.
        SetConstant(&pass, 15, ((float)textureX + 0.5f) * du, ((float)textureY + 0.5f) * dv, 0, 0);
        // For example, with textureX 0, width 4 and a 16-texel texture, the bounds are 0.5 / 16
        // and 3.5 / 16.
        SetConstant(&pass, 16, ((float)(textureX + width) - 0.5f) * du, ((float)(textureY + height) - 0.5f) * dv, 0, 0);
        break;
    }
    case kFilterDownScale:
        // Each pass halves the size. The four offsets at ±half a texel reach the four input texels
        // around each output pixel's centre.
        pass.downScale = 1;
        pass.outWidth = width / 2, pass.outHeight = height / 2;
        SetConstant(&pass, 0, -0.5f * du, -0.5f * dv, 0, 0);
        SetConstant(&pass, 1, 0.5f * du, -0.5f * dv, 0, 0);
        SetConstant(&pass, 2, -0.5f * du, 0.5f * dv, 0, 0);
        SetConstant(&pass, 3, 0.5f * du, 0.5f * dv, 0, 0);
        break;
    case kFilterBrightClip:
        // c0 holds the threshold and the sign that SinglePixel's BrightClip applies. c1 holds the
        // fill colour.
        SetConstant(&pass, 0, (float)p[1] / 255.0f, p[0] ? -1.0f : 1.0f, 0, 0);
        SetColourConstant(&pass, 1, p[2]);
        break;
    case kFilterHsb: SetConstant(&pass, 0, (float)p[0] / 360.0f, (float)p[1] / 100.0f, (float)p[2] / 100.0f, 0); break;
    case kFilterLevels: {
        // These are the same black and scale as the memory path, repeated per channel.
        const float black = (float)p[0] / 255.0f, scale = 255.0f / (float)(p[1] - p[0]);
        SetConstant(&pass, 0, black, black, black, 0);
        SetConstant(&pass, 1, scale, scale, scale, 0);
        SetConstant(&pass, 2, 100.0f / (float)p[2], 0, 0, 0);
        const float outBlack = (float)p[3] / 255.0f, outRange = (float)(p[4] - p[3]) / 255.0f;
        SetConstant(&pass, 3, outBlack, outBlack, outBlack, 0);
        SetConstant(&pass, 4, outRange, outRange, outRange, 0);
        break;
    }
    case kFilterTwoColor:
        SetConstant(&pass, 0, (float)p[0] / 255.0f, 0, 0, 0);
        SetColourConstant(&pass, 1, p[1]);
        SetColourConstant(&pass, 2, p[2]);
        break;
    case kFilterGradientMap: pass.gradient = 1; break; // constants come with the gradient's texture
    // The straight-alpha shader replaces the table's name when p[0] is 1.
    case kFilterPremultiplied: pass.shader = p[0] ? "StraightAlpha.pso" : "PremulAlpha.pso"; break;
    }
    return pass;
}

// Does in memory what the passes do on the device. ratio is 0-255. When blend is set, blendPixels
// must have as many pixels as source.
void RunFilterInMemory(int blend, int kind, const int *p, int ratio, const FilterPixels &source,
                       const FilterPixels *blendPixels, const std::vector<uint32_t> &gradient, FilterPixels *out) {
    const KindContext k = {kind, p, (float)ratio / 255.0f, &gradient};
    if (!blend && kind == kFilterGaussianBlur) {
        FilterPixels across;
        // Horizontal then vertical, through a byte-rounded intermediate, like the two device
        // passes.
        BlurAxis(source, p[0], 1, &across);
        BlurAxis(across, p[0], 0, out);
        return;
    }
    if (!blend && kind == kFilterDownScale) {
        // step starts as a copy of source. Each halving swaps its pixels in from next.
        FilterPixels step = source, next;
        for (int i = DownScaleSteps(p[0]); i > 0; i--) {
            Halve(step, &next);
            step.width = next.width, step.height = next.height;
            step.pixels.swap(next.pixels);
        }
        *out = step;
        return;
    }
    out->width = source.width, out->height = source.height;
    out->pixels.resize(source.pixels.size());
    if (!blend && kind == kFilterLevels) {
        // Each channel on its own: the 256 answers worked out once.
        uint32_t table[256];
        // Levels treats every channel alike. The answer for a pixel with only red set to v serves
        // all three channels, and the table keeps the input alpha.
        for (uint32_t v = 0; v < 256; v++) table[v] = SinglePixel(k, v << 16) >> 16 & 0xFF;
        for (size_t i = 0; i < source.pixels.size(); i++) {
            const uint32_t p = source.pixels[i];
            out->pixels[i] = (p & 0xFF000000u) | table[p >> 16 & 0xFF] << 16 | table[p >> 8 & 0xFF] << 8 | table[p & 0xFF];
        }
        return;
    }
    // Every other kind goes pixel by pixel.
    for (size_t i = 0; i < source.pixels.size(); i++)
        out->pixels[i] = blend ? BlendPixel(k, source.pixels[i], blendPixels->pixels[i]) : SinglePixel(k, source.pixels[i]);
}

} // namespace quill

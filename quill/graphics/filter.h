// Image filters: a rectangle of one graph processed into another graph (or
// into itself), as a pixel-shader pass on devices with programmable shaders
// and in memory otherwise; both give the same pixels.
#ifndef QUILL_GRAPHICS_FILTER_H
#define QUILL_GRAPHICS_FILTER_H

#include <stdint.h>

#include <vector>

namespace quill {

// Kinds of the one-graph filters.
enum FilterKind {
    kFilterMono = 0,         // luminance times a tint: p0-p2 tint red, green, blue
    kFilterGaussianBlur = 1, // p0 radius in pixels
    kFilterDownScale = 2,    // p0 factor 2, 4 or 8
    kFilterBrightClip = 3,   // p0 1 = fill above the threshold, 0 = below; p1 threshold; p2 fill 0xRRGGBB
    kFilterHsb = 4,          // p0 hue turn in degrees, p1 saturation and p2 brightness in percent
    kFilterInvert = 5,
    kFilterLevels = 6,       // p0/p1 input black/white, p2 gamma x 100, p3/p4 output black/white
    kFilterTwoColor = 7,     // p0 threshold, p1 colour below, p2 colour from it up (0xRRGGBB)
    kFilterGradientMap = 8,  // p0 gradient graph (its top row)
    kFilterPremultiplied = 9, // p0 0: straight to premultiplied alpha, 1: back
    kFilterKindCount = 10,
};

// Kinds of the two-graph (blend) filters.
enum BlendFilterKind {
    kBlendFilterNormal = 0, kBlendFilterAdd, kBlendFilterSubtract, kBlendFilterMultiply, kBlendFilterScreen,
    kBlendFilterOverlay, kBlendFilterDifference, kBlendFilterDarken, kBlendFilterLighten, kBlendFilterDodge,
    kBlendFilterBurn, kBlendFilterSoftLight, kBlendFilterHardLight, kBlendFilterExclusion,
    kBlendFilterLinearLight, kBlendFilterPinLight,
    kBlendFilterRgbaMix = 16, // p0-p3: source of red, green, blue, alpha (0-3 base R G B A, 4-7 blend R G B A)
    kBlendFilterKindCount = 17,
};

const int kFilterParamCount = 6;

// 1 when the start-up self-test found filtering a graph onto itself exact.
extern int filterInPlaceOk;

// ApplyImageFilter: the kind's rectangle (left, top, right, bottom) of the
// source graph into the destination graph at (destX, destY); blend filters
// read the blend graph at (blendX, blendY). 0, also when nothing is left after
// clipping; -1 on a bad argument or a failed pass.
int ApplyImageFilter(int blend, int sourceGraph, int blendGraph, int destGraph, int blendRatio, int kind, int left,
                     int top, int right, int bottom, int blendX, int blendY, int destX, int destY,
                     const int *params);
// The whole graph filtered onto itself.
int ApplyImageFilterInPlace(int graph, int kind, const int *params);
// The self-test of graphics start-up (devices with programmable shaders).
void TestImageFilter();
// Forgets the filter shaders and work graphs (their handles go with graphics).
void ResetImageFilterState();

// ---- Kinds: the pixel rules (no device calls) ----

// Pixels are 0xAARRGGBB.
struct FilterPixels {
    int width, height;
    std::vector<uint32_t> pixels;
};

// What one pass needs: its shader, its constants and its output size.
struct FilterPass {
    const char *shader;
    float constants[17][4];
    int constantCount;
    int outWidth, outHeight;
    int downScale;  // the pass halves its input
    int blurAxis;   // 0 none, 1 along x, 2 along y
    int gradient;   // the second sampler reads the gradient graph
    int blendInput; // the second sampler reads the blend graph
};

struct FilterKindInfo {
    const char *name;
    int workGraph; // always through a work graph
};

// The kind's fixed facts; blend selects the blend table.
FilterKindInfo FilterKindFacts(int blend, int kind);
// Parameters brought into their ranges.
void ClampFilterParams(int blend, int kind, const int *params, int *clamped);
// The number of passes (with programmable shaders; a processor run needs one).
int FilterPassCount(int blend, int kind, const int *clamped);
// Output size of the whole filter for an input of width x height.
void FilterOutputSize(int blend, int kind, const int *clamped, int width, int height, int *outWidth, int *outHeight);
// Pass `index` for an input of width x height held in a texture of
// textureWidth x textureHeight at (textureX, textureY); ratio 0-255.
FilterPass MakeFilterPass(int blend, int kind, const int *clamped, int ratio, int index, int width, int height,
                          int textureX, int textureY, int textureWidth, int textureHeight);
// The whole filter in memory: source (and blend, same size) into out.
// gradient: the gradient graph's top row for the gradient map.
void RunFilterInMemory(int blend, int kind, const int *clamped, int ratio, const FilterPixels &source,
                       const FilterPixels *blendPixels, const std::vector<uint32_t> &gradient, FilterPixels *out);

// ---- For tests ----

struct FilterTestHooks {
    int noShaders;         // filters take the processor path
    int readBackDelta[3];  // added to the self-test's read-back red, green, blue
    int failShaderFile;    // the shaders cannot be made from the archive
};
extern FilterTestHooks gFilterTestHooks;

struct FilterStats {
    long shaderRuns, processorRuns; // filters run each way
    long workGraphRuns;             // runs through a work graph
};
extern FilterStats gFilterStats;

} // namespace quill

#endif

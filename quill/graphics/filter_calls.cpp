// The public image-filter calls: one per filter family, each a front for
// ApplyImageFilter with the family's kind and parameters.
#include "frame/log.h"
#include "graphics/filter.h"
#include "quill.h"

using namespace quill;

namespace {

// Builds a one-graph call. The blend graph is -1, the ratio is 255 and the blend position is (0,
// 0). Unused parameters and the sixth slot are 0, and ApplyImageFilter brings them into range.
int Single(int kind, int source, int dest, int left, int top, int right, int bottom, int destX, int destY,
           int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0) {
    const int params[kFilterParamCount] = {p0, p1, p2, p3, p4, 0};
    return ApplyImageFilter(0, source, -1, dest, 255, kind, left, top, right, bottom, 0, 0, destX, destY, params);
}

} // namespace

// Passes no parameters, so every slot is 0.
int FilterInvert(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY) {
    return Single(kFilterInvert, sourceGraph, destGraph, left, top, right, bottom, destX, destY);
}

// The tint goes to p0-p2 in the order red, green, blue.
int FilterMonochrome(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                     int tintRed, int tintGreen, int tintBlue) {
    return Single(kFilterMono, sourceGraph, destGraph, left, top, right, bottom, destX, destY, tintRed, tintGreen,
                  tintBlue);
}

int FilterGaussianBlur(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                       int radius) {
    return Single(kFilterGaussianBlur, sourceGraph, destGraph, left, top, right, bottom, destX, destY, radius);
}

// The factor goes to p0. After clamping, ApplyImageFilter also uses it for clipping and trims the
// rectangle to a multiple of it. For example, 30x30 with factor 4 becomes 28x28 and yields 7x7.
int FilterDownScale(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                    int factor) {
    return Single(kFilterDownScale, sourceGraph, destGraph, left, top, right, bottom, destX, destY, factor);
}

int FilterBrightClip(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                     int fillAbove, int threshold, unsigned int fillRgb) {
    // Only the low 24 bits of the colour are kept, so the value fits a non-negative int. For
    // example, 0xFF336699 passes as 0x336699.
    return Single(kFilterBrightClip, sourceGraph, destGraph, left, top, right, bottom, destX, destY, fillAbove,
                  threshold, (int)(fillRgb & 0xFFFFFF));
}

int FilterHsb(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
              int hueDegrees, int saturationPercent, int brightnessPercent) {
    return Single(kFilterHsb, sourceGraph, destGraph, left, top, right, bottom, destX, destY, hueDegrees,
                  saturationPercent, brightnessPercent);
}

int FilterLevels(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                 int inBlack, int inWhite, int gammaPercent, int outBlack, int outWhite) {
    // Uses all five parameter slots that Single takes.
    return Single(kFilterLevels, sourceGraph, destGraph, left, top, right, bottom, destX, destY, inBlack, inWhite,
                  gammaPercent, outBlack, outWhite);
}

int FilterTwoColor(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                   int threshold, unsigned int darkRgb, unsigned int lightRgb) {
    // Both colours are cut to 0xRRGGBB in the same way as the bright-clip fill.
    return Single(kFilterTwoColor, sourceGraph, destGraph, left, top, right, bottom, destX, destY, threshold,
                  (int)(darkRgb & 0xFFFFFF), (int)(lightRgb & 0xFFFFFF));
}

int FilterGradientMap(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                      int gradientGraph) {
    // The gradient graph's handle travels as p0. ApplyImageFilter rejects it after clamping if it
    // is not a valid graph.
    return Single(kFilterGradientMap, sourceGraph, destGraph, left, top, right, bottom, destX, destY, gradientGraph);
}

int FilterPremultipliedAlpha(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX,
                             int destY, int toStraight) {
    // toStraight goes to p0 as given: 0 converts straight alpha to premultiplied, and 1 converts
    // back.
    return Single(kFilterPremultiplied, sourceGraph, destGraph, left, top, right, bottom, destX, destY, toStraight);
}

int FilterBlend(int baseGraph, int blendGraph, int destGraph, int left, int top, int right, int bottom, int blendX,
                int blendY, int destX, int destY, int kind, int ratio) {
    // The channel mix has a call of its own.
    if (kind < 0 || kind >= kBlendFilterRgbaMix) return LogPrintf("フィルターの種類 %d は範囲外です", kind);
    return ApplyImageFilter(1, baseGraph, blendGraph, destGraph, ratio, kind, left, top, right, bottom, blendX, blendY,
                            destX, destY, nullptr);
}

int FilterRgbaMix(int baseGraph, int blendGraph, int destGraph, int left, int top, int right, int bottom, int blendX,
                  int blendY, int destX, int destY, int ratio, int redFrom, int greenFrom, int blueFrom,
                  int alphaFrom) {
    // Each channel source is 0-3 for the base graph's R G B A or 4-7 for the blend graph's. For
    // example, redFrom 6 takes red from the blend graph's blue.
    const int params[kFilterParamCount] = {redFrom, greenFrom, blueFrom, alphaFrom, 0, 0};
    return ApplyImageFilter(1, baseGraph, blendGraph, destGraph, ratio, kBlendFilterRgbaMix, left, top, right, bottom,
                            blendX, blendY, destX, destY, params);
}

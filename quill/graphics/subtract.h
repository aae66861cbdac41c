// Subtractive blending on devices without a reverse-subtract blend operation:
// the destination is inverted over the drawn rectangle, the drawing is added,
// and the rectangle is inverted again.
#ifndef QUILL_GRAPHICS_SUBTRACT_H
#define QUILL_GRAPHICS_SUBTRACT_H

#include "graphics/device.h"
#include "graphics/render_state.h"
#include "quill.h"

namespace quill {

// A filled box in the batch, clipped to the draw region. 0 or -1 without a device.
int HardwareFilledBox(int x1, int y1, int x2, int y2, unsigned colour);

// Runs draw() directly, or between the two inversions when subtraction must be emulated.
template <typename Draw> int WithSubtractEmulation(int x1, int y1, int x2, int y2, Draw draw) {
    // The software renderer subtracts by itself.
    if (gDraw.blendKind != kBlendSubtract || gGraphics.capability.nativeSubtract || !gGraphics.hardwareMode) return draw();
    int param = gDraw.blendParam, r = gDraw.brightR, g = gDraw.brightG, b = gDraw.brightB;
    unsigned white = MakeColorCode(255, 255, 255);
    SetBlendKind(kBlendSubtract, 255);
    SetBrightness(255, 255, 255);
    HardwareFilledBox(x1, y1, x2, y2, white);
    SetBlendKind(kBlendAddStep, param);
    SetBrightness(r, g, b);
    int result = draw();
    SetBlendKind(kBlendSubtract, 255);
    SetBrightness(255, 255, 255);
    HardwareFilledBox(x1, y1, x2, y2, white);
    SetBlendKind(kBlendSubtract, param);
    SetBrightness(r, g, b);
    return result;
}

} // namespace quill

#endif

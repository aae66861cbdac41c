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

// Runs draw() directly, or between the two inversions when blend kind 3 must be emulated.
template <typename Draw> int WithSubtractEmulation(int x1, int y1, int x2, int y2, Draw draw) {
    if (gDraw.blendKind != 3 || gGraphics.capability.nativeSubtract) return draw();
    int param = gDraw.blendParam, r = gDraw.brightR, g = gDraw.brightG, b = gDraw.brightB;
    unsigned white = MakeColorCode(255, 255, 255);
    SetBlendKind(3, 255);
    SetBrightness(255, 255, 255);
    HardwareFilledBox(x1, y1, x2, y2, white);
    SetBlendKind(5, param);
    SetBrightness(r, g, b);
    int result = draw();
    SetBlendKind(3, 255);
    SetBrightness(255, 255, 255);
    HardwareFilledBox(x1, y1, x2, y2, white);
    SetBlendKind(3, param);
    SetBrightness(r, g, b);
    return result;
}

} // namespace quill

#endif

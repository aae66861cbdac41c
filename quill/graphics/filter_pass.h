// One filter pass on the device: a quad drawn into a graph's surface with a
// filter shader bound, the device's state put back afterwards.
#ifndef QUILL_GRAPHICS_FILTER_PASS_H
#define QUILL_GRAPHICS_FILTER_PASS_H

#include <d3d9.h>

#include "graphics/filter.h"

namespace quill {

// A rectangle's corner in a texture, and the texture's size.
struct FilterInput {
    IDirect3DTexture9 *texture;
    int x, y;
    int textureWidth, textureHeight;
};

// Draws pass.outWidth x pass.outHeight pixels at (x, y) of `target` from
// inWidth x inHeight texels of `input` (sampler 0) and, when given, the same
// rectangle of `second` (sampler 1). A null shader copies the texels (no
// programmable shaders needed). 0 or -1 (logged).
int DrawFilterPass(IUnknown *shader, const FilterPass &pass, const FilterInput &input, int inWidth, int inHeight,
                   const FilterInput *second, IDirect3DSurface9 *target, int x, int y);

} // namespace quill

#endif

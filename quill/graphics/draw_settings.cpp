// The draw settings as a program sets and reads them: blend kind and its
// parameter, brightness, the draw region and the texture filter. Each is the
// setting the drawing calls already follow; these calls only check the
// program's values and hand them on.
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "quill.h"

namespace quill {

namespace {

bool GraphicsUp() { return gGraphics.started != 0; }

} // namespace

} // namespace quill

using namespace quill;

int SetDrawBlendKind(int kind, int parameter) {
    if (!GraphicsUp()) return -1;
    if (kind < 0 || kind >= kBlendKindCount) return LogPrintf("描画ブレンドモードの値が異常です : %d", kind);
    return SetBlendKind(kind, parameter);
}

int GetDrawBlendKind(int *kind, int *parameter) {
    if (kind) *kind = gDraw.blendKind;
    if (parameter) *parameter = gDraw.blendParam;
    return 0;
}

int SetDrawBrightness(int red, int green, int blue) {
    if (!GraphicsUp()) return -1;
    return SetBrightness(red, green, blue);
}

int GetDrawBrightness(int *red, int *green, int *blue) {
    int r, g, b;
    CurrentBrightness(&r, &g, &b);
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return 0;
}

int SetDrawArea(int x1, int y1, int x2, int y2) {
    if (!GraphicsUp()) return -1;
    return SetDrawRegion(x1, y1, x2, y2);
}

int ResetDrawArea() {
    if (!GraphicsUp()) return -1;
    int width, height;
    DrawTargetSize(&width, &height);
    return SetDrawRegion(0, 0, width, height);
}

int GetDrawArea(RECT *area) {
    if (!GraphicsUp() || !area) return -1;
    CurrentDrawRegion(area);
    return 0;
}

int SetDrawFilter(int mode) {
    if (!GraphicsUp()) return -1;
    if (mode < QUILL_FILTER_NEAREST || mode > QUILL_FILTER_ANISOTROPIC)
        return LogPrintf("テクスチャフィルタの値が異常です : %d", mode);
    // The samplers follow at the next draw; a change flushes what was batched.
    gDraw.filterMode = mode;
    return 0;
}

int GetDrawFilter() { return gDraw.filterMode; }

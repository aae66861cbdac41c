// The requested screen mode and its setters.
#include "graphics/graphics.h"

#include "frame/library_state.h"

namespace quill {

// Zero width, height and depth mean "not set"; ScreenWidth, ScreenHeight and ScreenDepth then give
// 640, 480 and 16.
ScreenSettings gScreen = {0, 0, 0, 0, 0, 0, 1, 1, 1.0, 1.0, 0};

int ScreenWidth() { return gScreen.width ? gScreen.width : 640; }

int ScreenHeight() { return gScreen.height ? gScreen.height : 480; }

int ScreenDepth() { return gScreen.depth ? gScreen.depth : 16; }

void WindowExtendRate(double *x, double *y) {
    *x = gScreen.extendRateX;
    *y = gScreen.extendRateY;
}

SIZE WindowClientSize() {
    // The client size is the screen size times the extend rates, truncated. For example, 640 * 1.5
    // gives 960.
    return {(LONG)(ScreenWidth() * gScreen.extendRateX), (LONG)(ScreenHeight() * gScreen.extendRateY)};
}

// Forces a 640x480 mode, overwriting any size already requested.
void SwitchOn320Emulation() {
    gScreen.emulate320 = 1;
    gScreen.width = 640;
    gScreen.height = 480;
}

} // namespace quill

using namespace quill;

// A 24-bit request is recorded so that start-up can refuse it with its message.
int SetScreenMode(int width, int height, int depth) {
    // Depth 24 passes this check; only non-positive sizes and depths other than 16, 24 or 32 are
    // refused.
    if (width <= 0 || height <= 0 || (depth != 16 && depth != 24 && depth != 32)) return -1;
    // Before the library is ready, the mode is only recorded. Afterwards it goes straight to
    // ApplyScreenMode, with -1 as the refresh rate.
    if (!LibraryReady()) {
        gScreen.width = width;
        gScreen.height = height;
        gScreen.depth = depth;
        return 0;
    }
    return ApplyScreenMode(width, height, depth, 0, -1);
}

int SetScreenRefreshRate(int hz) {
    if (hz < 0) return -1;
    if (!LibraryReady()) {
        gScreen.refreshRate = hz;
        return 0;
    }
    // Width, height and depth are passed as -1, so only the refresh rate is applied.
    return ApplyScreenMode(-1, -1, -1, 0, hz);
}

int SetBackgroundColor(int red, int green, int blue) {
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) return -1;
    // Packed as 0xRRGGBB; for example, (255, 128, 0) gives 0xFF8000.
    gScreen.backgroundColor = (unsigned)red << 16 | (unsigned)green << 8 | (unsigned)blue;
    return 0;
}

int SetVSyncWait(int on) {
    // Any nonzero value is stored as 1.
    gScreen.vsyncWait = on != 0;
    return 0;
}

int GetVSyncWait() { return gScreen.vsyncWait; }

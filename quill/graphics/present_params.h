// The present parameters of a new device, decided from the screen settings,
// the window mode and what the display offers.
#ifndef QUILL_GRAPHICS_PRESENT_PARAMS_H
#define QUILL_GRAPHICS_PRESENT_PARAMS_H

#include <d3d9.h>

namespace quill {

struct PresentRequest {
    HWND window;
    int windowMode;         // 1 window, 0 full screen
    int emulatedFullScreen; // full screen already switched by GDI (320 x 240 emulation)
    int width, height;
    int depth;              // 16 or 32; anything else is refused in exclusive full screen
    int refreshRate;
    int vsyncWait;
    D3DFORMAT desktopFormat;    // the adapter's current display format
    UINT r5g6b5ModeCount;       // GetAdapterModeCount(D3DFMT_R5G6B5)
};

struct PresentChoice {
    D3DPRESENT_PARAMETERS params;
    D3DDISPLAYMODEEX displayMode; // for the Ex device in exclusive full screen
    int useDisplayMode;           // 0: pass no display mode
    int depth;                    // the colour depth the device will have
    int exclusive;                // 1: Windowed = FALSE (composition is switched off)
};

// 0, or -1 after logging an unsupported depth.
int ChoosePresentParameters(const PresentRequest &request, PresentChoice *choice);

} // namespace quill

#endif

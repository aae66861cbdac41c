// Present parameters: one back buffer of the screen size in a copying swap
// chain, in the desktop's format in a window and by depth in full screen. The
// screen itself lives in a render target beside it (see MakeSubBackBuffer),
// copied into the back buffer at every present of the program's own.
#include "graphics/present_params.h"

#include <string.h>

#include "frame/log.h"
#include "graphics/surface_format.h"

namespace quill {

int ChoosePresentParameters(const PresentRequest &request, PresentChoice *choice) {
    memset(choice, 0, sizeof *choice);
    D3DPRESENT_PARAMETERS &p = choice->params;
    p.BackBufferWidth = (UINT)request.width;
    p.BackBufferHeight = (UINT)request.height;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.MultiSampleQuality = 0;
    // Nothing is drawn into the back buffer but the finished frames the
    // program flips. A copying swap chain keeps it through a present, so a
    // repaint in the middle of the next frame shows the last one again.
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Flags = 0;
    p.EnableAutoDepthStencil = FALSE;
    p.hDeviceWindow = request.window;
    p.PresentationInterval = request.vsyncWait ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    choice->depth = request.depth;

    if (request.windowMode) {
        // A window has the desktop's depth, whatever was asked for.
        p.Windowed = TRUE;
        p.BackBufferFormat = request.desktopFormat;
        int desktopDepth = ScreenFormatDepth(request.desktopFormat);
        if (desktopDepth) choice->depth = desktopDepth;
        return 0;
    }

    D3DFORMAT format;
    if (request.depth == 16)
        format = request.r5g6b5ModeCount ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    else if (request.depth == 32)
        format = D3DFMT_X8R8G8B8;
    else
        return LogWrite("非対応のバックバッファービット深度が指定されました\n");

    p.BackBufferFormat = format;
    if (request.emulatedFullScreen) {
        p.Windowed = TRUE;
        return 0;
    }
    p.Windowed = FALSE;
    p.FullScreen_RefreshRateInHz = (UINT)request.refreshRate;
    choice->exclusive = 1;
    choice->useDisplayMode = 1;
    D3DDISPLAYMODEEX &m = choice->displayMode;
    m.Size = 24;
    m.Width = (UINT)request.width;
    m.Height = (UINT)request.height;
    m.RefreshRate = (UINT)request.refreshRate;
    m.Format = format;
    m.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    return 0;
}

} // namespace quill

// Graphics start-up and shut-down: screen defaults, the device (or software
// mode with its screen image), and the handle kinds graphics owns.
#include "frame/library_state.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/filter.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "image/soft_blend.h"
#include "graphics/shader_archive.h"
#include "window/window.h"

namespace quill {

// Returns 0 at once when graphics is already up, so a second call changes nothing. Otherwise it
// fills the unset screen mode with 640 x 480 at 16 bits, then opens the device and the handle
// kinds in that order. A failure in the handle kinds is undone by hand, because started is still 0
// there.
int StartGraphics() {
    if (gGraphics.started) return 0;
    if (gScreen.width == 0) gScreen.width = 640;
    if (gScreen.height == 0) gScreen.height = 480;
    if (gScreen.depth == 0) gScreen.depth = 16;
    // Full screen at 320 x 240 turns emulation on before the device opens, so the device is made
    // for the 640 x 480 mode.
    if (!InWindowMode() && gScreen.width == 320 && gScreen.height == 240) SwitchOn320Emulation();
    if (OpenGraphicsDevice() == -1) {
        StopGraphics();
        return -1;
    }
    if (StartGraphicsHandleKinds() == -1) {
        EndGraphicsHandleKinds();
        CloseGraphicsDevice();
        return -1;
    }
    // Set before the vertex batches, so a batch failure below takes StopGraphics' full shut-down
    // path rather than its early return.
    gGraphics.started = 1;
    MakeSoftBlendTables();
    ResetDrawSettings();
    if (gGraphics.hardwareMode && SetupVertexBatches() == -1) {
        StopGraphics();
        return -1;
    }
    MakeScreenImageIfMissing();
    // The flag starts cleared and is tested again only with hardware drawing and programmable
    // shaders.
    filterInPlaceOk = 0;
    if (gGraphics.hardwareMode && gGraphics.programmableShaders) TestImageFilter();
    // Called last, so the text subsystem makes its fonts on a finished device.
    UpperHooks().graphicsStarted();
    return 0;
}

// Does nothing in hardware mode or when an image exists. The pixel format follows the depth: 16
// gives RGB565, any other depth XRGB8888. A failed allocation aborts.
void MakeScreenImageIfMissing() {
    if (gGraphics.hardwareMode || gGraphics.screenImage.base) return;
    if (MakeScreenSoftImage(&gGraphics.screenImage, ScreenWidth(), ScreenHeight(),
                            ScreenDepth() == 16 ? SOFT_RGB565 : SOFT_XRGB8888) == -1)
        AbortWithMessage("プライマリサーフェス用の MEMIMG の作成に失敗しました");
    FillWithBackground(&gGraphics.screenImage, nullptr);
}

int StopGraphics() {
    // Called even when graphics never started, so fonts go before the device in every case.
    UpperHooks().graphicsStopping();
    if (!gGraphics.started) {
        // A start that failed half-way may have left the device layer open.
        if (gGraphics.d3d9Module) CloseGraphicsDevice();
        return 0;
    }
    FlushBatch();
    EndSceneIfOpen();
    ResetDrawTargetState();
    // Movies end before the graph handles are deleted, because they show their frames through
    // graphs.
    UpperHooks().endMovies();
    DeleteAllGraphicsHandles();
    ResetImageFilterState();
    ReleaseStagingTextures();
    CloseGraphicsDevice();
    CloseShaderArchive();
    ReleaseVertexBatches();
    ReleaseSoftImage(&gGraphics.screenImage);
    FreeRecycledPixels();
    EndGraphicsHandleKinds();
    // Both flags are cleared last, so the next StartGraphics runs in full.
    gGraphics.releasedForDeactivation = 0;
    gGraphics.started = 0;
    return 0;
}

} // namespace quill

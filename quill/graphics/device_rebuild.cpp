// Closing and opening the device again in the same screen mode: after a lost
// device, around a full-screen deactivation, and when the desktop changes.
// Everything the program made (buffers, shaders, graphs, the draw target and
// region, the draw states) comes back as it was.
#include "file/file_layer.h"
#include "frame/deferred.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "window/system_report.h"

namespace quill {

namespace {

GraphicsRestoreRoutine gRestoreRoutine = nullptr;

// Calls still waiting for the main thread may touch the device; let them run
// before it goes away.
void DrainMainThreadRequests() {
    while (LoadRequestsQueued()) {
        ProcessMainThreadRequests();
        Sleep(ProcessorCount() > 1 ? 0 : 2);
    }
}

// Puts the device's objects back after the device was opened again. -1 when
// something could not be made again or its contents put back.
int RestoreDeviceContents() {
    int result = 0;
    int target = CurrentDrawTarget();
    int region[4] = {gTarget.rawRegion[0], gTarget.rawRegion[1], gTarget.rawRegion[2], gTarget.rawRegion[3]};
    int regionSet = gTarget.regionSet;
    if (gGraphics.hardwareMode) {
        if (RecreateDeviceResources() == -1) result = -1;
        UpperHooks().restoreMovieSurfaces();
        // The batches, and the state cache with them, exist once a device has drawn in hardware mode.
        if (gBatch.buffers[0]) {
            SelectDrawTarget(target);
            ResendCachedStates();
        } else {
            // Only the software renderer has drawn so far: the device starts from the initial states.
            SetupVertexBatches();
            SelectDrawTarget(target);
        }
    } else {
        MakeScreenImageIfMissing();
        SelectDrawTarget(target);
    }
    for (int i = 0; i < 2; i++) {
        ClearScreen(nullptr);
        PresentScreen();
    }
    // Pictures come back from where they were loaded, whatever table the program installed since.
    FileAccessTable programTable = CurrentFileAccessTable();
    SetFileAccessTable(nullptr);
    // The pictures are loaded in the call, so that they are back before drawing goes on.
    const int async = AsyncLoadSetting();
    SetAsyncLoadSetting(0);
    if (gRestoreRoutine && gRestoreRoutine() == -1) result = -1;
    SetAsyncLoadSetting(async);
    SetFileAccessTable(&programTable);
    UpperHooks().deviceRestored();
    if (gGraphics.hardwareMode) ReapplyDeviceState();
    if (regionSet) SetDrawRegion(region[0], region[1], region[2], region[3]);
    ReselectExtraDrawTargets();
    return result;
}

} // namespace

void ReleaseDeviceResources() {
    if (!gGraphics.device) return;
    CloseDrawTargetPixels(); // a lock or a read-back copy would hold a surface
    FlushBatch();
    EndSceneIfOpen();
    ForgetCachedTextures();
    UpperHooks().releaseMovieSurfaces();
    ReleaseGraphDeviceObjects();
    ReleaseStagingTextures();
    ReleaseHandleDeviceObjects();
}

int RebuildGraphicsDevice() {
    if (!gGraphics.started) return -1;
    DrainMainThreadRequests();
    CloseDrawTargetPixels();
    if (gGraphics.hardwareMode) ReleaseDeviceResources();
    EndSceneIfOpen();
    if (gGraphics.d3d9Module) CloseGraphicsDevice();
    gGraphics.releasedForDeactivation = 0;
    UpperHooks().deviceReopening();
    if (OpenGraphicsDevice() == -1) {
        // Not even the software screen could be had: drawing goes nowhere until the next rebuild.
        MakeScreenImageIfMissing();
        return -1;
    }
    // The rest is restored all the same; what did not come back has logged why.
    if (RestoreDeviceContents() == -1) return LogWrite("グラフィックスデバイスの復帰で元に戻せなかったものがあります\n");
    return 0;
}

int ReleaseGraphicsForDeactivation() {
    if (!gGraphics.started || !gGraphics.d3d9Module) return 0;
    CloseDrawTargetPixels();
    if (gGraphics.hardwareMode) ReleaseDeviceResources();
    EndSceneIfOpen();
    CloseGraphicsDevice();
    gGraphics.releasedForDeactivation = 1;
    return 0;
}

int RestoreGraphicsOnActivation() {
    if (!gGraphics.started) return 0;
    if (!gGraphics.releasedForDeactivation && !IsGraphicsDeviceLost()) return 0;
    EndSceneIfOpen();
    return RebuildGraphicsDevice();
}

int SetGraphicsRestoreRoutine(GraphicsRestoreRoutine routine) {
    gRestoreRoutine = routine ? routine : ReloadAllGraphs;
    return 0;
}

int HasGraphicsRestoreRoutine() { return gRestoreRoutine != nullptr; }

} // namespace quill

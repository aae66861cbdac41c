// Changing the screen mode: graphics are stopped and started again in the new
// mode, stepping back to the previous mode and then to 640 x 480 x 16 when the
// new one cannot be had.
#include "frame/library_state.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/display_mode.h"
#include "graphics/graphics.h"
#include "graphics/hooks.h"
#include "graphics/screen.h"
#include "window/window.h"

namespace quill {

namespace {

// The screen settings a restart is made with: CurrentMode reads them out of gScreen and StoreMode
// writes them back.
struct Mode {
    int width, height, depth, refresh, emulate320, emulate320Fallback;
};

Mode CurrentMode() {
    return {gScreen.width, gScreen.height, gScreen.depth, gScreen.refreshRate, gScreen.emulate320,
            gScreen.emulate320Fallback};
}

void StoreMode(const Mode &m) {
    gScreen.width = m.width;
    gScreen.height = m.height;
    gScreen.depth = m.depth;
    gScreen.refreshRate = m.refresh;
    gScreen.emulate320 = m.emulate320;
    gScreen.emulate320Fallback = m.emulate320Fallback;
}

// StoreMode has to come after StopGraphics and before StartGraphics, so the new mode is what the
// start reads; the result is StartGraphics' own, -1 when it fails.
int Restart(const Mode &m) {
    if (gGraphics.started) StopGraphics();
    StoreMode(m);
    return StartGraphics();
}

} // namespace

int PrepareFullScreen() {
    const bool is320 = ScreenWidth() == 320 && ScreenHeight() == 240;
    // Fails when the display has no such mode, unless the size is 320 x 240 and emulation is
    // allowed, in which case emulation is switched on.
    if (!HasDisplayMode(ScreenWidth(), ScreenHeight(), ScreenDepth()) && (!is320 || !gScreen.allow320Emulation))
        return -1;
    if (is320) SwitchOn320Emulation();
    return 0;
}

int ApplyScreenMode(int width, int height, int depth, int force, int refresh) {
    Mode now = {ScreenWidth(), ScreenHeight(), ScreenDepth(), gScreen.refreshRate, gScreen.emulate320,
                gScreen.emulate320Fallback};
    Mode want = now;
    if (InWindowMode()) {
        // Back in a window, 320 x 240 is a real 320 x 240 again.
        bool was320 = force == 1 && gScreen.emulate320 && now.width == 640 && now.height == 480;
        want.emulate320 = 0;
        want.width = width == -1 ? (was320 ? 320 : now.width) : width;
        want.height = height == -1 ? (was320 ? 240 : now.height) : height;
    } else {
        want.width = width == -1 ? now.width : width;
        want.height = height == -1 ? now.height : height;
        want.emulate320 = 0;
        // In full screen, 320 x 240 is run as 640 x 480 with emulation on: ApplyScreenMode(320,
        // 240, -1, 0, -1) wants 640 x 480 with emulate320 1.
        if (want.width == 320 && want.height == 240) {
            want.emulate320 = 1;
            want.width = 640;
            want.height = 480;
        } else if (width == -1 && height == -1) {
            want.emulate320 = now.emulate320;
        }
    }
    want.depth = depth == -1 ? now.depth : depth;
    want.refresh = refresh == -1 ? now.refresh : refresh;

    // Only size, depth and refresh are compared, so an equal mode restarts only when force is set.
    if (want.width == now.width && want.height == now.height && want.depth == now.depth &&
        want.refresh == now.refresh && force == 0)
        return 0;

    LogWrite("画面モード変更処理を開始します\n");
    LogIndentIn();
    // Both of these early returns give 0 and leave the mode as it was.
    if (!LibraryReady() && !LibraryStarting()) {
        LogIndentOut();
        return 0;
    }
    if (!InWindowMode() && !HasDisplayMode(want.width, want.height, want.depth)) {
        LogIndentOut();
        return 0;
    }

    // The default font's face, size and thickness outlive the new mode.
    const bool restarting = gGraphics.started;
    if (restarting) UpperHooks().modeChanging();

    // Taken before Restart overwrites gScreen, so that the mode can be stepped back to.
    Mode previous = CurrentMode();
    if (Restart(want) == -1) {
        bool recovered = false;
        // Each fallback is tried only when the one before it failed: emulated 320 x 240 with
        // emulate320Fallback set, then the previous mode, then 640 x 480 x 16, and after that the
        // program is aborted.
        if (want.width == 640 && want.height == 480 && want.emulate320) {
            Mode wide = want;
            wide.emulate320Fallback = 1;
            recovered = Restart(wide) == 0;
        }
        if (!recovered) recovered = Restart(previous) == 0;
        if (!recovered) recovered = Restart({640, 480, 16, 0, 0, 0}) == 0;
        if (!recovered) {
            LogIndentOut();
            AbortWithMessage("予期せぬ画面モード変更不能現象が起きました2");
        }
    }

    if (InWindowMode()) FitWindowToScreen();
    if (restarting) UpperHooks().modeChanged();
    LogIndentOut();
    LogWrite("画面モード変更処理は正常に終了しました\n");
    PumpPass();
    // The new device gets its render target, viewport and draw region again from the target that
    // was selected.
    SelectDrawTarget(CurrentDrawTarget());
    DetachExtraDrawTargets();
    return 0;
}

} // namespace quill

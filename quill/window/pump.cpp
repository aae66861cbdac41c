// The message pump: one bounded pass over the window messages per call, and
// the wait that holds the program while its window is in the background.
#include "window/window.h"

#include "frame/call_guard.h"
#include "frame/deferred.h"
#include "frame/library_state.h"
#include "quill.h"
#include "window/char_input.h"
#include "window/system_report.h"
#include "window/window_hooks.h"

namespace quill {

namespace {

// At most five messages are dispatched before the loop tests again whether to leave.
const int kMessagesPerPass = 5;

bool Inactive() { return !gWindow.active || gWindow.minimized; }

// Any message for the thread is taken first, then thread messages with a NULL window (the -1
// filter), then the main window's. The PM_NOREMOVE peek only decides whether the first removal
// runs.
bool NextMessage(MSG *msg) {
    if (PeekMessageA(msg, nullptr, 0, 0, PM_NOREMOVE)) return PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE);
    if (PeekMessageA(msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) return true;
    return PeekMessageA(msg, gWindow.window, 0, 0, PM_REMOVE);
}

// Streaming sound is refilled here only on single-processor machines; with
// more processors the sound thread does it.
void UpdateStreamingOnSingleProcessor() {
    if (gSystemFacts.processors == 1) Hooks().refillStreams();
}

void RepaintIfDeferred() {
    uint32_t now = (uint32_t)ReadMilliClock();
    // OnPaint sets the flag for partial paints; it is cleared only here, once more than 64 ms have
    // passed since it was stamped.
    if (gWindow.deferredRepaint && now - gWindow.deferredRepaintSince > 64) {
        Hooks().repaintScreen();
        gWindow.deferredRepaint = 0;
    }
}

} // namespace

// While the window is active or closing, or has activations pending, a pass drains messages until
// a peek finds none or a batch of five is reached. While the window is inactive, the pass keeps
// looping with short sleeps until activation, quit, or a call from another thread. pumpBusy makes
// any pass started while UpdateImeState runs return 0 at once.
int PumpPass() {
    if (gWindow.pumpBusy) return 0;
    gWindow.inPump = 1;
    if (gWindow.window) {
        int count = 0;
        bool served = false, first = true;
        for (;;) {
            if ((gWindow.closing || gWindow.pendingCount > 0 || !Inactive()) && (served || gWindow.quit)) break;
            if (first && Inactive()) gWindow.inactiveSince = (uint32_t)ReadMilliClock();
            first = false;
            served = true;
            if (Inactive()) {
                Sleep(1);
                RepaintIfDeferred();
            }
            MSG msg;
            bool leave = false;
            while (NextMessage(&msg)) {
                if (msg.message == WM_ACTIVATEAPP && gWindowSettings.windowMode) gWindow.active = LOWORD(msg.wParam);
                // After quit, the message just removed is not dispatched, and the pass ends.
                if (gWindow.quit) {
                    leave = true;
                    break;
                }
                if (msg.message == WM_QUIT) gWindow.quit = 1;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                if (++count == kMessagesPerPass) {
                    count = 0;
                    served = true;
                    break;
                }
                // served is true after a round that dispatched nothing or hit the batch limit. A
                // round of one to four messages leaves it false, so one more round runs.
                served = false;
            }
            if (leave) break;
            if (Inactive()) {
                UpdateStreamingOnSingleProcessor();
                ProcessMainThreadRequests();
                Sleep(24);
            }
            if (gWindow.quit) break;
            // A pass called from another thread runs a single round.
            if (GetCurrentThreadId() != gWindow.mainThread) break;
        }

        // OnActivateMessage queued these activations while inPump was set; they are applied here
        // in arrival order. While closing, they stay in the ring.
        if (!gWindow.closing) {
            while (gWindow.pendingCount > 0) {
                PendingActivation a = gWindow.pending[gWindow.pendingRead];
                gWindow.pendingRead = (gWindow.pendingRead + 1) % kPendingActivations;
                gWindow.pendingCount--;
                HandleActivation((WPARAM)(uint32_t)a.wParam, a.fromActivateApp);
            }
        }
        UpdateStreamingOnSingleProcessor();
        if (!gWindow.quit) ProcessMainThreadRequests();
        Hooks().updateKeyboard();
        Hooks().refreshPadEffects();
        gWindow.pumpBusy = 1;
        UpdateImeState();
        gWindow.pumpBusy = 0;
    }
    gWindow.inPump = 0;
    // PumpIfNotPumpedThisFrame and OnPaint read this flag; EndPumpFrame clears it outside a pass.
    gWindow.pumpedThisFrame = 1;
    return gWindow.quit ? -1 : 0;
}

namespace {

void WaitWhileInactive() {
    if (Hooks().presenting() || gWindow.painting) return;
    if (!Inactive() || !gWindow.window) return;
    gWindow.inactiveSince = (uint32_t)ReadMilliClock() & 0x7FFFFFFF;
    // Repeats passes until one reports quit or the window is active again.
    while (PumpPass() == 0 && Inactive()) {}
}

} // namespace

void HoldWhileDeactivated() {
    if (!gWindow.active) WaitWhileInactive();
}

void PumpIfNotPumpedThisFrame() {
    // Runs at most one pass per frame, only on the main thread and only after library start-up.
    if (gWindow.pumpedThisFrame || gWindow.inPump || !gWindow.window || gWindow.quit || !LibraryReady()) return;
    if (GetCurrentThreadId() != gWindow.mainThread) return;
    gWindow.pumpInsideDrawing = 1;
    PumpPass();
    gWindow.pumpInsideDrawing = 0;
}

int PumpInsideDrawing() { return gWindow.pumpInsideDrawing; }

} // namespace quill

using namespace quill;

int PumpMessages() {
    EnterCallGuard();
    int result = PumpPass();
    LeaveCallGuard();
    return result;
}

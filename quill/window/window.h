// The main window, its window procedure and the message pump.
#ifndef QUILL_WINDOW_WINDOW_H
#define QUILL_WINDOW_WINDOW_H

#include <windows.h>
#include <stdint.h>

namespace quill {

// Settings made by the program; they survive start-up and shut-down.
struct WindowSettings {
    int windowMode;        // 1 window, 0 full screen
    int modeSetByProgram;  // ChangeWindowMode ran; the window is created visible
    char caption[256];
    int captionSet;
    char className[256];
    int imeEnabled;
};

struct PendingActivation {
    int32_t wParam;
    int32_t fromActivateApp;
};

struct ButtonPress {
    int button, x, y;
};

const int kPendingActivations = 512;
const int kButtonLog = 32;

// Run-time state of the window system; cleared by every start-up.
struct WindowState {
    HWND window;
    HMODULE module;
    uint32_t mainThread;
    int modeChangeRunning;
    int creating;
    int active;
    int minimized;
    int closing;
    int destroyed;
    int quit;
    int inPump;
    int pumpBusy;
    int painting;
    int pumpedThisFrame; // a pump pass ran since the program last presented
    PendingActivation pending[kPendingActivations];
    int pendingRead, pendingCount;
    uint32_t inactiveSince;
    int deferredRepaint;
    uint32_t deferredRepaintSince;
    RECT windowRect;
    RECT clientRect; // screen coordinates (window mode)
    int cursorVisible;
    int wheel, horizontalWheel;
    ButtonPress buttons[kButtonLog];
    int buttonCount;
    int desktopWidth, desktopHeight, desktopBits;
    int compositionDisabled;
};

extern WindowSettings gWindowSettings;
extern WindowState gWindow;

int StartWindowSystem();
int EndWindowSystem();
// The last stage of shut-down: pump out the window, unregister its class and
// destroy any window of the class that is still ours.
void FinishWindowShutdown();
int PumpPass();
// Drawing calls run one pump pass when the program has not pumped since the
// last present, so that a loop that never pumps still keeps its window alive.
void PumpIfNotPumpedThisFrame();
void WaitWhileInactive();
void HandleActivation(WPARAM wParam, int fromActivateApp);
void FitWindowToScreen();
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace quill

#endif

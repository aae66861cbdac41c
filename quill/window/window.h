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
    int pumpInsideDrawing; // the pass was started by a drawing call, in the middle of a frame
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

// The window's calls into the subsystems above it: the screen it shows, and
// what activation, repaints and the pump ask of graphics, movies, sound and
// input. Each subsystem fills its own entries when the library starts; an
// entry nobody filled does nothing.
struct WindowHooks {
    // Graphics.
    SIZE (*screenSize)(); // the screen in pixels
    SIZE (*clientSize)(); // the window's client area in window mode
    int (*prepareFullScreen)();   // -1 when the display cannot show the screen full screen
    int (*applyWindowMode)();     // the device follows a change of the window mode
    int (*backScreenShown)();     // 1 when the back screen is the draw target
    int (*repaintScreen)();       // shows the last finished frame again
    int (*presenting)();
    uint32_t (*millisecondsSincePresent)();
    int (*hasRestoreRoutine)();
    int (*hardwareMode)();
    int (*rebuildDevice)();
    int (*restoreOnActivation)();
    int (*releaseOnDeactivation)();
    // Movies.
    int (*pauseMovies)();
    int (*resumeMovies)();
    // Sound.
    int (*pauseSounds)();
    int (*resumeSounds)();
    int (*refillStreams)();
    // Input.
    int (*refreshInputAcquire)();
    int (*refreshPadEffects)();
    int (*updateKeyboard)();
};

// Takes over every entry of hooks that is not null.
void AddWindowHooks(const WindowHooks &hooks);

// ---- The window as the subsystems above it see it ----

HWND MainWindow();
HMODULE ProgramModule();
// 1 in window mode, 0 full screen.
int InWindowMode();
int WindowActive();
int WindowMinimized();
// The window is closing: the close was asked for, or it is being destroyed.
int WindowClosing();
// The window is gone, or the program was told to end.
int WindowQuitting();
// The client area in screen coordinates (window mode).
RECT ClientRectOnScreen();
// The cursor as the program last showed or hid it.
int CursorShown();
void NoteCursorShown(int shown);
// A present of the program's own (one outside the pump) ends its frame: in
// the next one, drawing calls pump once unless the program pumps itself.
void EndPumpFrame();
// Full screen turns desktop composition off while it lasts; 1 turns it off, 0 on.
void SwitchDesktopComposition(int exclusive);
// Drawing, text and sound calls hold here while the window is deactivated.
void HoldWhileDeactivated();

// The mouse as the window procedure logged it (mouse_log.cpp): the wheel's
// notches since the last take (away from the user positive), and the button
// presses, oldest first (button 1 left, 2 right, 4 middle; client pixels).
int TakeWheelMovement(int horizontal);
int CountButtonPresses();
// The oldest press into *press and off the log; false when there is none.
bool TakeButtonPress(ButtonPress *press);

// ---- Test hooks (tests only) ----

// Sets the window-mode flag alone, leaving the window as it is.
void SetWindowModeForTest(int windowMode);
// The mouse-button presses the window procedure logged since the last clear.
int ButtonPressCountForTest();
void ClearButtonPressesForTest();

int StartWindowSystem();
int EndWindowSystem();
// The last stage of shut-down: pump out the window, unregister its class and
// destroy any window of the class that is still ours.
void FinishWindowShutdown();
int PumpPass();
// Drawing calls run one pump pass when the program has not pumped since the
// last present, so that a loop that never pumps still keeps its window alive.
void PumpIfNotPumpedThisFrame();
// 1 while a drawing call lets the window's messages in: the frame is being drawn.
int PumpInsideDrawing();
void HandleActivation(WPARAM wParam, int fromActivateApp);
void FitWindowToScreen();
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace quill

#endif

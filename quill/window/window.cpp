// The main window: creation, window and full-screen styles, the window
// procedure, activation handling and the end of the window system.
#include "window/window.h"

#include <string.h>

#include "file/file_layer.h"
#include "frame/deferred.h"
#include "frame/hook_entry.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/program_text.h"
#include "frame/system_dll.h"
#include "frame/text_util.h"
#include "quill.h"
#include "window/char_input.h"
#include "window/clock.h"
#include "window/system_report.h"
#include "window/window_hooks.h"

namespace quill {

// StartWindowSystem resets only gWindow, so these settings survive it. ChangeWindowMode and
// SetWindowCaption write them before or after start-up.
WindowSettings gWindowSettings = {0, 0, "", 0, "", 0};
WindowState gWindow;

namespace {

// These are the hooks until a subsystem adds its own: sizes of 0, a full-screen preparation that
// always fails with -1, and NeverPresented's 0xFFFFFFFF, which always passes OnPaint's 64 ms test.
SIZE NoSize() { return {0, 0}; }
int NoFullScreen() { return -1; }
int Nothing() { return 0; }
uint32_t NeverPresented() { return 0xFFFFFFFF; }

// The entries are positional, so they follow the member order of WindowHooks. With these defaults,
// backScreenShown is 0, so OnPaint draws nothing after start-up. hasRestoreRoutine is also 0, so
// deactivation in full screen closes the window.
WindowHooks gHooks = {
    NoSize,  NoSize,  NoFullScreen, Nothing, Nothing, Nothing, Nothing, NeverPresented, Nothing, Nothing, Nothing,
    Nothing, Nothing, Nothing,      Nothing, Nothing, Nothing, Nothing, Nothing,        Nothing, Nothing,
};

// Both sizes come from hooks and are 0 until a hook is added.
int ScreenWidth() { return gHooks.screenSize().cx; }
int ScreenHeight() { return gHooks.screenSize().cy; }
int ClientWidth() { return gHooks.clientSize().cx; }
int ClientHeight() { return gHooks.clientSize().cy; }

const DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const DWORD kWindowExStyle = WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;
const DWORD kFullScreenStyle = WS_POPUP;
const DWORD kFullScreenExStyle = WS_EX_TOPMOST;

// WS_VISIBLE is added only once the program has chosen a mode through ChangeWindowMode.
DWORD WindowStyle() { return kWindowStyle | (gWindowSettings.modeSetByProgram ? WS_VISIBLE : 0); }

// clientRect is kept in screen coordinates.
void UpdateClientRect() {
    if (!gWindow.window) return;
    RECT r;
    GetClientRect(gWindow.window, &r);
    POINT topLeft = {r.left, r.top}, bottomRight = {r.right, r.bottom};
    ClientToScreen(gWindow.window, &topLeft);
    ClientToScreen(gWindow.window, &bottomRight);
    gWindow.clientRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ShowCursor keeps a display count, and calling until the count crosses zero leaves it at 0 or -1
// whatever it was before. Example: from -3, three TRUE calls reach 0; from 2, three FALSE calls
// reach -1.
void ShowCursorUntil(bool visible) {
    if (visible)
        while (ShowCursor(TRUE) < 0) {}
    else
        while (ShowCursor(FALSE) >= 0) {}
}

void RestyleForWindowMode() {
    HWND w = gWindow.window;
    LogWrite("ウインドウスタイルをウインドウモード用に変更します... ");
    SetWindowLongA(w, GWL_STYLE, (LONG)WindowStyle());
    SetWindowLongA(w, GWL_EXSTYLE, (LONG)kWindowExStyle);
    RECT r = {0, 0, ClientWidth(), ClientHeight()};
    AdjustWindowRectEx(&r, WindowStyle(), FALSE, kWindowExStyle);
    int width = r.right - r.left, height = r.bottom - r.top;
    // AdjustWindowRectEx leaves r.left and r.top negative by the frame size. Example: with r.left
    // at -3, a centred x of -10 becomes -3, which puts the client area at screen x 0.
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // Keep the client area on the desktop.
    if (x - r.left < 0) x = r.left;
    if (y - r.top < 0) y = r.top;
    // HWND_NOTOPMOST drops the topmost placement that full screen set.
    SetWindowPos(w, HWND_NOTOPMOST, x, y, width, height, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    UpdateClientRect();
    ShowCursorUntil(true);
    gWindow.cursorVisible = 1;
}

void RestyleForFullScreen() {
    HWND w = gWindow.window;
    LogWrite("ウインドウスタイルをフルスクリーンモード用に変更します... ");
    SetWindowLongA(w, GWL_STYLE, (LONG)kFullScreenStyle);
    SetWindowLongA(w, GWL_EXSTYLE, (LONG)kFullScreenExStyle);
    gWindow.clientRect = {0, 0, ScreenWidth(), ScreenHeight()};
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    SetWindowPos(w, HWND_TOPMOST, 0, 0, ScreenWidth(), ScreenHeight(), SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    ShowCursorUntil(false);
    gWindow.cursorVisible = 0;
}

// A paint of the whole window this soon after a present is already answered by it.
const uint32_t kPresentCoversPaint = 64;

// A full-window paint repaints only after a pump pass, and only when the last present is at least
// 64 ms old. A partial paint first marks the repaint as deferred. Later partial paints within 64
// ms do nothing; after that, they repaint and restamp the time, leaving the flag for
// RepaintIfDeferred to clear. Example: partial paints at 1000, 1030 and 1070 ms mark, skip, then
// repaint.
void OnPaint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // painting, set only in window mode, makes WaitWhileInactive return at once.
    if (gWindowSettings.windowMode) gWindow.painting = 1;
    // Before library start-up, the damaged area is filled black.
    if (!LibraryReady()) {
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else if (gHooks.backScreenShown()) {
        RECT client;
        GetClientRect(window, &client);
        uint32_t now = (uint32_t)ReadMilliClock();
        if (EqualRect(&client, &ps.rcPaint)) {
            // Some systems answer every present with a paint of the whole window. A
            // present since the last pump pass, or a very recent one, already shows
            // the back screen; presenting again would answer that paint with yet
            // another one, without end.
            if (gWindow.pumpedThisFrame && gHooks.millisecondsSincePresent() >= kPresentCoversPaint) gHooks.repaintScreen();
        } else if (gWindow.deferredRepaint && now - gWindow.deferredRepaintSince > 64) {
            gHooks.repaintScreen();
            gWindow.deferredRepaintSince = now;
        } else if (!gWindow.deferredRepaint) {
            gWindow.deferredRepaint = 1;
            gWindow.deferredRepaintSince = now;
        }
    }
    gWindow.painting = 0;
    EndPaint(window, &ps);
}

// Only window mode follows the desktop, and changes that arrive during ChangeWindowMode's own
// restyling are ignored.
void OnDisplayChange(WPARAM bits, LPARAM size) {
    if (!gWindowSettings.windowMode || gWindow.modeChangeRunning) return;
    int width = LOWORD(size), height = HIWORD(size), depth = (int)bits;
    bool differs = width != gWindow.desktopWidth || height != gWindow.desktopHeight || depth != gWindow.desktopBits;
    // The window closes when the desktop changed without a restore hook, became 24-bit, dropped to
    // 8-bit from another depth, or got smaller than the client area. Example: an 800x600 desktop
    // under a 1024x768 client closes it. The new desktop values are stored either way.
    bool cannotFollow = (differs && !gHooks.hasRestoreRoutine()) || depth == 24 ||
                        (depth == 8 && gWindow.desktopBits != 8) || width < ClientWidth() || height < ClientHeight();
    gWindow.desktopWidth = width;
    gWindow.desktopHeight = height;
    gWindow.desktopBits = depth;
    if (cannotFollow) {
        LogWrite("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
        LogWrite("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
        if (!gWindow.closing) {
            gWindow.closing = 1;
            PostMessageA(gWindow.window, WM_CLOSE, 0, 0);
        }
        return;
    }
    gHooks.rebuildDevice();
    gHooks.resumeMovies();
}

void OnActivateMessage(WPARAM wParam, int fromActivateApp) {
    if (gWindow.quit || gWindow.closing) return;
    // Loads in flight may need the main thread; let them finish first.
    while (LoadRequestsQueued()) {
        ProcessMainThreadRequests();
        Sleep(gSystemFacts.processors > 1 ? 0 : 2);
    }
    // Within a pump pass, the change waits in a ring until PumpPass applies it. slot is read plus
    // count, modulo the ring size. If the ring is full, or the call comes outside the pump, the
    // change is handled at once.
    if (gWindow.inPump && gWindow.pendingCount < kPendingActivations) {
        int slot = (gWindow.pendingRead + gWindow.pendingCount) % kPendingActivations;
        gWindow.pending[slot] = {(int32_t)wParam, fromActivateApp};
        gWindow.pendingCount++;
    } else {
        HandleActivation(wParam, fromActivateApp);
    }
}

// Control codes that WM_CHAR delivers but the character buffer drops.
bool DroppedCharCode(WPARAM c) {
    // Codes 1, 3, 8, 9, 10, 13, 16, 22, 24 and 27 pass; every other code below 32 is dropped.
    switch (c) {
    case 0: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26:
    case 28: case 29: case 30: case 31:
        return true;
    default:
        return false;
    }
}

// Puts the caption on the window. UTF-8 text goes through the wide default
// handler, so that characters outside the system's code page survive (the
// window itself is a plain one, whose own text calls would narrow it).
void ShowCaption() {
    // When the conversion fails, the narrow call is used instead.
    std::wstring wide;
    if (ProgramTextIsUtf8() && ProgramTextToWide(gWindowSettings.caption, &wide))
        DefWindowProcW(gWindow.window, WM_SETTEXT, 0, (LPARAM)wide.c_str());
    else
        SetWindowTextA(gWindow.window, gWindowSettings.caption);
}

} // namespace

} // namespace quill

using namespace quill;

// Asking for the current mode returns 0 at once. With a window, full screen needs
// prepareFullScreen not to return -1, which the default hook always does. Before start-up only the
// settings change, and StartWindowSystem then creates the window in that mode. The result is
// applyWindowMode's.
int ChangeWindowMode(int windowed) {
    LogWrite("ChangeWindowMode実行 \n");
    if (windowed == gWindowSettings.windowMode) return 0;
    if (!windowed && gWindow.window && gHooks.prepareFullScreen() == -1) return -1;
    gWindowSettings.modeSetByProgram = 1;
    gWindowSettings.windowMode = windowed;
    LogWrite(windowed ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
    if (!gWindow.window) return 0;

    // Holds off OnDisplayChange and WM_MOVE's client update while the styles change.
    gWindow.modeChangeRunning = 1;
    if (windowed)
        RestyleForWindowMode();
    else
        RestyleForFullScreen();
    LogWrite("完了\n");
    SetActiveWindow(gWindow.window);
    // The posted WM_SETCURSOR lets the window procedure hide the cursor again in full screen.
    PostMessageA(gWindow.window, WM_SETCURSOR, (WPARAM)gWindow.window, 0);
    int result = gHooks.applyWindowMode();
    gWindow.modeChangeRunning = 0;
    return result;
}

int SetWindowCaption(const char *caption) {
    // A null caption is taken as empty; at most 255 bytes are copied.
    if (!caption) caption = "";
    CopyTextBounded(gWindowSettings.caption, caption, 255, LibraryCharSet());
    gWindowSettings.captionSet = 1;
    if (gWindow.window) {
        ShowCaption();
    } else {
        // Before start-up the caption also names the window class.
        strcpy(gWindowSettings.className, gWindowSettings.caption);
    }
    return 0;
}

namespace quill {

const WindowHooks &Hooks() { return gHooks; }

void AddWindowHooks(const WindowHooks &hooks) {
    TakeOverHook(gHooks.screenSize, hooks.screenSize);
    TakeOverHook(gHooks.clientSize, hooks.clientSize);
    TakeOverHook(gHooks.prepareFullScreen, hooks.prepareFullScreen);
    TakeOverHook(gHooks.applyWindowMode, hooks.applyWindowMode);
    TakeOverHook(gHooks.backScreenShown, hooks.backScreenShown);
    TakeOverHook(gHooks.repaintScreen, hooks.repaintScreen);
    TakeOverHook(gHooks.presenting, hooks.presenting);
    TakeOverHook(gHooks.millisecondsSincePresent, hooks.millisecondsSincePresent);
    TakeOverHook(gHooks.hasRestoreRoutine, hooks.hasRestoreRoutine);
    TakeOverHook(gHooks.hardwareMode, hooks.hardwareMode);
    TakeOverHook(gHooks.rebuildDevice, hooks.rebuildDevice);
    TakeOverHook(gHooks.restoreOnActivation, hooks.restoreOnActivation);
    TakeOverHook(gHooks.releaseOnDeactivation, hooks.releaseOnDeactivation);
    TakeOverHook(gHooks.pauseMovies, hooks.pauseMovies);
    TakeOverHook(gHooks.resumeMovies, hooks.resumeMovies);
    TakeOverHook(gHooks.pauseSounds, hooks.pauseSounds);
    TakeOverHook(gHooks.resumeSounds, hooks.resumeSounds);
    TakeOverHook(gHooks.refillStreams, hooks.refillStreams);
    TakeOverHook(gHooks.refreshInputAcquire, hooks.refreshInputAcquire);
    TakeOverHook(gHooks.refreshPadEffects, hooks.refreshPadEffects);
    TakeOverHook(gHooks.updateKeyboard, hooks.updateKeyboard);
}

// The frame size is the outer size minus the client size. Example: outer 656 and client 640 wide
// with ClientWidth 800 gives 816. A minimised window is left alone, and SetWindowPos runs only
// when the size differs.
void FitWindowToScreen() {
    HWND w = gWindow.window;
    if (!w || IsIconic(w)) return;
    RECT outer, client;
    GetWindowRect(w, &outer);
    GetClientRect(w, &client);
    int width = ClientWidth() + (outer.right - outer.left) - (client.right - client.left);
    int height = ClientHeight() + (outer.bottom - outer.top) - (client.bottom - client.top);
    if (width != outer.right - outer.left || height != outer.bottom - outer.top)
        SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateClientRect();
}

int StartWindowSystem() {
    // Each start begins from fresh window state, while the settings are kept.
    gWindow = WindowState();
    // A quit message left over from an earlier window of this thread would end the new one at once.
    MSG stale;
    while (PeekMessageA(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}

    gWindow.module = GetModuleHandleA(nullptr);
    gWindow.mainThread = GetCurrentThreadId();
    StartMainThreadQueue(gWindow.mainThread);
    StartFileReadCache();

    // Unless set, the class name is the caption when one was given before start-up, and a fixed
    // name otherwise. The duplicate check searches for this same name.
    if (gWindowSettings.className[0] == 0)
        strcpy(gWindowSettings.className, gWindowSettings.captionSet ? gWindowSettings.caption : "D123987X");

    WriteMemoryReport();
    HDC dc = GetDC(nullptr);
    gWindow.desktopWidth = GetSystemMetrics(SM_CXSCREEN);
    gWindow.desktopHeight = GetSystemMetrics(SM_CYSCREEN);
    // Bits per pixel times planes gives the depth that OnDisplayChange compares with.
    gWindow.desktopBits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    StartTimers();

    // The screen saver stays off until EndWindowSystem turns it on again.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    SetLibraryCharSet(CharSetFromCodePage(GetOEMCP()));

    LogWrite("ソフトの二重起動検査... ");
    // Any existing window of this class, from this program or another, counts as a second instance
    // and ends start-up with -1.
    if (FindWindowA(gWindowSettings.className, nullptr)) {
        LogWrite("二重起動されています、ソフトを終了します\n");
        gWindow.quit = 1;
        return -1;
    }
    LogWrite("二重起動はされていませんでした\n");

    LogWrite("ウインドウクラスを登録します... ");
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = gWindow.module;
    wc.hIcon = LoadIconA(gWindow.module, MAKEINTRESOURCEA(32512));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = gWindowSettings.className;
    if (RegisterClassExA(&wc))
        LogWrite("登録に成功しました\n");
    else
        gWindow.quit = 1;
    if (!gWindowSettings.captionSet) strcpy(gWindowSettings.caption, "Quill");

    // While creating is set, HandleActivation only records the active state and calls no hook.
    gWindow.creating = 1;
    if (gWindowSettings.windowMode) {
        LogWrite("ウインドウモード起動用のウインドウを作成します\n");
        RECT r = {0, 0, ClientWidth(), ClientHeight()};
        AdjustWindowRectEx(&r, WindowStyle(), FALSE, kWindowExStyle);
        int width = r.right - r.left, height = r.bottom - r.top;
        int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        gWindow.window = CreateWindowExA(kWindowExStyle, gWindowSettings.className, gWindowSettings.caption,
                                         WindowStyle(), x, y, width, height, nullptr, nullptr, gWindow.module,
                                         nullptr);
    } else {
        LogWrite("フルスクリーンモード用のウインドウを作成します\n");
        gWindow.window = CreateWindowExA(kFullScreenExStyle, gWindowSettings.className, gWindowSettings.caption,
                                         kFullScreenStyle, 0, 0, ScreenWidth(), ScreenHeight(), nullptr, nullptr,
                                         gWindow.module, nullptr);
    }
    if (!gWindow.window) {
        gWindow.creating = 0;
        gWindow.quit = 1;
        return LogWrite("ウインドウの作成に失敗しました\n");
    }
    LogWrite("ウインドウの作成に成功しました\n");
    if (ProgramTextIsUtf8()) ShowCaption();
    ShowWindow(gWindow.window, SW_SHOW);
    UpdateWindow(gWindow.window);

    gWindow.closing = 0;
    gWindow.destroyed = 0;
    gWindow.active = 1;
    if (!gWindowSettings.windowMode) {
        LogWrite("カーソルを不可視にしました\n");
        ShowCursorUntil(false);
    }
    LogWrite("ＩＭＥを無効にしました\n");
    if (!gWindowSettings.imeEnabled && gSys.WINNLSEnableIME) gSys.WINNLSEnableIME(gWindow.window, FALSE);

    if (gWindowSettings.windowMode) UpdateClientRect();
    // The cursor counts as shown in window mode and as hidden in full screen.
    gWindow.cursorVisible = gWindowSettings.windowMode;
    SetShutdownMark(kNotShuttingDown);
    BringWindowToTop(gWindow.window);
    FitWindowToScreen();
    gWindow.creating = 0;

    if (StartLoadThreads(LoadingProcessorCount(gSystemFacts.processors)) == -1) {
        LogWrite("非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        gWindow.quit = 1;
        return -1;
    }
    return 0;
}

// Turns the screen saver, the IME and the cursor back on, then closes the window and pumps until
// WM_DESTROY has set destroyed and quit. Only after that are the class, key input, load threads,
// queue, cache and timer period released.
int EndWindowSystem() {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    if (gSys.WINNLSEnableIME && gWindow.window) gSys.WINNLSEnableIME(gWindow.window, TRUE);
    if (!gWindow.cursorVisible && gWindow.window) {
        ShowCursorUntil(true);
        PostMessageA(gWindow.window, WM_SETCURSOR, (WPARAM)gWindow.window, 0);
    }
    if (gWindow.window && !gWindow.destroyed) {
        if (!gWindow.closing) {
            gWindow.closing = 1;
            PostMessageA(gWindow.window, WM_CLOSE, 0, 0);
        }
        while (!gWindow.destroyed && IsWindow(gWindow.window)) {
            if (PumpPass() == -1) break;
        }
    }
    if (gWindow.module) UnregisterClassA(gWindowSettings.className, gWindow.module);
    ClearKeyInput();
    EndLoadThreads();
    EndMainThreadQueue();
    EndFileReadCache();
    EndTimers();
    return 0;
}

void FinishWindowShutdown() {
    // Pumps until quit or a failed pass, then unregisters the class.
    while (gWindow.window && IsWindow(gWindow.window) && !gWindow.quit) {
        if (PumpPass() != 0) break;
    }
    if (gWindow.module) UnregisterClassA(gWindowSettings.className, gWindow.module);
    // Destroys a window of the class only while it is still this one, waiting 100 ms between
    // tries; any other window of the class stops the loop.
    for (;;) {
        HWND found = FindWindowA(gWindowSettings.className, nullptr);
        if (!found || found != gWindow.window) break;
        DestroyWindow(found);
        Sleep(100);
    }
    gWindow.window = nullptr;
}

// A nonzero high word, which WM_ACTIVATE sets for a minimised window, counts as inactive, and only
// a change of state does anything. The second argument is not used. Without a restore hook,
// deactivation in full screen closes the window and returns before movies and sounds are paused.
void HandleActivation(WPARAM wParam, int) {
    int nowActive = LOWORD(wParam) != 0;
    if (gWindow.creating) {
        gWindow.active = nowActive;
        return;
    }
    if (HIWORD(wParam) != 0) nowActive = 0;
    if (nowActive == gWindow.active) return;
    gWindow.active = nowActive;

    if (nowActive) {
        gHooks.restoreOnActivation();
        gHooks.resumeMovies();
        gHooks.resumeSounds();
        gHooks.refreshInputAcquire();
    } else {
        if (!gWindowSettings.windowMode) {
            gHooks.releaseOnDeactivation();
            // The display mode is reset and the window minimised on Vista and later, or when the
            // hardware hook reports 0.
            if (gSystemFacts.osCode >= kOsWindowsVista || !gHooks.hardwareMode()) {
                ChangeDisplaySettingsA(nullptr, 0);
                ShowWindow(gWindow.window, SW_MINIMIZE);
            }
            if (gWindow.compositionDisabled) SwitchDesktopComposition(0);
            if (!gHooks.hasRestoreRoutine()) {
                LogWrite("復元関数が登録されていないため終了します\n");
                if (!gWindow.closing) PostMessageA(gWindow.window, WM_CLOSE, 0, 0);
                return;
            }
        }
        gHooks.pauseMovies();
        gHooks.pauseSounds();
        gHooks.refreshInputAcquire();
    }
    gHooks.refreshPadEffects();
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        LogWrite("ウインドウが破棄されようとしています\n");
        // destroyed ends EndWindowSystem's wait, and quit makes PumpPass return -1.
        gWindow.destroyed = 1;
        PostQuitMessage(0);
        gWindow.quit = 1;
        LogWrite("ソフトを終了する準備が整いました\n");
        return 0;
    case WM_CLOSE:
        LogWrite("ウインドウを閉じようとしています\n");
        DestroyWindow(window);
        // The close counts as the user's only when no shutdown mark was set before.
        if (CurrentShutdownMark() == kNotShuttingDown) SetShutdownMark(kClosedByUser);
        return 0;
    case WM_MOVE:
        GetWindowRect(window, &gWindow.windowRect);
        if (gWindowSettings.windowMode && !gWindow.modeChangeRunning) UpdateClientRect();
        break;
    case WM_SIZE:
        GetWindowRect(window, &gWindow.windowRect);
        gWindow.minimized = wParam == SIZE_MINIMIZED;
        if (wParam != SIZE_MAXIMIZED) FitWindowToScreen();
        break;
    case WM_PAINT:
        OnPaint(window);
        return 0;
    case WM_ACTIVATEAPP:
        // Only deactivation is passed on here; activation arrives through WM_ACTIVATE.
        if (wParam) break;
        OnActivateMessage(wParam, 1);
        break;
    case WM_ACTIVATE:
        OnActivateMessage(wParam, 0);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (gWindow.buttonCount < kButtonLog) {
            // Buttons are logged as 1, 2 and 4 with signed client coordinates, as long as fewer
            // than kButtonLog entries wait; TakeButtonPress removes the oldest. A press then falls
            // through so that a hidden cursor stays hidden.
            int button = message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4;
            gWindow.buttons[gWindow.buttonCount++] = {button, (short)LOWORD(lParam), (short)HIWORD(lParam)};
        }
        [[fallthrough]];
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (!gWindow.cursorVisible) {
            SetCursor(nullptr);
            ShowCursorUntil(false);
        }
        break;
    case WM_DISPLAYCHANGE:
        OnDisplayChange(wParam, lParam);
        break;
    case WM_MOVING:
        if (!gWindowSettings.windowMode) {
            // In full screen, the drag rectangle is pinned to the current one.
            GetWindowRect(window, reinterpret_cast<RECT *>(lParam));
            return TRUE;
        }
        break;
    case WM_CHAR:
        // A line feed is stored as a carriage return.
        if (!DroppedCharCode(wParam)) StockChar(wParam == 10 ? 13 : (unsigned char)wParam);
        break;
    case WM_KEYDOWN:
        StoreKeyDownCode(wParam);
        break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
        return ImeMessageProc(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Returning 1 without the default handler refuses screen saving and monitor power-down.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 1;
        break;
    case WM_MOUSEWHEEL:
        // The high word of wParam is the signed delta, so the 32-bit value is at least 0x10000
        // only for a positive delta. Each message counts as one notch whatever its size: a delta
        // of 240 adds 1, and -120 subtracts 1.
        gWindow.wheel += (int32_t)wParam >= 0x10000 ? 1 : -1;
        break;
    case WM_MOUSEHWHEEL:
        gWindow.horizontalWheel += (int32_t)wParam >= 0x10000 ? 1 : -1;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MainWindow() { return gWindow.window; }
HMODULE ProgramModule() { return gWindow.module; }
int InWindowMode() { return gWindowSettings.windowMode; }
int WindowActive() { return gWindow.active; }
int WindowMinimized() { return gWindow.minimized; }
int WindowClosing() { return gWindow.closing; }
int WindowQuitting() { return gWindow.quit; }
RECT ClientRectOnScreen() { return gWindow.clientRect; }
int CursorShown() { return gWindow.cursorVisible; }
void NoteCursorShown(int shown) { gWindow.cursorVisible = shown; }

void EndPumpFrame() {
    // Left set while a pass runs, so OnPaint during pumping still sees it.
    if (!gWindow.inPump) gWindow.pumpedThisFrame = 0;
}

void SwitchDesktopComposition(int exclusive) {
    // Without DwmEnableComposition nothing happens. compositionDisabled tells HandleActivation to
    // turn composition back on.
    if (!gSys.DwmEnableComposition) return;
    if (exclusive) {
        gSys.DwmEnableComposition(0);
        gWindow.compositionDisabled = 1;
        LogWrite("Desktop Window Manager を無効にしました\n");
    } else {
        gSys.DwmEnableComposition(1);
        gWindow.compositionDisabled = 0;
    }
}

void SetWindowModeForTest(int windowMode) { gWindowSettings.windowMode = windowMode; }

int ButtonPressCountForTest() { return gWindow.buttonCount; }

void ClearButtonPressesForTest() { gWindow.buttonCount = 0; }

} // namespace quill

// Library start-up and shut-down: the order in which the subsystems come up and
// go down, behind the call guard.
#include "frame/lifecycle.h"

#include <stdarg.h>
#include <stdio.h>

#include "file/file_layer.h"
#include "frame/call_guard.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "frame/text_util.h"
#include "graphics/graphics.h"
#include "image/soft_image.h"
#include "input/input.h"
#include "movie/movie.h"
#include "sound/sound.h"
#include "window/char_input.h"
#include "window/clock.h"
#include "window/system_report.h"
#include "window/window.h"

namespace quill {

// Set to 1 only at the end of a successful StartupBody and back to 0 inside ShutdownBody; the
// public start-up and shut-down test it before taking the call guard, so a repeated call returns 0
// at once.
int gLibraryReady = 0;
int gStartupInProgress = 0;
int gShutdownInProgress = 0;

namespace {

// comTried keeps start-up from calling CoInitializeEx a second time; shut-down clears both fields
// only when COM had come up, so after a failed initialisation later start-ups do not try again.
struct LifecycleState {
    int comInitialized;   // CoInitializeEx succeeded (once per process)
    int comTried;
    char startFolder[MAX_PATH];
};

LifecycleState gLife = {0, 0, ""};

// Colour bits per plane times planes of the desktop; start-up refuses a 24-bit desktop in window
// mode.
int DesktopBitsPerPixel() {
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bits;
}

// Zeroes the foreground lock timeout and attaches to the input of the foreground window's thread
// so SetForegroundWindow can take effect, then detaches, restores the old timeout and makes the
// window topmost.
void BringToForeground(HWND window) {
    DWORD timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    DWORD me = GetCurrentThreadId();
    DWORD other = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    if (other && other != me) AttachThreadInput(me, other, TRUE);
    SetForegroundWindow(window);
    if (other && other != me) AttachThreadInput(me, other, FALSE);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (PVOID)(uintptr_t)timeout, 0);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Takes everything down in the reverse order of start-up. With force set it
// also runs after a failed start-up, so that nothing started stays up.
int ShutdownBody(bool force) {
    if (!gLibraryReady && !force) return 0;
    gShutdownInProgress = 1;
    DeleteAllSoftImages();
    EndScreenLog();
    StopGraphics();
    EndSoftImageTable();
    EndMovieTable();
    EndInput();
    StopSoundDevice();
    StopSoundDecoding();
    EndWindowSystem();
    if (gLife.comInitialized) {
        gSys.CoUninitialize();
        gLife.comInitialized = 0;
        gLife.comTried = 0;
        LogWrite("ＣＯＭを終了... 完了\n");
    }
    // Cleared before the window shutdown, file layer and memory dump, so those steps run with the
    // library marked not ready.
    gLibraryReady = 0;
    FinishWindowShutdown();
    EndFileLayer();
    DumpTrackedMemory();
    UnloadSystemDlls();
    return 0;
}

int StartupBody() {
    if (gLibraryReady) return 0;
    gStartupInProgress = 1;

    LoadSystemDlls();

    // Full screen needs a mode the display offers; 320 x 240 is emulated on 640 x 480.
    if (!gWindowSettings.windowMode) {
        // A depth of 0 is checked as 16 bits. A 320 x 240 screen still full screen after the mode
        // check becomes 640 x 480 with emulate320 set, whether or not the display offers 320 x
        // 240.
        bool is320 = ScreenWidth() == 320 && ScreenHeight() == 240;
        int bits = gScreen.depth ? gScreen.depth : 16;
        if (!HasDisplayMode(ScreenWidth(), ScreenHeight(), bits) && (!is320 || !gScreen.allow320Emulation))
            ChangeWindowMode(1);
        if (is320 && !gWindowSettings.windowMode) {
            gScreen.emulate320 = 1;
            gScreen.width = 640;
            gScreen.height = 480;
        }
    }

    BuildMovieColorTables();
    StartFileLayer();

    // The start folder becomes the log folder only when none was set before, and it must be in
    // place before LogStart builds the file's path.
    GetCurrentDirectoryA(sizeof gLife.startFolder, gLife.startFolder);
    SetDefaultLogFolder(gLife.startFolder);
    LogStart();

    // This refusal returns without ShutdownBody, unlike the failures below that go through the
    // fail label.
    if ((gWindowSettings.windowMode && DesktopBitsPerPixel() == 24) || gScreen.depth == 24) {
        LogWrite("Ｑｕｉｌｌライブラリは２４ビットカラーモードに対応していません\n");
        gStartupInProgress = 0;
        return -1;
    }

    QueryCounterFrequency();
    WriteSystemReport();
    LoadLateSystemDlls();
    SetGraphicsRestoreRoutine(nullptr);

    if (!gLife.comTried) {
        gLife.comTried = 1;
        LogWrite("ＣＯＭの初期化... ");
        if (!gSys.CoInitializeEx || gSys.CoInitializeEx(nullptr, 0) < 0) {
            LogWrite("ＣＯＭの初期化に失敗しました\n");
        } else {
            LogWrite("成功しました\n");
            gLife.comInitialized = 1;
        }
    }

    // Only window, input and graphics results end start-up; the sound, soft image, movie and
    // character buffer starts are not checked.
    if (StartWindowSystem() == -1 || StartInput() == -1) goto fail;
    StartSoundDecoding();
    StartSoundDevice();
    StartSoftImageTable();
    StartMovieTable();
    if (StartGraphics() < 0) goto fail;
    StartCharBuffer();

    gLibraryReady = 1;
    if (!gWindowSettings.windowMode) BringToForeground(gWindow.window);
    StartScreenLog();
    SelectDrawTarget(QUILL_BACK_SCREEN);
    SelectDrawTarget(QUILL_FRONT_SCREEN);
    gStartupInProgress = 0;
    return 0;

fail:
    gStartupInProgress = 0;
    // force makes ShutdownBody run although gLibraryReady is still 0, taking down whatever part of
    // start-up had been done.
    ShutdownBody(true);
    return -1;
}

} // namespace

} // namespace quill

using namespace quill;

int LibraryStartup() {
    if (gLibraryReady) return 0;
    EnterCallGuard();
    int result = StartupBody();
    LeaveCallGuard();
    return result;
}

int LibraryShutdown() {
    if (!gLibraryReady) return 0;
    EnterCallGuard();
    ShutdownBody(false);
    LeaveCallGuard();
    DestroyCallGuard();
    return 0;
}

int PumpMessages() {
    EnterCallGuard();
    int result = PumpPass();
    LeaveCallGuard();
    return result;
}

namespace quill {

// ShutdownBody(false) does nothing while the library is not ready, so a fatal stop during start-up
// only logs, destroys the call guard and exits.
void AbortWithMessage(const char *text) {
    LogWrite(text);
    LogWrite("\n");
    ShutdownBody(false);
    DestroyCallGuard();
    ExitProcess((UINT)-1);
}

void AbortWithFormat(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    AbortWithMessage(buffer);
}

} // namespace quill

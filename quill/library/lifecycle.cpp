// Library start-up and shut-down: the order in which the subsystems come up and
// go down, behind the call guard, and the hooks that let the lower layers call
// the higher ones.
#include <windows.h>

#include "file/file_layer.h"
#include "frame/call_guard.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "graphics/graphics.h"
#include "image/soft_image.h"
#include "input/input.h"
#include "movie/movie.h"
#include "sound/sound.h"
#include "text/font.h"
#include "window/char_input.h"
#include "window/clock.h"
#include "window/system_report.h"
#include "window/window.h"

namespace quill {

namespace {

struct LifecycleState {
    int comInitialized;   // CoInitializeEx succeeded (once per process)
    int comTried;
    char startFolder[MAX_PATH];
};

LifecycleState gLife = {0, 0, ""};

int DesktopBitsPerPixel() {
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bits;
}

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
    if (!LibraryReady() && !force) return 0;
    SetShutdownMark(kShutdownRunning);
    DeleteAllSoftImages();
    int screenLogFont = EndScreenLog();
    if (screenLogFont != -1) ReleaseFontHandle(screenLogFont);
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
    SetLibraryReady(false);
    FinishWindowShutdown();
    EndFileLayer();
    DumpTrackedMemory();
    UnloadSystemDlls();
    return 0;
}

void ShutdownAfterAbort() { ShutdownBody(false); }

// The lower layers call the higher ones only through these tables.
void RegisterHooks() {
    RegisterGraphicsWindowHooks();
    RegisterInputHooks();
    RegisterTextGraphicsHooks();
    RegisterSoundWindowHooks();
    RegisterMovieWindowHooks();
    RegisterMovieGraphicsHooks();
    SetShutdownRoutine(ShutdownAfterAbort);
}

int StartupBody() {
    if (LibraryReady()) return 0;
    SetLibraryStarting(true);
    RegisterHooks();

    LoadSystemDlls();

    // Full screen needs a mode the display offers; 320 x 240 is emulated on 640 x 480.
    if (!InWindowMode() && PrepareFullScreen() == -1) ChangeWindowMode(1);

    BuildMovieColorTables();
    StartFileLayer();

    GetCurrentDirectoryA(sizeof gLife.startFolder, gLife.startFolder);
    SetDefaultLogFolder(gLife.startFolder);
    LogStart();

    if ((InWindowMode() && DesktopBitsPerPixel() == 24) || ScreenDepth() == 24) {
        LogWrite("Ｑｕｉｌｌライブラリは２４ビットカラーモードに対応していません\n");
        SetLibraryStarting(false);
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

    if (StartWindowSystem() == -1 || StartInput() == -1) goto fail;
    StartSoundDecoding();
    StartSoundDevice();
    StartSoftImageTable();
    StartMovieTable();
    if (StartGraphics() < 0) goto fail;
    StartCharBuffer();

    SetLibraryReady(true);
    if (!InWindowMode()) BringToForeground(MainWindow());
    // The default face, size 16, thickness 4, edged (font type 1).
    StartScreenLog(CreateFontToHandle(nullptr, 16, 4, 1, -1, -1, 0, -1));
    SelectDrawTarget(QUILL_BACK_SCREEN);
    SelectDrawTarget(QUILL_FRONT_SCREEN);
    SetLibraryStarting(false);
    return 0;

fail:
    SetLibraryStarting(false);
    ShutdownBody(true);
    return -1;
}

} // namespace

} // namespace quill

using namespace quill;

int LibraryStartup() {
    if (LibraryReady()) return 0;
    EnterCallGuard();
    int result = StartupBody();
    LeaveCallGuard();
    return result;
}

int LibraryShutdown() {
    if (!LibraryReady()) return 0;
    EnterCallGuard();
    ShutdownBody(false);
    LeaveCallGuard();
    DestroyCallGuard();
    return 0;
}

// The desktop's display modes, listed on first use, and the switch of the
// display's resolution through GDI where no exclusive device does it.
#include "graphics/display_mode.h"

#include <stdio.h>
#include <string.h>

#include "frame/log.h"
#include "graphics/graphics.h"
#include "window/window.h"

namespace quill {

DisplayModeList gDisplayModes = {0, nullptr, 0};
DisplayModeOps gDisplayModeOps = {EnumDisplaySettingsA, ChangeDisplaySettingsA};

namespace {

const WORD kDevModeSize = 156;

bool ReadMode(DWORD index, DEVMODEA *mode) {
    memset(mode, 0, sizeof *mode);
    mode->dmSize = kDevModeSize;
    return gDisplayModeOps.enumSettings(nullptr, index, mode) != 0;
}

void BuildDisplayModeList() {
    FreeDisplayModeList();
    DEVMODEA mode;
    int count = 0;
    for (DWORD i = 0; ReadMode(i, &mode); i++)
        if (mode.dmBitsPerPel > 15) count++;
    gDisplayModes.built = 1;
    if (count == 0) return;
    // The list may be asked for before the library starts (full-screen checks),
    // so it lives on the process heap rather than in tracked memory.
    gDisplayModes.modes = static_cast<DisplayMode *>(HeapAlloc(GetProcessHeap(), 0, sizeof(DisplayMode) * count));
    if (!gDisplayModes.modes) return;
    int stored = 0;
    for (DWORD i = 0; stored < count && ReadMode(i, &mode); i++) {
        if (mode.dmBitsPerPel <= 15) continue;
        gDisplayModes.modes[stored++] = {(int)mode.dmPelsWidth, (int)mode.dmPelsHeight, (int)mode.dmBitsPerPel,
                                         (int)mode.dmDisplayFrequency};
    }
    // The second pass may see fewer modes if the system's list changed meanwhile.
    gDisplayModes.count = stored;
}

void EnsureList() {
    if (!gDisplayModes.built) BuildDisplayModeList();
}

} // namespace

void FreeDisplayModeList() {
    if (gDisplayModes.modes) HeapFree(GetProcessHeap(), 0, gDisplayModes.modes);
    gDisplayModes = {0, nullptr, 0};
}

} // namespace quill

using namespace quill;

int CountDisplayModes() {
    EnsureList();
    return gDisplayModes.count;
}

DisplayMode DisplayModeAt(int index) {
    EnsureList();
    if (index < 0 || index >= gDisplayModes.count) return {-1, -1, -1, -1};
    return gDisplayModes.modes[index];
}

namespace quill {

int HasDisplayMode(int width, int height, int bits) {
    EnsureList();
    for (int i = 0; i < gDisplayModes.count; i++) {
        const DisplayMode &m = gDisplayModes.modes[i];
        if (m.width == width && m.height == height && m.bits == bits) return 1;
    }
    return 0;
}

int SwitchDisplayMode() {
    // The progress pieces and the verdict make one log line.
    char start[96];
    snprintf(start, sizeof start, "画面モードの変更処理を開始します %u x %u  %u bit ", (unsigned)ScreenWidth(),
             (unsigned)ScreenHeight(), (unsigned)ScreenDepth());
    LogWrite(start);
    LogIndentIn();
    int depth = ScreenDepth();
    if (depth != 16 && depth != 32) {
        LogIndentOut();
        return -1;
    }
    LogWrite("画面解像度を変更します... ");
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = kDevModeSize;
    mode.dmBitsPerPel = (DWORD)depth;
    mode.dmPelsWidth = (DWORD)ScreenWidth();
    mode.dmPelsHeight = (DWORD)ScreenHeight();
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (gScreen.refreshRate != 0) {
        mode.dmDisplayFrequency = (DWORD)gScreen.refreshRate;
        mode.dmFields |= DM_DISPLAYFREQUENCY;
    }
    bool switched = gDisplayModeOps.changeSettings(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
    if (!switched) {
        // The display may offer the mode but not at the requested rate.
        mode.dmFields &= ~(DWORD)DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = 0;
        gScreen.refreshRate = 0;
        switched = gDisplayModeOps.changeSettings(&mode, 0) == DISP_CHANGE_SUCCESSFUL;
    }
    if (!switched && ScreenWidth() == 320 && ScreenHeight() == 240) {
        gScreen.width = 640;
        gScreen.height = 480;
        mode.dmPelsWidth = 640;
        mode.dmPelsHeight = 480;
        gScreen.emulate320Fallback = 1;
        switched = gDisplayModeOps.changeSettings(&mode, 0) == DISP_CHANGE_SUCCESSFUL;
        if (switched) FitWindowToScreen();
    }
    if (!switched) {
        LogIndentOut();
        return LogWrite("画面モードの変更に失敗しました\n");
    }
    LogWrite("成功しました\n");
    LogIndentOut();
    return 0;
}

void RestoreDisplayMode() { gDisplayModeOps.changeSettings(nullptr, 0); }

} // namespace quill

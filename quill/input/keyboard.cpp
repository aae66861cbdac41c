// The keyboard table: read from the DirectInput keyboard device, or filled
// from the Windows key state through VkScanTable (without DirectInput, and on
// Windows Vista and later), at most once per millisecond tick.
#include "input/direct_input.h"

#include <string.h>

#include "frame/call_guard.h"
#include "frame/log.h"
#include "frame/system_dll.h"
#include "window/system_report.h"
#include "window/window.h"

namespace quill {

const VkScanPair VkScanTable[] = {
    // A to Z
    {65, 30}, {66, 48}, {67, 46}, {68, 32}, {69, 18}, {70, 33}, {71, 34}, {72, 35}, {73, 23}, {74, 36},
    {75, 37}, {76, 38}, {77, 50}, {78, 49}, {79, 24}, {80, 25}, {81, 16}, {82, 19}, {83, 31}, {84, 20},
    {85, 22}, {86, 47}, {87, 17}, {88, 45}, {89, 21}, {90, 44},
    // 0 to 9
    {48, 11}, {49, 2}, {50, 3}, {51, 4}, {52, 5}, {53, 6}, {54, 7}, {55, 8}, {56, 9}, {57, 10},
    // arrows: left, up, right, down
    {37, 203}, {38, 200}, {39, 205}, {40, 208},
    // punctuation of the Japanese layout
    {187, 39}, {186, 146}, {219, 26}, {221, 27}, {192, 145}, {226, 43}, {188, 51}, {222, 144},
    {189, 12}, {220, 125}, {190, 52}, {191, 53},
    // Delete, Escape, Space, Backspace, Tab, Enter
    {46, 211}, {27, 1}, {32, 57}, {8, 14}, {9, 15}, {13, 28},
    // numeric pad 0 to 9 and its operators
    {96, 82}, {97, 79}, {98, 80}, {99, 81}, {100, 75}, {101, 76}, {102, 77}, {103, 71}, {104, 72}, {105, 73},
    {106, 55}, {107, 78}, {109, 74}, {110, 83}, {111, 181},
    // Enter again, for the numeric pad's Enter
    {13, 156},
    // shift, control
    {160, 42}, {161, 54}, {162, 29}, {163, 157},
    // Page Up, Page Down, End, Home, Insert
    {33, 201}, {34, 209}, {35, 207}, {36, 199}, {45, 210},
    // Alt
    {164, 56}, {165, 184},
    // Scroll Lock, Caps Lock, Pause
    {145, 70}, {20, 58}, {19, 197},
    // F1 to F12
    {112, 59}, {113, 60}, {114, 61}, {115, 62}, {116, 63}, {117, 64}, {118, 65}, {119, 66}, {120, 67},
    {121, 68}, {122, 87}, {123, 88},
    {0xFFFF, 0xFFFF},
};

namespace {

uint32_t Now() { return gSys.timeGetTime ? gSys.timeGetTime() : GetTickCount(); }

// The Windows key state, read only by the thread inside the call guard.
int RefreshFromWindows(int fromQuery) {
    uint32_t now = Now();
    if (!CallGuardHeldByMe() || now == gInput.lastRefresh) return 0;
    gInput.lastRefresh = now;
    if (fromQuery && PumpPass() == -1) return 0;
    BYTE state[256];
    GetKeyboardState(state);
    memset(gInput.keyTable, 0, sizeof gInput.keyTable);
    for (const VkScanPair *p = VkScanTable; p->virtualKey != 0xFFFF; p++)
        gInput.keyTable[p->scanCode] = state[p->virtualKey];
    gInput.mouseButtons[0] = state[VK_LBUTTON] >> 7;
    gInput.mouseButtons[1] = state[VK_RBUTTON] >> 7;
    gInput.mouseButtons[2] = state[VK_MBUTTON] >> 7;
    return 1;
}

int RefreshFromDirectInput(int fromQuery) {
    uint32_t now = Now();
    bool signalled = gInput.keyboardEvent && WaitForSingleObject(gInput.keyboardEvent, 0) == WAIT_OBJECT_0;
    if (now == gInput.lastRefresh && !signalled) return 0;
    if (fromQuery && PumpPass() == -1) return 0;
    // The device may have been lost (another program took it): take it back once.
    if (FAILED(gInput.keyboard->GetDeviceState(sizeof gInput.keyTable, gInput.keyTable))) {
        gInput.keyboard->Acquire();
        if (FAILED(gInput.keyboard->GetDeviceState(sizeof gInput.keyTable, gInput.keyTable))) return 0;
    }
    gInput.lastRefresh = now;
    if (signalled) ResetEvent(gInput.keyboardEvent);
    return 1;
}

} // namespace

bool KeyboardFromWindows() {
    return !HasDirectInput() || !gInput.keyboard || WindowsVersion() >= kOsWindowsVista;
}

int UpdateKeyboardState(int fromQuery) {
    if (gInput.refreshing) return 0;
    gInput.refreshing = 1;
    uint8_t before[sizeof gInput.keyTable];
    memcpy(before, gInput.keyTable, sizeof before);
    int refreshed = KeyboardFromWindows() ? RefreshFromWindows(fromQuery) : RefreshFromDirectInput(fromQuery);
    if (refreshed) {
        gInput.refreshCount++;
        NoteKeyEdges(before, gInput.keyTable);
    }
    gInput.refreshing = 0;
    return refreshed;
}

} // namespace quill

using namespace quill;

int IsKeyDown(int scanCode) {
    HoldWhileDeactivated();
    if (!gInput.directInput) {
        if (WindowClosing()) return 0;
        return StartInput();
    }
    UpdateKeyboardState(1);
    return (gInput.keyTable[(uint8_t)scanCode] & 0x80) ? 1 : 0;
}

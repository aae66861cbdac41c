// The desktop's display modes and the GDI display switch.
#ifndef QUILL_GRAPHICS_DISPLAY_MODE_H
#define QUILL_GRAPHICS_DISPLAY_MODE_H

#include <windows.h>

#include "quill.h"

namespace quill {

// The desktop's modes of 16 or more bits per pixel, in enumeration order.
struct DisplayModeList {
    int count;
    DisplayMode *modes; // process heap; null when empty
    int built;
};

extern DisplayModeList gDisplayModes;

// The two system calls of this file, replaceable so that a display other than
// the test machine's can be described.
struct DisplayModeOps {
    BOOL(WINAPI *enumSettings)(LPCSTR device, DWORD index, DEVMODEA *mode);
    LONG(WINAPI *changeSettings)(DEVMODEA *mode, DWORD flags);
};

extern DisplayModeOps gDisplayModeOps;

void FreeDisplayModeList();
// Switches the display to the mode of the screen settings. 0 or -1.
int SwitchDisplayMode();
// Puts the desktop's own mode back.
void RestoreDisplayMode();

} // namespace quill

#endif

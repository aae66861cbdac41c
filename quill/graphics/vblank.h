// Vertical-blank timing through a DirectDraw 7 object: the measured period of
// the display and a wait for the next blank that sleeps until shortly before it.
#ifndef QUILL_GRAPHICS_VBLANK_H
#define QUILL_GRAPHICS_VBLANK_H

#include <windows.h>
#include <objbase.h>
#include <stdint.h>

struct IDirectDraw7;

namespace quill {

struct VBlankTiming {
    IDirectDraw7 *directDraw; // used only to wait for the blank; made at the first wait
    IClassFactory *factory;   // DirectDraw's class factory, taken at start-up
    int64_t period;           // microseconds; -1 = unknown
    int64_t lastBlank;        // microsecond clock after the last blank waited for
};

extern VBlankTiming gVBlank;

// The clock, the sleep and the blank wait, replaceable so that the pacing
// rules can be followed on a clock the caller controls.
struct VBlankOps {
    int64_t (*now)();
    void (*sleep)(DWORD ms);
    void (*waitBlank)();
};

extern VBlankOps gVBlankOps;
extern const VBlankOps kSystemVBlankOps;

int OpenDirectDraw();
void CloseDirectDraw();
// Measures the period over at most 60 blanks. Returns 0.
int MeasureVBlankPeriod();
// Waits for the next vertical blank, sleeping in 1 ms steps until 3 ms before it.
void WaitVBlankPaced();

} // namespace quill

#endif

// Clocks and waits: a 64-bit microsecond clock fed by the best source found at
// start-up and a 31-bit millisecond clock from the multimedia timer.
#ifndef QUILL_WINDOW_CLOCK_H
#define QUILL_WINDOW_CLOCK_H

#include <stdint.h>
#include "quill.h"

namespace quill {

struct ClockState {
    int counterUsable;
    int64_t counterFrequency;
    int tscUsable;
    int64_t tscFrequency;
    unsigned timerPeriod;
    int periodBegun;
};

extern ClockState gClock;

// Marks the performance counter usable when its frequency is not 0.
void QueryCounterFrequency();
// Raises the multimedia timer's resolution and, with a usable performance
// counter, runs the precision test that picks the time source.
void StartTimers();
// Ends the timer period that StartTimers began.
void EndTimers();

// The processor's time-stamp counter.
uint64_t ReadTimeStamp();

// a * b / c with a 128-bit intermediate; the low 64 bits of the quotient.
uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t c);

} // namespace quill

#endif

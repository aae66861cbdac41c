// Clocks and waits.
#include "window/clock.h"

#include "frame/log.h"
#include "frame/system_dll.h"
#include "frame/library_state.h"

namespace quill {

// Shared clock state: QueryCounterFrequency and StartTimers set the counter and timer fields, and
// WriteSystemReport sets tscUsable and tscFrequency. While a field is zero, its source stays off.
ClockState gClock = {0, 0, 0, 0, 0, 0};

namespace {

// 64 x 64 -> 128-bit product as (high, low), from 32-bit pieces so that the
// 32-bit build needs no 128-bit type.
void Mul64x64(uint64_t a, uint64_t b, uint64_t *high, uint64_t *low) {
    // Splitting into 32-bit halves keeps every partial product within 64 bits, since (2^32 - 1)^2
    // is below 2^64.
    uint64_t aLo = (uint32_t)a, aHi = a >> 32, bLo = (uint32_t)b, bHi = b >> 32;
    uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    // middle adds the carry half of ll to the low halves of both cross products, at most about 3 *
    // 2^32, and its top bits carry into high. Example: a = b = 2^32 leaves only hh = 1, so high is
    // 1 and low is 0.
    uint64_t middle = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
    *low = (middle << 32) | (uint32_t)ll;
    *high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
}

// (high:low) / d, low 64 bits of the quotient, by shift and subtract.
uint64_t Div128By64(uint64_t high, uint64_t low, uint64_t d) {
    uint64_t remainder = 0, quotient = 0;
    // Shift and subtract over all 128 bits. top keeps the bit shifted out, because a remainder at
    // or above 2^64 always exceeds d. Quotient bits above 63 are dropped. Example: (1:0) / 2
    // subtracts first at bit 63 and gives 2^63.
    for (int bit = 127; bit >= 0; bit--) {
        uint64_t top = remainder >> 63;
        remainder = (remainder << 1) | ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1);
        if (top || remainder >= d) {
            remainder -= d;
            if (bit < 64) quotient |= 1ull << bit;
        }
    }
    return quotient;
}

} // namespace

uint64_t ReadTimeStamp() {
    unsigned lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    return ((uint64_t)hi << 32) | lo;
}

uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t c) {
    // A zero divisor gives 0. Example: MulDiv64(3000000000, 1000000, 3000000000) is 1000000
    // microseconds.
    if (c == 0) return 0;
    uint64_t high, low;
    Mul64x64(a, b, &high, &low);
    return Div128By64(high, low, c);
}

void QueryCounterFrequency() {
    LARGE_INTEGER f;
    gClock.counterFrequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    gClock.counterUsable = gClock.counterFrequency != 0;
}

} // namespace quill

using namespace quill;

// Sources are tried in order. The time-stamp counter is used only when asked for, the library is
// ready and a frequency was measured; then comes the performance counter, then timeGetTime in
// whole milliseconds, and -1 when none is there. SleepFor passes 0, so all its readings come from
// one source.
int64_t ReadMicroClock(int useTsc) {
    if (gClock.tscUsable && useTsc && LibraryReady() && gClock.tscFrequency)
        return (int64_t)MulDiv64(ReadTimeStamp(), 1000000, (uint64_t)gClock.tscFrequency);
    if (gClock.counterUsable) {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        return (int64_t)MulDiv64((uint64_t)c.QuadPart, 1000000, (uint64_t)gClock.counterFrequency);
    }
    if (gSys.timeGetTime) return (int64_t)gSys.timeGetTime() * 1000;
    return -1;
}

int ReadMilliClock() {
    if (!gSys.timeGetTime) return -1;
    // Masked to 31 bits so a reading is never negative and never equals the -1 that means no
    // timer.
    return (int)(gSys.timeGetTime() & 0x7FFFFFFF);
}

int ReadDateTime(DateTimeRecord *out) {
    if (!out) return -1;
    SYSTEMTIME t;
    GetLocalTime(&t);
    out->year = t.wYear;
    out->month = t.wMonth;
    out->day = t.wDay;
    out->hour = t.wHour;
    out->minute = t.wMinute;
    out->second = t.wSecond;
    return 0;
}

namespace quill {

void StartTimers() {
    QueryCounterFrequency();
    TIMECAPS caps = {};
    if (gSys.timeGetDevCaps && gSys.timeGetDevCaps(&caps, sizeof caps) == 0 && gSys.timeBeginPeriod) {
        gClock.timerPeriod = caps.wPeriodMin;
        gSys.timeBeginPeriod(gClock.timerPeriod);
        gClock.periodBegun = 1;
    }
    if (!gClock.counterUsable || !gSys.timeGetTime) return;

    // Count how often each source changes within (at most) one second; the
    // performance counter stays the source unless the multimedia timer changed
    // more often.
    LogWrite("タイマーの精度を検査します\n");
    // The loop stops when either source reaches 60 changes, or after one second. A counter that
    // changes on nearly every pass reaches 60 first, so the multimedia timer wins only over a
    // coarser counter.
    int m = 0, p = 0;
    DWORD lastMilli = gSys.timeGetTime();
    LARGE_INTEGER lastCounter, counter;
    QueryPerformanceCounter(&lastCounter);
    DWORD start = gSys.timeGetTime();
    while (m != 60 && p != 60) {
        if (gSys.timeGetTime() - start >= 1000) break;
        QueryPerformanceCounter(&counter);
        if (counter.QuadPart != lastCounter.QuadPart) {
            p++;
            lastCounter = counter;
        }
        DWORD milli = gSys.timeGetTime();
        if (milli != lastMilli) {
            m++;
            lastMilli = milli;
        }
    }
    LogPrintf("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", m, p);
    LogWrite(" ");
    // Ties keep the counter. Clearing counterUsable sends ReadMicroClock's counter path to
    // timeGetTime.
    if (m > p) {
        LogPrintf("Multi Media Timer を使用します Timer 精度 : %d.00 ms ", (int)gClock.timerPeriod);
        gClock.counterUsable = 0;
    } else {
        LogPrintf("パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ", gClock.counterFrequency / 1000.0);
    }
    LogWrite(" ");
}

void EndTimers() {
    if (gClock.periodBegun && gSys.timeEndPeriod) gSys.timeEndPeriod(gClock.timerPeriod);
    gClock.periodBegun = 0;
}

} // namespace quill

int SleepFor(int ms) {
    int64_t start = ReadMicroClock(0);
    if (start < 0) {
        // No clock yet (before start-up): a plain sleep instead of spinning forever.
        if (ms > 0) Sleep((DWORD)ms);
        return 0;
    }
    // Example: ms = 16 gives d = 16000. A negative ms puts end before start, so both loops end at
    // once.
    int32_t d = (int32_t)((uint32_t)ms * 1000u);
    int64_t end = start + d;
    // Waits over 4 ms pump and sleep in 1 ms steps until 4 ms remain, then spin. A nonzero pump
    // result ends that phase early, but the spin still runs to end.
    if (d > 4000) {
        for (;;) {
            if (PumpMessages() != 0) break;
            if (ReadMicroClock(0) >= end - 4000) break;
            Sleep(1);
        }
    }
    while (ReadMicroClock(0) < end) {
    }
    return 0;
}

// Facts about the machine, learnt and written to the log at start-up.
#ifndef QUILL_WINDOW_SYSTEM_REPORT_H
#define QUILL_WINDOW_SYSTEM_REPORT_H

#include <windows.h>
#include <stdint.h>

namespace quill {

// The Windows versions the library tells apart, in order of release.
enum OsCode {
    kOsWindows31 = 0,
    kOsWindows95 = 1,
    kOsWindows98 = 2,
    kOsWindowsMe = 3,
    kOsWindowsNT351 = 260,
    kOsWindowsNT4 = 261,
    kOsWindows2000 = 262,
    kOsWindowsXP = 263,
    kOsWindowsVista = 264, // and later: the display mode is switched through GDI
    kOsWindows7 = 265,
};

struct SystemFacts {
    int processors;   // logical processors
    int osCode;       // an OsCode; unchanged for versions not listed there
    char osText[256]; // "WindowsXP ( Build 2600 Service Pack 3 )"
    int mmxUsable, sseUsable, sse2Usable;
    int cpuSpeed;     // MHz, measured with the time-stamp counter
    char cpuName[49];
    int64_t totalMemory, freeMemory; // bytes of physical memory
};

extern SystemFacts gSystemFacts;

// The facts as the subsystems above the window read them.
int ProcessorCount();
int WindowsVersion(); // an OsCode
// Test hook: makes the library take the machine for another Windows version.
void SetWindowsVersionForTest(int osCode);

void WriteSystemReport();
void WriteMemoryReport();

// Ticks per second of the processor's time-stamp counter, timed against the
// performance counter (or, without one, the multimedia timer); 0 when neither
// can be read.
int64_t MeasureTimeStampFrequency();

// The name suffix and code that a version record gives: "XP" and 263 for
// Windows XP, and so on. Returns the code, or `unchanged` for other versions.
int DescribeWindowsVersion(const OSVERSIONINFOA &version, char *suffix, size_t suffixSize, int unchanged);

} // namespace quill

#endif

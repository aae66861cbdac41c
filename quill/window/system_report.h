// Facts about the machine, learnt and written to the log at start-up.
#ifndef QUILL_WINDOW_SYSTEM_REPORT_H
#define QUILL_WINDOW_SYSTEM_REPORT_H

#include <windows.h>
#include <stdint.h>

namespace quill {

struct SystemFacts {
    int processors;   // logical processors
    int osCode;       // 0 Windows 3.1, 1 95, 2 98, 3 Me, 260 NT 3.51, 261 NT 4.0,
                      // 262 2000, 263 XP, 264 Vista, 265 7; unchanged for others
    char osText[256]; // "WindowsXP ( Build 2600 Service Pack 3 )"
    int mmxUsable, sseUsable, sse2Usable;
    int cpuSpeed;     // MHz, measured with the time-stamp counter
    char cpuName[49];
    int64_t totalMemory, freeMemory; // bytes of physical memory
};

extern SystemFacts gSystemFacts;

void WriteSystemReport();
void WriteMemoryReport();

// The name suffix and code that a version record gives: "XP" and 263 for
// Windows XP, and so on. Returns the code, or `unchanged` for other versions.
int DescribeWindowsVersion(const OSVERSIONINFOA &version, char *suffix, size_t suffixSize, int unchanged);

} // namespace quill

#endif

// The start-up description of the machine: processors, Windows version,
// processor features and speed, and memory.
#include "window/system_report.h"

#include <cpuid.h>
#include <stdio.h>
#include <string.h>

#include "frame/log.h"
#include "frame/system_dll.h"
#include "window/clock.h"

namespace quill {

// Zero until WriteSystemReport and WriteMemoryReport fill it. osCode therefore starts as
// kOsWindows31 and keeps its value for versions DescribeWindowsVersion does not know.
SystemFacts gSystemFacts = {};

namespace {

const char *const kLibraryVersion = "1.0";

// vendor and brand hold 12 and 48 characters plus a terminator, which the zero initialisation
// supplies.
struct CpuInfo {
    int hasCpuid;
    char vendor[13];
    int hasTsc;
    int level; // 0 no cpuid, 1 cpuid, 3 MMX, 4 SSE, 5 SSE2
    char brand[49];
};

CpuInfo ReadCpuInfo() {
    CpuInfo info = {};
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid_max tests the ID flag of the flags register on 32-bit processors.
    if (__get_cpuid_max(0, nullptr) == 0) return info;
    info.hasCpuid = 1;
    info.level = 1;
    // Leaf 0 spells the vendor in EBX, EDX, ECX order.
    __cpuid(0, eax, ebx, ecx, edx);
    memcpy(info.vendor, &ebx, 4);
    memcpy(info.vendor + 4, &edx, 4);
    memcpy(info.vendor + 8, &ecx, 4);
    __cpuid(1, eax, ebx, ecx, edx);
    // Leaf 1 EDX holds bit 4 for the time-stamp counter, 23 for MMX, 25 for SSE and 26 for SSE2.
    // The levels nest, so SSE2 is reported only together with SSE, and SSE only with MMX.
    info.hasTsc = (edx >> 4) & 1;
    if (edx & (1u << 23)) {
        info.level = 3;
        if (edx & (1u << 25)) {
            info.level = 4;
            if (edx & (1u << 26)) info.level = 5;
        }
    }
    // Leaves 0x80000002 to 0x80000004 give 16 bytes each of the brand string.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        unsigned regs[12];
        for (unsigned i = 0; i < 3; i++)
            __cpuid(0x80000002u + i, regs[i * 4], regs[i * 4 + 1], regs[i * 4 + 2], regs[i * 4 + 3]);
        memcpy(info.brand, regs, 48);
    }
    return info;
}

// A reading of the time-stamp counter and the performance counter taken
// together: the time-stamp counter is read on both sides of the other, and of
// a few tries the tightest pair is kept, so that a thread switch between the
// two reads cannot skew it.
struct ClockPair {
    uint64_t stamp;
    int64_t counter;
};

ClockPair ReadClockPair() {
    ClockPair best = {0, 0};
    uint64_t tightest = ~0ull;
    for (int i = 0; i < 5; i++) {
        LARGE_INTEGER counter;
        uint64_t before = ReadTimeStamp();
        QueryPerformanceCounter(&counter);
        uint64_t after = ReadTimeStamp();
        if (after - before < tightest) {
            tightest = after - before;
            // The stamp is the midpoint of the two reads. Example: before 1000 and after 1200 give
            // stamp 1100 and a gap of 200.
            best = {before + (after - before) / 2, counter.QuadPart};
        }
    }
    return best;
}

} // namespace

int64_t MeasureTimeStampFrequency() {
    if (gClock.counterUsable && gClock.counterFrequency > 0) {
        // 10 ms of the performance counter pin the rate down far closer than
        // the multimedia timer's millisecond steps could in ten times as long.
        ClockPair start = ReadClockPair();
        // Example: a 10 MHz counter gives a span of 100000 counts. If the stamps then differ by
        // 30000000 and the counters by 100050, the result is 30000000 * 10000000 / 100050 =
        // 2998500749 ticks per second.
        const int64_t span = gClock.counterFrequency / 100;
        LARGE_INTEGER now;
        do {
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.counter < span);
        ClockPair end = ReadClockPair();
        // Guards the division against a counter that did not advance.
        if (end.counter <= start.counter) return 0;
        return (int64_t)MulDiv64(end.stamp - start.stamp, (uint64_t)gClock.counterFrequency,
                                 (uint64_t)(end.counter - start.counter));
    }
    if (!gSys.timeGetTime) return 0;
    uint64_t before = ReadTimeStamp();
    DWORD start = gSys.timeGetTime();
    while (gSys.timeGetTime() - start < 100) {
    }
    // The stamps over 100 ms of the multimedia timer, times 10, give ticks per second; the result
    // is only as fine as the timer's millisecond steps.
    return (int64_t)((ReadTimeStamp() - before) * 10);
}

// The first letter of szCSDVersion tells the OSR2 and SE editions apart. Example: NT 5.1 writes
// "XP" and returns kOsWindowsXP, while an NT 6.2 record writes an empty suffix and returns
// unchanged.
int DescribeWindowsVersion(const OSVERSIONINFOA &v, char *suffix, size_t size, int unchanged) {
    const char *name = "";
    int code = unchanged;
    const char *sp = v.szCSDVersion;
    char buffer[16] = "";
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        name = "3.1";
        code = kOsWindows31;
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (v.dwMinorVersion == 0) {
            snprintf(buffer, sizeof buffer, "95%s", sp[0] == 'C' ? "OSR2" : "");
            name = buffer;
            code = kOsWindows95;
        } else if (v.dwMinorVersion == 10) {
            snprintf(buffer, sizeof buffer, "98%s", sp[0] == 'A' ? "SE" : "");
            name = buffer;
            code = kOsWindows98;
        } else if (v.dwMinorVersion == 90) {
            name = "Me";
            code = kOsWindowsMe;
        }
        break;
    case VER_PLATFORM_WIN32_NT:
        if (v.dwMajorVersion == 3) {
            name = "NT 3.51";
            code = kOsWindowsNT351;
        } else if (v.dwMajorVersion == 4) {
            name = "4.0";
            code = kOsWindowsNT4;
        } else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) {
            name = "2000";
            code = kOsWindows2000;
        } else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) {
            name = "XP";
            code = kOsWindowsXP;
        } else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 0) {
            name = "Vista";
            code = kOsWindowsVista;
        } else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 1) {
            name = "7";
            code = kOsWindows7;
        }
        break;
    default:
        break;
    }
    snprintf(suffix, size, "%s", name);
    return code;
}

void WriteSystemReport() {
    SystemFacts &f = gSystemFacts;
    LogWrite("システムの情報を出力します\n");
    LogIndentIn();
    LogPrintf("Ｑｕｉｌｌライブラリ Ver%s", kLibraryVersion);

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    f.processors = (int)si.dwNumberOfProcessors;
    // A process held to fewer processors than the machine has runs on those only.
    DWORD_PTR processMask = 0, systemMask = 0;
    // bits &= bits - 1 clears the lowest set bit, so the loop counts the set bits. Example: mask
    // 0b1011 takes three steps and gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask) {
        int allowed = 0;
        for (DWORD_PTR bits = processMask; bits; bits &= bits - 1) allowed++;
        if (allowed < f.processors) f.processors = allowed;
    }
    LogPrintf("論理プロセッサの数 : %d", f.processors);

    LogWrite("ＯＳ  ");
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    char suffix[32];
    // Passing the current osCode keeps it for unknown versions.
    f.osCode = DescribeWindowsVersion(version, suffix, sizeof suffix, f.osCode);
    // Windows 9x keeps the version in the build number's high word.
    DWORD build = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? version.dwBuildNumber & 0xFFFF
                                                                      : version.dwBuildNumber;
    char name[48];
    snprintf(name, sizeof name, "Windows%s", suffix);
    snprintf(f.osText, sizeof f.osText, "%s ( Build %d %s )", name, (int)build, version.szCSDVersion);
    LogPrintf("%s", f.osText);

    TIMECAPS caps;
    if (gSys.timeGetDevCaps && gSys.timeBeginPeriod && gSys.timeGetDevCaps(&caps, sizeof caps) == 0)
        gSys.timeBeginPeriod(caps.wPeriodMin);

    CpuInfo cpu = ReadCpuInfo();
    // tscFrequency is set only for a positive measurement, so when measuring fails,
    // ReadMicroClock's stamp path stays off.
    gClock.tscUsable = cpu.hasTsc;
    if (cpu.hasTsc) {
        int64_t frequency = MeasureTimeStampFrequency();
        if (frequency > 0) {
            gClock.tscFrequency = frequency;
            // Example: 2998500749 Hz gives cpuSpeed 2998, which is logged as 3.00 GHz.
            f.cpuSpeed = (int)(frequency / 1000000);
            LogPrintf("ＣＰＵ動作速度：大体%.2fGHz", f.cpuSpeed / 1000.0);
        }
    }

    // Levels 0 and 1 leave all three flags 0; level 3 sets MMX, 4 adds SSE and 5 adds SSE2.
    switch (cpu.level) {
    case 0: LogWrite("ＣＰＵＩＤ命令は使えません\n"); break;
    case 1: LogWrite("ＭＭＸは使えません\n"); break;
    default:
        LogWrite("ＭＭＸ命令を使用します\n");
        f.mmxUsable = 1;
        if (cpu.level >= 4) {
            LogWrite("ＳＳＥ命令が使用可能です\n");
            f.sseUsable = 1;
        }
        if (cpu.level >= 5) {
            LogWrite("ＳＳＥ２命令が使用可能です\n");
            f.sse2Usable = 1;
        }
        break;
    }

    if (cpu.hasCpuid) {
        LogWrite("ＣＰＵベンダ：");
        // Only four bytes are copied each time, so part's fifth byte stays the terminator.
        char part[5] = "";
        for (int i = 0; i < 3; i++) {
            memcpy(part, cpu.vendor + i * 4, 4);
            LogWrite(part);
        }
        LogWrite("\n");
        if (cpu.brand[0]) {
            LogPrintf("ＣＰＵ名：%s", cpu.brand);
            snprintf(f.cpuName, sizeof f.cpuName, "%s", cpu.brand);
        }
    }
    LogIndentOut();
}

void WriteMemoryReport() {
    SystemFacts &f = gSystemFacts;
    bool obtained = false;
    typedef BOOL(WINAPI * StatusEx)(LPMEMORYSTATUSEX);
    StatusEx statusEx = nullptr;
    // GlobalMemoryStatusEx is looked up only for codes above kOsWindowsNT4, which excludes all the
    // 9x codes. osCode comes from WriteSystemReport; until that runs, osCode is 0 and the fallback
    // below is used.
    if (f.osCode > kOsWindowsNT4) {
        HMODULE kernel = GetModuleHandleA("Kernel32.dll");
        if (kernel) statusEx = reinterpret_cast<StatusEx>(reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
    }
    if (statusEx) {
        MEMORYSTATUSEX status = {};
        status.dwLength = sizeof status;
        if (statusEx(&status)) {
            f.totalMemory = (int64_t)status.ullTotalPhys;
            f.freeMemory = (int64_t)status.ullAvailPhys;
            obtained = true;
        }
    }
    if (!obtained) {
        MEMORYSTATUS status = {};
        status.dwLength = sizeof status;
        GlobalMemoryStatus(&status);
        f.totalMemory = (int64_t)status.dwTotalPhys;
        f.freeMemory = (int64_t)status.dwAvailPhys;
    }
    // 1048576 bytes make one MB.
    LogPrintf("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", f.totalMemory / 1048576.0, f.freeMemory / 1048576.0);
    char debug[64];
    snprintf(debug, sizeof debug, "%.2fMB\n", f.freeMemory / 1048576.0);
    OutputDebugStringA(debug);
}

int ProcessorCount() { return gSystemFacts.processors; }

int WindowsVersion() { return gSystemFacts.osCode; }

void SetWindowsVersionForTest(int osCode) { gSystemFacts.osCode = osCode; }

} // namespace quill

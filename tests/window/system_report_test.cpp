// The start-up report of the machine, read back from "Log.txt", and the
// version rule behind the OS line.
#include <gtest/gtest.h>

#include <cpuid.h>
#include <x86intrin.h>
#include <string.h>

#include "common/test_util.h"
#include "window/clock.h"
#include "window/system_report.h"
#include "quill.h"

using namespace quill;

namespace {

// servicePack is copied with strcpy, so it must fit szCSDVersion.
OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char *servicePack) {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    strcpy(v.szCSDVersion, servicePack);
    return v;
}

// The fourth argument to DescribeWindowsVersion is the code returned for versions the rule does
// not name; those rows expect 42 back and an empty suffix.
TEST(SystemReport, VersionRule) {
    struct Case {
        OSVERSIONINFOA version;
        const char *suffix;
        int code;
    } cases[] = {
        {Version(VER_PLATFORM_WIN32s, 3, 10, 0, ""), "3.1", 0},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, " C"), "95", 1},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1111, "C"), "95OSR2", 1},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, ""), "98", 2},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A "), "98SE", 2},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""), "Me", 3},
        {Version(VER_PLATFORM_WIN32_NT, 3, 51, 1057, ""), "NT 3.51", 260},
        {Version(VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"), "4.0", 261},
        {Version(VER_PLATFORM_WIN32_NT, 5, 0, 2195, ""), "2000", 262},
        {Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3"), "XP", 263},
        {Version(VER_PLATFORM_WIN32_NT, 6, 0, 6002, ""), "Vista", 264},
        {Version(VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1"), "7", 265},
        // Newer versions get no suffix and leave the code as it was.
        {Version(VER_PLATFORM_WIN32_NT, 6, 2, 9200, ""), "", 42},
        {Version(VER_PLATFORM_WIN32_NT, 10, 0, 19045, ""), "", 42},
        {Version(VER_PLATFORM_WIN32_NT, 5, 2, 3790, ""), "", 42},
    };
    for (const Case &c : cases) {
        char suffix[32];
        EXPECT_EQ(DescribeWindowsVersion(c.version, suffix, sizeof suffix, 42), c.code) << c.suffix;
        EXPECT_STREQ(suffix, c.suffix);
    }
}

// Each test starts the library in a window and snapshots the log once, straight after start-up;
// TearDown shuts it down again.
class StartedLibrary : public testing::Test {
protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillReportTest");
        ASSERT_EQ(LibraryStartup(), 0);
        lines = ReadLog();
    }
    void TearDown() override { LibraryShutdown(); }
    std::vector<LogLine> lines;
};

// The report is checked by position relative to its heading: library name, processor count and OS
// line, then one CPU speed line only when the time-stamp counter is present, then the
// instruction-set lines and the vendor.
TEST_F(StartedLibrary, ReportLinesAndIndentation) {
    int at = FindLogLine(lines, "システムの情報を出力します");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at].tabs, 0);
    EXPECT_EQ(lines[at + 1].text, "Ｑｕｉｌｌライブラリ Ver1.0");
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(lines[at + 2].text, "論理プロセッサの数 : " + std::to_string(si.dwNumberOfProcessors));
    EXPECT_EQ(gSystemFacts.processors, (int)si.dwNumberOfProcessors);

    // The OS line follows the version rule for whatever Windows reports.
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    char suffix[32];
    // -7 marks an unrecognised version; the library is expected to store 0 in that case.
    int code = DescribeWindowsVersion(v, suffix, sizeof suffix, -7);
    char os[256];
    snprintf(os, sizeof os, "ＯＳ  Windows%s ( Build %d %s )", suffix, (int)v.dwBuildNumber, v.szCSDVersion);
    EXPECT_EQ(lines[at + 3].text, os);
    EXPECT_EQ(gSystemFacts.osCode, code == -7 ? 0 : code);

    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    int next = at + 4;
    // Bit 4 of EDX from CPUID leaf 1 is the time-stamp counter flag, which decides whether the
    // speed line was written.
    if (edx & (1u << 4)) {
        EXPECT_EQ(lines[next].text.rfind("ＣＰＵ動作速度：大体", 0), 0u) << lines[next].text;
        EXPECT_GT(gSystemFacts.cpuSpeed, 100);
        EXPECT_EQ(gClock.tscUsable, 1);
        next++;
    }
    // On x86-64 the processor always has MMX, SSE and SSE2.
    EXPECT_EQ(lines[next].text, "ＭＭＸ命令を使用します");
    EXPECT_EQ(lines[next + 1].text, "ＳＳＥ命令が使用可能です");
    EXPECT_EQ(lines[next + 2].text, "ＳＳＥ２命令が使用可能です");
    EXPECT_TRUE(gSystemFacts.mmxUsable && gSystemFacts.sseUsable && gSystemFacts.sse2Usable);

    // The vendor string is the twelve bytes of EBX, EDX and ECX from leaf 0, in that order.
    __cpuid(0, eax, ebx, ecx, edx);
    char vendor[13] = {};
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    EXPECT_EQ(lines[next + 3].text, std::string("ＣＰＵベンダ：") + vendor);
    if (gSystemFacts.cpuName[0]) {
        EXPECT_EQ(lines[next + 4].text, std::string("ＣＰＵ名：") + gSystemFacts.cpuName);
    }
    // The tab check ends at the vendor line, so the optional name line's indentation is not
    // tested.
    for (int i = at + 1; i <= next + 3; i++) EXPECT_EQ(lines[i].tabs, 1) << lines[i].text;
}

// The loop keeps the last matching memory line if the log holds several.
TEST_F(StartedLibrary, MemoryLineBeforeTheTimerTest) {
    int memory = -1;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].text.rfind("メモリ総量:", 0) == 0) memory = (int)i;
    ASSERT_GE(memory, 0);
    double total = 0, available = 0;
    ASSERT_EQ(sscanf(lines[memory].text.c_str() + strlen("メモリ総量:"), "%lfMB", &total), 1);
    const char *free = strstr(lines[memory].text.c_str(), "空きメモリ領域:");
    ASSERT_NE(free, nullptr);
    ASSERT_EQ(sscanf(free + strlen("空きメモリ領域:"), "%lfMB", &available), 1);
    EXPECT_GT(total, 64.0);
    EXPECT_GT(available, 0.0);
    EXPECT_LE(available, total);
    // totalMemory is in bytes; dividing by 1048576 gives the MB written in the log, within 0.01.
    EXPECT_NEAR(total, gSystemFacts.totalMemory / 1048576.0, 0.01);
    EXPECT_GT(FindLogLine(lines, "タイマーの精度を検査します"), memory);
}

// The time-stamp counter's rate measured here, apart from the library: its
// ticks over 300 ms of the performance counter, each end read between two
// reads of the time-stamp counter that lie close together.
double IndependentTimeStampRate() {
    // Of 20 attempts, keeps the counter read whose surrounding time-stamp reads were closest
    // together, and takes their midpoint as its stamp.
    auto pair = [](uint64_t *stamp, int64_t *counter) {
        uint64_t closest = ~0ull;
        for (int i = 0; i < 20; i++) {
            LARGE_INTEGER c;
            uint64_t before = __rdtsc();
            QueryPerformanceCounter(&c);
            uint64_t after = __rdtsc();
            if (after - before < closest) {
                closest = after - before;
                *stamp = before + (after - before) / 2;
                *counter = c.QuadPart;
            }
        }
    };
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    uint64_t stamp0 = 0, stamp1 = 0;
    int64_t counter0 = 0, counter1 = 0;
    pair(&stamp0, &counter0);
    Sleep(300);
    pair(&stamp1, &counter1);
    // Time-stamp ticks per counter tick times counter frequency: 9e8 ticks while a 10 MHz counter
    // moves 3e6 gives 3e9 Hz.
    return (double)(stamp1 - stamp0) * (double)frequency.QuadPart / (double)(counter1 - counter0);
}

TEST_F(StartedLibrary, TimeStampRateMatchesAnIndependentMeasurement) {
    if (!gClock.tscUsable) GTEST_SKIP() << "no time-stamp counter";
    const double expected = IndependentTimeStampRate();
    // Below 1e8 Hz the measurement itself is taken as broken, before the 5% comparisons.
    ASSERT_GT(expected, 1e8);
    // The rate start-up found, and both ways of measuring it: against the
    // performance counter, and against the multimedia timer on a machine
    // whose performance counter cannot be used.
    EXPECT_NEAR((double)gClock.tscFrequency, expected, expected * 0.05);
    EXPECT_NEAR((double)MeasureTimeStampFrequency(), expected, expected * 0.05);
    // Clearing counterUsable forces the multimedia-timer path; the saved value is put back before
    // any further assertion so TearDown and later tests see the real setting.
    const int counterUsable = gClock.counterUsable;
    gClock.counterUsable = 0;
    const int64_t byTimer = MeasureTimeStampFrequency();
    gClock.counterUsable = counterUsable;
    EXPECT_NEAR((double)byTimer, expected, expected * 0.05);
}

TEST_F(StartedLibrary, MicroClockUsesTheTimeStampCounterWhenAsked) {
    if (!gClock.tscUsable) GTEST_SKIP() << "no time-stamp counter";
    int64_t tscStart = ReadMicroClock(1), counterStart = ReadMicroClock(0);
    Sleep(100);
    int64_t tscTaken = ReadMicroClock(1) - tscStart, counterTaken = ReadMicroClock(0) - counterStart;
    // Both clocks must agree within 10% over the same roughly 100 ms sleep.
    EXPECT_NEAR((double)tscTaken, (double)counterTaken, counterTaken * 0.1);
}

} // namespace

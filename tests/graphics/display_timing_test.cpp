// Display modes and vertical-blank timing on displays and clocks the test
// describes: the mode list, the three attempts of the display switch, the
// period measurement and the paced wait; and the real DirectDraw object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/log.h"
#include "frame/system_dll.h"
#include "graphics/display_mode.h"
#include "graphics/graphics.h"
#include "graphics/test_hooks.h"
#include "graphics/vblank.h"
#include "quill.h"

using namespace quill;

namespace {

class DisplayTiming : public ::testing::Test {
protected:
    void SetUp() override {
        StartLogHere();
        // Saved before any test swaps them, so TearDown can put back whatever the earlier state
        // was.
        savedScreen = ScreenSettingsForTest();
        savedOps = gDisplayModeOps;
        // Drops any mode list left from before, so the list a test reads is built from the ops it
        // installs.
        FreeDisplayModeList();
    }
    void TearDown() override {
        SetScreenSettingsForTest(savedScreen);
        gDisplayModeOps = savedOps;
        // The blank ops are not saved; they are reset to the system ones, so a fake clock from one
        // test never reaches the next.
        gVBlankOps = kSystemVBlankOps;
        FreeDisplayModeList();
    }
    ScreenSettings savedScreen;
    DisplayModeOps savedOps;
};

// A display with these modes, accepting a change only to a listed mode (and
// refusing any explicit refresh rate when refuseRate is set).
struct FakeDisplay {
    std::vector<DisplayMode> modes; // bits may be below 16
    // When nonzero, every change that sets DM_DISPLAYFREQUENCY is refused with
    // DISP_CHANGE_BADMODE, before the mode is even looked up.
    int refuseRate;
    // Every non-null change request, in order, so a test can count the attempts and inspect the
    // first one.
    std::vector<DEVMODEA> changes;
};
// The callbacks are plain functions and cannot capture anything, so they read the display from
// here; it must point at a live FakeDisplay while the fakes are installed.
FakeDisplay *gDisplay = nullptr;

// Returning FALSE past the last index ends the enumeration; only size, depth and frequency are
// filled in.
BOOL WINAPI FakeEnum(LPCSTR, DWORD index, DEVMODEA *mode) {
    if (index >= gDisplay->modes.size()) return FALSE;
    const DisplayMode &m = gDisplay->modes[index];
    mode->dmPelsWidth = (DWORD)m.width;
    mode->dmPelsHeight = (DWORD)m.height;
    mode->dmBitsPerPel = (DWORD)m.bits;
    mode->dmDisplayFrequency = (DWORD)m.refresh;
    return TRUE;
}

// A null mode succeeds without being recorded. Otherwise only width, height and bits are matched,
// never the frequency, so 640 x 480 x 32 asked at 75 Hz is accepted when 640 x 480 x 32 is listed.
LONG WINAPI FakeChange(DEVMODEA *mode, DWORD) {
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    gDisplay->changes.push_back(*mode);
    if (gDisplay->refuseRate && (mode->dmFields & DM_DISPLAYFREQUENCY)) return DISP_CHANGE_BADMODE;
    for (const DisplayMode &m : gDisplay->modes)
        if (m.width == (int)mode->dmPelsWidth && m.height == (int)mode->dmPelsHeight && m.bits == (int)mode->dmBitsPerPel)
            return DISP_CHANGE_SUCCESSFUL;
    return DISP_CHANGE_BADMODE;
}

void UseDisplay(FakeDisplay *display) {
    gDisplay = display;
    gDisplayModeOps = {FakeEnum, FakeChange};
    FreeDisplayModeList();
}

TEST_F(DisplayTiming, ModeListKeepsOrderAndSkipsPaletteModes) {
    // Five modes enumerated but three expected: the 8-bit and 15-bit ones drop out, and the rest
    // keep their enumeration order.
    FakeDisplay d = {{{800, 600, 32, 60}, {640, 480, 8, 60}, {640, 480, 16, 75}, {1024, 768, 15, 60}, {640, 480, 32, 60}}, 0, {}};
    UseDisplay(&d);
    ASSERT_EQ(CountDisplayModes(), 3);
    const int expected[3][4] = {{800, 600, 32, 60}, {640, 480, 16, 75}, {640, 480, 32, 60}};
    for (int i = 0; i < 3; i++) {
        DisplayMode m = DisplayModeAt(i);
        EXPECT_EQ(m.width, expected[i][0]);
        EXPECT_EQ(m.height, expected[i][1]);
        EXPECT_EQ(m.bits, expected[i][2]);
        EXPECT_EQ(m.refresh, expected[i][3]);
    }
    // Both -1 and 3 (equal to the count) fall outside the list and give all fields -1.
    for (int index : {-1, 3}) {
        DisplayMode m = DisplayModeAt(index);
        EXPECT_EQ(m.width, -1);
        EXPECT_EQ(m.height, -1);
        EXPECT_EQ(m.bits, -1);
        EXPECT_EQ(m.refresh, -1);
    }
    EXPECT_EQ(HasDisplayMode(640, 480, 16), 1);
    EXPECT_EQ(HasDisplayMode(640, 480, 8), 0);
    // Enumerated but filtered out, so HasDisplayMode answers from the filtered list.
    EXPECT_EQ(HasDisplayMode(1024, 768, 15), 0);
    EXPECT_EQ(HasDisplayMode(800, 600, 16), 0);

    FakeDisplay empty = {{}, 0, {}};
    UseDisplay(&empty);
    EXPECT_EQ(CountDisplayModes(), 0);
    EXPECT_EQ(HasDisplayMode(640, 480, 16), 0);
}

TEST_F(DisplayTiming, SwitchDisplayModeAttempts) {
    // result is SwitchDisplayMode's return and calls the number of change requests; the final
    // fields are read from the screen settings afterwards, and line is the log text expected, or
    // nullptr when none is checked.
    struct SwitchCase {
        const char *name;
        int width, height, depth, refresh, refuseRate;
        int result, calls, finalWidth, finalRefresh, fallbackFlag;
        const char *line;
    };
    // With refuseRate, the first request, which carries 60 Hz, is refused and a second request
    // without a rate succeeds, leaving refreshRate 0. 320 x 240 takes three requests and ends at
    // 640 wide with the fallback flag set. 800 x 600 fails after two requests with -1. 24 bits
    // fails with no request at all.
    const SwitchCase cases[] = {
        {"offered as asked", 640, 480, 16, 60, 0, 0, 1, 640, 60, 0,
         "画面モードの変更処理を開始します 640 x 480  16 bit 画面解像度を変更します... 成功しました"},
        {"offered, but not at 60 Hz", 640, 480, 32, 60, 1, 0, 2, 640, 0, 0,
         "画面モードの変更処理を開始します 640 x 480  32 bit 画面解像度を変更します... 成功しました"},
        {"320 x 240 not offered", 320, 240, 16, 0, 0, 0, 3, 640, 0, 1,
         "画面モードの変更処理を開始します 320 x 240  16 bit 画面解像度を変更します... 成功しました"},
        {"not offered at all", 800, 600, 16, 0, 0, -1, 2, 800, 0, 0,
         "画面モードの変更処理を開始します 800 x 600  16 bit 画面解像度を変更します... 画面モードの変更に失敗しました"},
        {"24 bits", 640, 480, 24, 0, 0, -1, 0, 640, 0, 0, nullptr},
    };
    for (const SwitchCase &c : cases) {
        LogStart();
        FakeDisplay d = {{{640, 480, 16, 60}, {640, 480, 32, 60}}, c.refuseRate, {}};
        UseDisplay(&d);
        ScreenSettings screen = ScreenSettingsForTest();
        screen.width = c.width;
        screen.height = c.height;
        screen.depth = c.depth;
        screen.refreshRate = c.refresh;
        // Cleared before every case, so only the switch itself can set the flag.
        screen.emulate320Fallback = 0;
        SetScreenSettingsForTest(screen);
        EXPECT_EQ(SwitchDisplayMode(), c.result) << c.name;
        EXPECT_EQ((int)d.changes.size(), c.calls) << c.name;
        EXPECT_EQ(ScreenWidth(), c.finalWidth) << c.name;
        EXPECT_EQ(gScreen.refreshRate, c.finalRefresh) << c.name;
        EXPECT_EQ(gScreen.emulate320Fallback, c.fallbackFlag) << c.name;
        if (!d.changes.empty()) {
            EXPECT_EQ(d.changes[0].dmSize, 156);
            // A frequency is requested exactly when the case asks for a nonzero refresh.
            EXPECT_EQ((d.changes[0].dmFields & DM_DISPLAYFREQUENCY) != 0, c.refresh != 0) << c.name;
        }
        if (c.line) {
            EXPECT_GE(FindLogLine(ReadLog(), c.line), 0) << c.name;
        }
    }
}

// A display whose blanks come at given intervals, on a clock only the test moves.
struct FakeBlanks {
    // Microseconds: a sleep of ms milliseconds advances the clock by ms * 1000.
    int64_t now;
    std::vector<int64_t> intervals; // repeated
    // Index into intervals, wrapped by its size, so the intervals repeat forever.
    size_t next;
    int64_t nextBlank;
    // waits counts blank waits; stepSleeps counts 1 ms sleeps only.
    int waits, stepSleeps;
    int64_t lastWaitStart, lastWaitEnd;
};
FakeBlanks gBlanks;

int64_t FakeNow() { return gBlanks.now; }
// Sleep(0) still advances 10 µs, so a loop of zero sleeps cannot spin on a frozen clock.
void FakeSleep(DWORD ms) {
    if (ms == 1) gBlanks.stepSleeps++;
    gBlanks.now += ms ? (int64_t)ms * 1000 : 10;
}
// A blank at exactly now is skipped (<=), so each wait moves the clock forward. With {15000,
// 17000} starting at 1000000, the first wait ends at 1015000 and the next at 1032000.
void FakeWaitBlank() {
    gBlanks.waits++;
    gBlanks.lastWaitStart = gBlanks.now;
    while (gBlanks.nextBlank <= gBlanks.now) {
        gBlanks.nextBlank += gBlanks.intervals[gBlanks.next % gBlanks.intervals.size()];
        gBlanks.next++;
    }
    gBlanks.now = gBlanks.nextBlank;
    gBlanks.lastWaitEnd = gBlanks.now;
}

void UseBlanks(std::vector<int64_t> intervals) {
    // The clock and the first blank both start at 1000000, so the first wait lands one interval
    // later.
    gBlanks = {1000000, intervals, 0, 1000000, 0, 0, 0, 0};
    gVBlankOps = {FakeNow, FakeSleep, FakeWaitBlank};
}

TEST_F(DisplayTiming, MeasureVBlankPeriod) {
    UseBlanks({16667});
    EXPECT_EQ(MeasureVBlankPeriod(), 0);
    EXPECT_EQ(gVBlank.period, 16667);
    EXPECT_LE(gBlanks.waits, 1 + 11 + 1 + 1);

    // Blanks that wander by a millisecond or more never settle: -1 after 60.
    UseBlanks({15000, 17000});
    EXPECT_EQ(MeasureVBlankPeriod(), 0);
    EXPECT_EQ(gVBlank.period, -1);
    EXPECT_EQ(gBlanks.waits, 1 + 60 + 1);

    // A jitter under a millisecond is a steady display.
    UseBlanks({16500, 16900});
    MeasureVBlankPeriod();
    EXPECT_GE(gVBlank.period, 16500);
    EXPECT_LE(gVBlank.period, 16900);
}

TEST_F(DisplayTiming, WaitVBlankPacedFollowsTheThreshold) {
    struct PaceCase {
        const char *name;
        // A period of -1 means unknown; sinceLastBlank places the last blank that long before now.
        int64_t period, sinceLastBlank;
        int64_t waitFrom, waitTo; // when the blank wait must start, after the last blank
        bool steps;
    };
    // Known period: the wait starts at 16667 - 3000 = 13667 µs after the last blank, give or take
    // up to 1 ms of stepping. Already past that point (20000) or exactly at it: the wait starts at
    // once, without step sleeps.
    const PaceCase cases[] = {
        {"known period: sleeps until 3 ms before the blank", 16667, 1000, 13667, 14667, true},
        {"unknown period: 4 ms", -1, 0, 4000, 5000, true},
        {"after a pause longer than a frame: at once", 16667, 20000, 20000, 20000, false},
        {"exactly at the threshold: at once", 16667, 13667, 13667, 13667, false},
    };
    for (const PaceCase &c : cases) {
        UseBlanks({16667});
        SetVBlankTimingForTest(c.period, gBlanks.now - c.sinceLastBlank);
        // Read back, so the offsets are measured from what the setter actually stored.
        int64_t last = gVBlank.lastBlank;
        WaitVBlankPaced();
        EXPECT_EQ(gBlanks.waits, 1) << c.name;
        EXPECT_GE(gBlanks.lastWaitStart - last, c.waitFrom) << c.name;
        EXPECT_LE(gBlanks.lastWaitStart - last, c.waitTo) << c.name;
        EXPECT_EQ(gBlanks.stepSleeps > 0, c.steps) << c.name;
        // The blank's time is taken right after the wait.
        EXPECT_EQ(gVBlank.lastBlank, gBlanks.lastWaitEnd) << c.name;
    }
}

TEST_F(DisplayTiming, RealDirectDrawMeasurementEnds) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillVBlankTest");
    ASSERT_EQ(LibraryStartup(), 0);
    ASSERT_NE(gVBlank.factory, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(MeasureVBlankPeriod(), 0);
    // Unsigned subtraction gives the right span even if the tick count wraps.
    DWORD took = GetTickCount() - start;
    // The first blank wait made the DirectDraw object.
    EXPECT_NE(gVBlank.directDraw, nullptr);
    // At most 62 blanks with a 5 ms sleep each.
    EXPECT_LT(took, 5000u);
    // Either no steady period, or one between 2 ms and 100 ms.
    EXPECT_TRUE(gVBlank.period == -1 || (gVBlank.period > 2000 && gVBlank.period < 100000)) << gVBlank.period;
    EXPECT_EQ(LibraryShutdown(), 0);
    // Shutdown must release both the DirectDraw object and the factory.
    EXPECT_EQ(gVBlank.directDraw, nullptr);
    EXPECT_EQ(gVBlank.factory, nullptr);
}

} // namespace

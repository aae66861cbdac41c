// The main window and the pump as a program sees them.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "common/test_util.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

// Microseconds on the system's performance counter, read here rather than
// through the library's clock, so that sleeps are timed by a clock they do not use.
int64_t SystemMicroseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the remainder are scaled apart so the full count is never multiplied by a
    // million; e.g. frequency 10,000,000 and count 25,000,003 give 2 * 1000000 + 5,000,003 *
    // 1000000 / 10,000,000 = 2,500,000 µs.
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        // Mode and caption are set before LibraryStartup so that start-up builds the window with
        // them; the title and class checks below and the current-mode test rely on these values.
        ChangeWindowMode(1);
        SetWindowCaption("QuillWindowTest");
        ASSERT_EQ(LibraryStartup(), 0);
    }
    // Every test starts and shuts down the library on its own, so state such as a closed window
    // does not carry into the next test.
    void TearDown() override { LibraryShutdown(); }
};

TEST_F(MainWindow, ClientAreaTitleAndStyle) {
    HWND w = gWindow.window;
    ASSERT_TRUE(IsWindowVisible(w));
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    char title[300];
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "QuillWindowTest");
    char className[300];
    GetClassNameA(w, className, sizeof className);
    EXPECT_STREQ(className, "QuillWindowTest");
    LONG style = GetWindowLongA(w, GWL_STYLE);
    // Caption, system menu and minimize box must all be present, while the maximize box and
    // resizable frame must be absent.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    // Centred on the desktop.
    RECT outer;
    GetWindowRect(w, &outer);
    // One pixel of slack, since halving odd sizes rounds.
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(MainWindow, CaptionIsCutTo255Bytes) {
    std::string longCaption(300, 'q');
    EXPECT_EQ(SetWindowCaption(longCaption.c_str()), 0);
    char title[400];
    // A 300-byte caption must come back as exactly its first 255 bytes.
    EXPECT_EQ(GetWindowTextA(gWindow.window, title, sizeof title), 255);
    EXPECT_EQ(std::string(title), longCaption.substr(0, 255));
    // A double-byte character is never cut in half.
    std::string kana = "x";
    for (int i = 0; i < 200; i++) kana += "あ";
    SetWindowCaption(kana.c_str());
    GetWindowTextA(gWindow.window, title, sizeof title);
    EXPECT_EQ(std::string(title), kana.substr(0, 255));
    // Puts back the caption from SetUp.
    SetWindowCaption("QuillWindowTest");
}

TEST_F(MainWindow, ChangingToTheCurrentModeOnlyLogs) {
    // Counting the lines first lets the test demand exactly one new line from the call.
    size_t before = ReadLog().size();
    EXPECT_EQ(ChangeWindowMode(1), 0);
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().text, "ChangeWindowMode実行 ");
}

TEST_F(MainWindow, TimerPrecisionTestIsLogged) {
    auto lines = ReadLog();
    int at = FindLogLine(lines, "タイマーの精度を検査します");
    ASSERT_GE(at, 0);
    // Both lines after the start line must exist before they are read.
    ASSERT_LT(at + 2, (int)lines.size());
    EXPECT_EQ(lines[at + 1].text.rfind("精度結果 更新回数 マルチメディアタイマー：", 0), 0u) << lines[at + 1].text;
    // The result line is opened by " " and completed by the chosen source.
    const std::string &chosen = lines[at + 2].text;
    EXPECT_TRUE(chosen.rfind(" パフォーマンスカウンターを使用します タイマー精度 : ", 0) == 0 ||
                chosen.rfind(" Multi Media Timer を使用します Timer 精度 : ", 0) == 0)
        << chosen;
}

bool ProbeStillQueued(UINT probe) {
    MSG msg;
    // PM_NOREMOVE only looks, so the probe stays queued for the removal loop in the caller.
    return PeekMessageA(&msg, gWindow.window, probe, probe, PM_NOREMOVE) != 0;
}

TEST_F(MainWindow, SleepForPumpsOnlyAboveFourMilliseconds) {
    const UINT kProbe = WM_APP + 3;
    // Handles whatever is already pending, so each attempt starts with only its own probe queued.
    for (int i = 0; i < 10; i++) PumpMessages();

    struct Case {
        int ms;
        bool pumps;
    } cases[] = {{0, false}, {-5, false}, {4, false}, {5, true}, {20, true}};
    for (const Case &c : cases) {
        // A busy machine may take the thread away in any one wait, so the
        // shortest of a few waits is judged; every wait must last its length.
        int64_t shortest = INT64_MAX;
        for (int attempt = 0; attempt < 5; attempt++) {
            PostMessageA(gWindow.window, kProbe, 0, 0);
            int64_t start = SystemMicroseconds();
            EXPECT_EQ(SleepFor(c.ms), 0);
            int64_t took = SystemMicroseconds() - start;
            EXPECT_EQ(ProbeStillQueued(kProbe), !c.pumps) << c.ms << " ms";
            if (c.ms > 0) {
                EXPECT_GE(took, c.ms * 1000) << c.ms << " ms";
            }
            if (took < shortest) shortest = took;
            MSG msg;
            // Removes the probe whether it was handled or not, so the next attempt starts clean.
            while (PeekMessageA(&msg, gWindow.window, kProbe, kProbe, PM_REMOVE)) {}
        }
        // For 20 ms the shortest wait must stay under 35,000 µs, and for 4 ms under 19,000 µs; for
        // 0 or -5 ms it must stay under 2,000 µs.
        EXPECT_LT(shortest, c.ms > 0 ? c.ms * 1000 + 15000 : 2000) << c.ms << " ms";
    }
}

TEST_F(MainWindow, SleepForLastsItsLengthAfterTheWindowClosed) {
    PostMessageA(gWindow.window, WM_CLOSE, 0, 0);
    int64_t start = SystemMicroseconds();
    // With WM_CLOSE queued the sleep still must last its full 30 ms; only the next PumpMessages
    // reports -1.
    EXPECT_EQ(SleepFor(30), 0);
    EXPECT_GE(SystemMicroseconds() - start, 30000);
    EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(MainWindow, ClocksAdvanceTogether) {
    int64_t system = SystemMicroseconds();
    int64_t micro = ReadMicroClock(0);
    int milli = ReadMilliClock();
    ASSERT_GE(micro, 0);
    ASSERT_GE(milli, 0);
    Sleep(50);
    int64_t microTaken = ReadMicroClock(0) - micro;
    int milliTaken = ReadMilliClock() - milli;
    int64_t systemTaken = SystemMicroseconds() - system;
    EXPECT_GE(microTaken, 45000);
    EXPECT_LT(microTaken, 500000);
    EXPECT_NEAR(microTaken / 1000.0, milliTaken, 10.0);
    // Microsecond and millisecond clocks must agree within 10 ms, and the microsecond clock must
    // match the performance counter within 2 % plus 200 µs, e.g. 1,200 µs over a 50,000 µs span.
    EXPECT_NEAR((double)microTaken, (double)systemTaken, systemTaken * 0.02 + 200);
    DateTimeRecord now;
    EXPECT_EQ(ReadDateTime(&now), 0);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(now.year, st.wYear);
    EXPECT_EQ(now.month, st.wMonth);
    EXPECT_GE(now.day, 1);
}

} // namespace

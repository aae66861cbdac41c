// Start-up and shut-down as a program meets them: the log they write, their
// idempotence, a second instance, the fatal stop and the end of the pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/call_guard.h"
#include "frame/library_state.h"
#include "graphics/graphics.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

const char *const kCaption = "QuillLibraryTest";

// Configures window mode, the caption and the log file before calling LibraryStartup, and returns
// its result: 0 on success, -1 when start-up refuses, as for a second instance or 24-bit colour.
int Start(const char *caption = kCaption) {
    ChangeWindowMode(1);
    SetWindowCaption(caption);
    SetLogFileEnabled(1);
    return LibraryStartup();
}

// Expects the lines in this order, each after the one before.
void ExpectInOrder(const std::vector<LogLine> &lines, const std::vector<std::pair<std::string, int>> &expected) {
    // at is where the search for the next expected line begins; each match moves it one past, so a
    // line found only before an earlier match counts as missing. Example: matches at 3 and 7 move
    // at to 4, then 8.
    int at = 0;
    for (const auto &e : expected) {
        int found = FindLogLine(lines, e.first, at);
        // ASSERT ends the loop here, so lines[found] is never read with -1.
        ASSERT_GE(found, 0) << "missing or out of order: " << e.first;
        EXPECT_EQ(lines[found].tabs, e.second) << e.first;
        EXPECT_GE(lines[found].stamp, 0) << e.first;
        at = found + 1;
    }
}

// Runs in its own process, which never started the library. Exit 1 means shut-down failed and 2
// means a call guard exists, so exit 0 means both checks passed.
QUILL_CHILD_SCENARIO(shutdown_before_startup) {
    if (LibraryShutdown() != 0) return 1;
    return CallGuardExists() ? 2 : 0;
}

TEST(Lifecycle, ShutdownBeforeStartupDoesNothing) {
    ChildResult r = RunChild("shutdown_before_startup", "shutdown_first");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
}

TEST(Lifecycle, StartupAndShutdownLogTheirStepsInOrder) {
    // A stale line is written first; finding it absent after start-up shows start-up replaces the
    // log instead of appending to it.
    WriteFileBytes("Log.txt", "previous run\r\n");
    ASSERT_EQ(Start(), 0);
    std::vector<LogLine> started = ReadLog();
    EXPECT_EQ(FindLogLine(started, "previous run"), -1);
    ExpectInOrder(started, {
        {"ＣＯＭの初期化... 成功しました", 0},
        {"タイマーの精度を検査します", 0},
        {" ソフトの二重起動検査... 二重起動はされていませんでした", 0},
        {"ウインドウクラスを登録します... 登録に成功しました", 0},
        {"ウインドウモード起動用のウインドウを作成します", 0},
        {"ウインドウの作成に成功しました", 0},
        {"ＩＭＥを無効にしました", 0},
        {"DirectInput関係初期化処理", 0},
        {"DirectInput 関連の初期化は正常に終了しました", 0},
    });
    ASSERT_EQ(LibraryShutdown(), 0);
    std::vector<LogLine> all = ReadLog();
    // Only lines after those read at start-up are searched, so each shut-down step is matched in
    // the shut-down part of the log.
    ExpectInOrder(std::vector<LogLine>(all.begin() + started.size(), all.end()), {
        {"DirectInput 関連の終了処理... 完了", 0},
        {"ウインドウを閉じようとしています", 0},
        {"ウインドウが破棄されようとしています", 0},
        {"ソフトを終了する準備が整いました", 0},
        {"ＣＯＭを終了... 完了", 0},
    });
    // The file is Shift-JIS with CR LF only: no bare LF, no bare CR.
    std::string bytes = ReadFileBytes("Log.txt");
    // Each LF must follow a CR and each CR must precede an LF: "a\r\nb" passes, "a\nb" fails at
    // index 1.
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
        }
    }
}

TEST(Lifecycle, StartupAndShutdownAreIdempotent) {
    ASSERT_EQ(Start(), 0);
    HWND first = MainWindow();
    // Snapshot of the whole log file, so the comparison after the repeat start-up shows it wrote
    // nothing.
    std::string log = ReadFileBytes("Log.txt");
    EXPECT_EQ(LibraryStartup(), 0);
    EXPECT_EQ(MainWindow(), first) << "a second start-up made another window";
    EXPECT_EQ(ReadFileBytes("Log.txt"), log) << "a second start-up wrote to the log";
    EXPECT_EQ(LibraryShutdown(), 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(CallGuardExists(), 0);
    // A shut-down after a completed one must also return 0.
    EXPECT_EQ(LibraryShutdown(), 0);

    // The library starts again after a shut-down, with a new window and log.
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(IsWindow(MainWindow()));
    // 0 means the window is still open; once the window has closed, the pump returns -1, as the
    // close-box test shows.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(LibraryShutdown(), 0);
}

// The child starts with the same caption the parent is running under, so its start-up must return
// -1; exit 0 reports that refusal.
QUILL_CHILD_SCENARIO(second_instance) { return Start("QuillDoubleStart") == -1 ? 0 : 1; }

TEST(Lifecycle, SecondInstanceRefusesToStart) {
    ASSERT_EQ(Start("QuillDoubleStart"), 0);
    ChildResult r = RunChild("second_instance", "second");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "the second instance started";
    // The child's log is read from the directory named by RunChild's second argument.
    auto lines = ReadLog("second/Log.txt");
    EXPECT_GE(FindLogLine(lines, " ソフトの二重起動検査... 二重起動されています、ソフトを終了します"), 0);
    EXPECT_EQ(FindLogLine(lines, "ウインドウの作成に成功しました"), -1);
    // The first instance is untouched.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(LibraryShutdown(), 0);
}

TEST(Lifecycle, TwentyFourBitColourIsRefused) {
    // 24-bit depth is set before start-up so that start-up refuses; the mode goes back to 16
    // before the retry so the normal start-up can succeed.
    ASSERT_EQ(SetScreenMode(640, 480, 24), 0);
    EXPECT_EQ(Start("QuillDepthTest"), -1);
    ASSERT_EQ(SetScreenMode(640, 480, 16), 0);
    auto lines = ReadLog();
    EXPECT_GE(FindLogLine(lines, "Ｑｕｉｌｌライブラリは２４ビットカラーモードに対応していません"), 0);
    EXPECT_EQ(FindWindowA("QuillDepthTest", nullptr), nullptr);
    EXPECT_EQ(FindLogLine(lines, "ウインドウの作成に成功しました"), -1);
    // Nothing was left half started: a normal start-up works afterwards.
    ASSERT_EQ(Start("QuillDepthTest"), 0);
    EXPECT_EQ(LibraryShutdown(), 0);
}

TEST(Lifecycle, PumpReportsTheEndAfterTheWindowIsClosed) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    // What the close box does: WM_SYSCOMMAND / SC_CLOSE, then WM_CLOSE.
    PostMessageA(MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    int result = 0;
    // The close takes several messages to go through, so up to 20 pumps are allowed; the loop
    // stops at the first nonzero result.
    for (int i = 0; i < 20 && result == 0; i++) result = PumpMessages();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(IsWindow(MainWindow()));
    // Once the end is reported, every further pump keeps returning -1.
    for (int i = 0; i < 3; i++) EXPECT_EQ(PumpMessages(), -1);
    auto lines = ReadLog();
    EXPECT_GE(FindLogLine(lines, "ウインドウを閉じようとしています"), 0);
    EXPECT_EQ(LibraryShutdown(), 0);
}

TEST(Lifecycle, PumpDispatchesAtMostFiveMessagesPerCall) {
    ASSERT_EQ(Start(), 0);
    // Ten pumps first drain messages left from start-up, so only the probes remain in the queue.
    for (int i = 0; i < 10; i++) PumpMessages();
    const UINT kProbe = WM_APP + 7;
    // Seven probes carry wParam 0 to 6; one pump dispatches the first five, leaving 5 and 6, which
    // the PeekMessage loop then removes.
    for (int i = 0; i < 7; i++) PostMessageA(MainWindow(), kProbe, i, 0);
    EXPECT_EQ(PumpMessages(), 0);
    MSG msg;
    std::vector<WPARAM> left;
    while (PeekMessageA(&msg, MainWindow(), kProbe, kProbe, PM_REMOVE)) left.push_back(msg.wParam);
    EXPECT_EQ(left, (std::vector<WPARAM>{5, 6}));
    EXPECT_EQ(LibraryShutdown(), 0);
}

// The owner calling PumpMessages from a callback that runs during PumpMessages.
int gNestedDepth = -1, gNestedResult = -2;
// Kills its timer first so it runs only once. The depth read here should be 1 because it runs
// inside the outer pump's dispatch, and the nested pump must still return 0.
void CALLBACK NestedPump(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    gNestedDepth = CallGuardDepth();
    gNestedResult = PumpMessages();
}

TEST(Lifecycle, PumpIsReentrantFromItsOwnCallbacks) {
    ASSERT_EQ(Start(), 0);
    SetTimer(nullptr, 0, 1, NestedPump);
    // Up to 200 rounds of 2 ms each give the 1 ms timer time to fire during a pump.
    for (int i = 0; i < 200 && gNestedDepth < 0; i++) {
        Sleep(2);
        PumpMessages();
    }
    EXPECT_EQ(gNestedDepth, 1);
    EXPECT_EQ(gNestedResult, 0);
    // Once the outer pump has returned, the depth is back to 0.
    EXPECT_EQ(CallGuardDepth(), 0);
    EXPECT_EQ(LibraryShutdown(), 0);
}

QUILL_CHILD_SCENARIO(abort_after_startup) {
    if (Start("QuillAbortTest") != 0) return 1;
    // The child's exit code comes from this call, which does not return.
    AbortWithMessage("致命的な問題が起きました");
}

TEST(Lifecycle, AbortLogsShutsDownAndExitsWithMinusOne) {
    ChildResult r = RunChild("abort_after_startup", "abort");
    EXPECT_FALSE(r.timedOut);
    // 0xFFFFFFFF is -1 read as an unsigned exit code.
    EXPECT_EQ(r.exitCode, 0xFFFFFFFFu);
    auto lines = ReadLog("abort/Log.txt");
    int at = FindLogLine(lines, "致命的な問題が起きました");
    ASSERT_GE(at, 0);
    // Searching from the message's index shows that shut-down ran after the abort message was
    // logged.
    EXPECT_GT(FindLogLine(lines, "ＣＯＭを終了... 完了", at), at) << "the library was not shut down";
}

} // namespace

namespace {

// A fresh process, so the memory report covers exactly one start-up and one shut-down.
QUILL_CHILD_SCENARIO(start_and_stop) {
    if (Start("QuillMemoryReport") != 0) return 1;
    return LibraryShutdown();
}

TEST(Lifecycle, ShutdownReportsNoLiveMemory) {
    ChildResult r = RunChild("start_and_stop", "memory_report");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    auto lines = ReadLog("memory_report/Log.txt");
    int at = FindLogLine(lines, "Alloc memory dump");
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, (int)lines.size());
    // The line after the dump header gives the totals; a size and count of zero mean no tracked
    // block is still live.
    EXPECT_EQ(lines[at + 1].text, "Total size:0(0.000kb)  Alloc num:0") << "a block is still live";
    EXPECT_EQ(lines[at + 1].tabs, 1);
}

} // namespace

// The log file as bytes: time stamps, indentation, line ends, open lines,
// the disabled log, long messages and writes from several threads.
#include <gtest/gtest.h>

#include <string.h>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "frame/log.h"
#include "frame/system_dll.h"

using namespace quill;

namespace {

// Each test restarts the log; TearDown turns file output back on, since several tests switch it
// off and later ones read the file.
class LogFile : public testing::Test {
protected:
    void SetUp() override {
        StartLogHere();
    }
    void TearDown() override { SetLogFileEnabled(1); }
    // Raw file bytes, for checks on line ends and stamps that ReadLog's parsed lines hide.
    static std::string Bytes() { return ReadFileBytes("Log.txt"); }
};

// Everything after the time stamp of the first line.
std::string AfterFirstStamp(const std::string &bytes) { return bytes.substr(bytes.find(':') + 1); }

// -1 comes back both when the write happens and when the log is disabled.
TEST_F(LogFile, WriteCallsReturnMinusOne) {
    EXPECT_EQ(LogWrite("a\n"), -1);
    EXPECT_EQ(LogPrintf("%d", 5), -1);
    SetLogFileEnabled(0);
    EXPECT_EQ(LogWrite("b\n"), -1);
}

TEST_F(LogFile, OpenLineContinuesWithoutSecondStamp) {
    // No line end here, so the line stays open and the next write continues it without a stamp of
    // its own.
    LogWrite("ＣＯＭの初期化... ");
    LogWrite("成功しました\n");
    LogWrite("次\n");
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ＣＯＭの初期化... 成功しました");
    EXPECT_GE(lines[0].stamp, 0);
    EXPECT_EQ(lines[1].text, "次");
    EXPECT_GE(lines[1].stamp, lines[0].stamp);
}

TEST_F(LogFile, LineEndConversion) {
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"bare LF becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
        // From the first CR LF already present the rest is copied unchanged.
        {"existing CR LF stops the conversion", "a\nb\r\nc\n", "a\r\nb\r\nc\n"},
        // 0x81 is a Shift-JIS lead byte: its trail byte 0x0A is not a line end.
        {"trail byte 0x0A is not split", std::string("x\x81\x0Ay\n", 5), std::string("x\x81\x0Ay\r\n", 6)},
        {"no line end leaves the text alone", "plain", "plain"},
    };
    for (const Case &c : cases) {
        // Restarted per case so the file holds a single stamp; one write gets one stamp even with
        // two lines in it, as the first case's expected bytes show.
        LogStart();
        LogWrite(c.in.c_str());
        EXPECT_EQ(AfterFirstStamp(Bytes()), c.out) << c.name;
    }
}

TEST_F(LogFile, IndentationNeverBelowZero) {
    LogIndentIn();
    LogIndentIn();
    LogWrite("two\n");
    // Three outs after two ins: the depth stops at zero, so the next in gives one tab.
    LogIndentOut();
    LogIndentOut();
    LogIndentOut();
    LogWrite("zero\n");
    LogIndentIn();
    LogWrite("one\n");
    LogIndentOut();
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].tabs, 2);
    EXPECT_EQ(lines[1].tabs, 0);
    EXPECT_EQ(lines[2].tabs, 1);
    EXPECT_EQ(lines[2].text, "one");
}

TEST_F(LogFile, DisabledLogWritesNothing) {
    LogWrite("kept\n");
    std::string before = Bytes();
    SetLogFileEnabled(0);
    LogWrite("hidden\n");
    LogPrintf("hidden %d", 1);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(LogFile, StartEmptiesThePreviousLog) {
    LogWrite("old run\n");
    LogStart();
    // LogStart truncates the file to zero bytes and writes no header.
    EXPECT_EQ(Bytes(), "");
}

TEST_F(LogFile, PrintfAppendsLineEnd) {
    LogPrintf("値 %d と %s", 42, "文字");
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "値 42 と 文字");
    // LogPrintf ends the line with CR LF although the format has none.
    EXPECT_EQ(Bytes().substr(Bytes().size() - 2), "\r\n");
}

TEST_F(LogFile, LongMessagesArriveWhole) {
    std::string text;
    // 300 multibyte characters in one write; the line must come back whole, not cut short.
    for (int i = 0; i < 300; i++) text += "あ";
    text += "\n";
    LogWrite(text.c_str());
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, text.substr(0, text.size() - 1));
}

TEST_F(LogFile, LinesFromSeveralThreadsNeverInterleave) {
    const int threads = 4, perThread = 150;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([t] {
            char line[64];
            // The check below needs every parsed line whole and each thread's lines in its own
            // order, however the threads mix.
            for (int i = 0; i < perThread; i++) {
                snprintf(line, sizeof line, "thread %d line %d\n", t, i);
                LogWrite(line);
            }
        });
    for (auto &w : workers) w.join();
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), (size_t)(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const LogLine &l : lines) {
        int t, i;
        ASSERT_EQ(sscanf(l.text.c_str(), "thread %d line %d", &t, &i), 2) << l.text;
        // next[t] counts the lines seen so far from thread t, so i must equal it.
        ASSERT_EQ(i, next[t]++) << "lines of one thread out of order";
    }
}

// Log writes as a debugger sees them: every piece goes to OutputDebugString,
// and a disabled log produces no debugger output.
QUILL_CHILD_SCENARIO(debug_output) {
    // Runs in a child so its debugger output can be captured; the indent adds a tab piece before
    // the visible text.
    StartLogHere();
    LogIndentIn();
    LogWrite("visible\n");
    SetLogFileEnabled(0);
    LogWrite("hidden\n");
    return 0;
}

TEST(LogDebugger, PiecesReachTheDebuggerUnlessDisabled) {
    // This process is the child's debugger, so every OutputDebugString in the child arrives here
    // as an event.
    HANDLE process = StartChild("debug_output", "debug_output", DEBUG_ONLY_THIS_PROCESS);
    ASSERT_NE(process, nullptr);
    std::vector<std::string> pieces;
    for (;;) {
        DEBUG_EVENT ev;
        ASSERT_TRUE(WaitForDebugEvent(&ev, 20000));
        if (ev.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
            // The reported length includes the terminator; the text is copied from the child's
            // memory and cut at the first NUL.
            std::string s(ev.u.DebugString.nDebugStringLength, '\0');
            SIZE_T got = 0;
            ReadProcessMemory(process, ev.u.DebugString.lpDebugStringData, &s[0], s.size(), &got);
            s.resize(strnlen(s.c_str(), got));
            pieces.push_back(s);
        } else if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && ev.u.CreateProcessInfo.hFile) {
            // File handles delivered with process and DLL events belong to the debugger and must
            // be closed here.
            CloseHandle(ev.u.CreateProcessInfo.hFile);
        } else if (ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && ev.u.LoadDll.hFile) {
            CloseHandle(ev.u.LoadDll.hFile);
        }
        // Each event must be continued or the child stays suspended; the loop ends only after the
        // exit event is continued.
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
        if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
    CloseHandle(process);
    ASSERT_EQ(pieces.size(), 3u);
    // Stamp, tab, text: three pieces for the visible line, none for the hidden one.
    EXPECT_EQ(pieces[0].back(), ':');
    EXPECT_EQ(pieces[1], "\t");
    EXPECT_EQ(pieces[2], "visible\r\n");
}

} // namespace

// Why a call failed, as a program reads it with GetLastErrorText: the mistakes
// a newcomer makes each return -1 and name their reason, while the log's bytes
// stay exactly what they were (these mistakes add nothing to it).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "quill.h"

namespace {

struct Mistake {
    const char *what;
    std::function<int()> call;
    const char *reason;
};

// Each mistake fails, names its reason, and leaves the log as it was.
int CheckMistakes(const std::vector<Mistake> &mistakes) {
    int failures = 0;
    for (const Mistake &m : mistakes) {
        const std::string before = ReadFileBytes("Log.txt");
        const int result = m.call();
        const std::string reason = GetLastErrorText();
        const std::string after = ReadFileBytes("Log.txt");
        EXPECT_EQ(result, -1) << m.what;
        EXPECT_EQ(reason, m.reason) << m.what;
        EXPECT_EQ(std::string(GetLastErrorTextUtf8()), m.reason) << m.what; // ASCII reads the same in UTF-8
        EXPECT_EQ(after, before) << m.what << ": the log changed";
        failures += result != -1 || reason != m.reason || after != before;
    }
    return failures;
}

class LastError : public ::testing::Test {
protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetLogFileEnabled(1);
        ASSERT_EQ(LibraryStartup(), 0);
    }
    void TearDown() override { LibraryShutdown(); }
};

TEST_F(LastError, NewcomerMistakesNameTheirReasonAndLeaveTheLogAlone) {
    const int graph = MakeGraph(32, 32, 0);
    ASSERT_NE(graph, -1);
    const int part = DeriveGraph(0, 0, 8, 8, graph);
    ASSERT_NE(part, -1);
    ASSERT_EQ(FreeGraph(part), 0);
    const std::vector<Mistake> mistakes = {
        {"LoadGraphFromFile(NULL)", [] { return LoadGraphFromFile(nullptr, 0); }, "file name is NULL"},
        {"PaintGraph with -1", [] { return PaintGraph(0, 0, -1, 1); }, "bad graph handle"},
        {"PaintGraphStretched with -1", [] { return PaintGraphStretched(0, 0, 10, 10, -1, 1); }, "bad graph handle"},
        {"a second FreeGraph", [&] { return FreeGraph(part); }, "bad graph handle"},
        {"GraphSize of a freed graph", [&] { return GraphSize(part, nullptr, nullptr); }, "bad graph handle"},
        {"a sound handle as a graph", [] { return FreeGraph(0x0C000001); }, "bad graph handle"},
        {"DeriveGraph with a negative width", [&] { return DeriveGraph(0, 0, -8, 8, graph); },
         "part outside the source graph or size not positive"},
        {"DeriveGraph outside its source", [&] { return DeriveGraph(40, 0, 8, 8, graph); },
         "part outside the source graph or size not positive"},
        {"DeriveGraph of -1", [] { return DeriveGraph(0, 0, 8, 8, -1); }, "bad graph handle"},
        {"PaintGraphRect with a negative height", [&] { return PaintGraphRect(0, 0, 0, 0, 8, -8, graph, 0, 0); },
         "size not positive"},
        {"OpenSoundMem(NULL)", [] { return OpenSoundMem(nullptr, 1, -1); }, "file name is NULL"},
        {"StartSoundMem with -1", [] { return StartSoundMem(-1, QUILL_PLAY_BACK, 1); }, "bad sound handle"},
        {"FreeSoundMem with -1", [] { return FreeSoundMem(-1); }, "bad sound handle"},
        {"ReleaseFontHandle with -1", [] { return ReleaseFontHandle(-1); }, "bad font handle"},
    };
    EXPECT_EQ(CheckMistakes(mistakes), 0);
    FreeGraph(graph);
}

// Where the call does log, the reason is the line it logged, and the log
// gains that line only.
TEST_F(LastError, LoggedFailureIsTheLineItWrote) {
    const std::string before = ReadFileBytes("Log.txt");
    ASSERT_EQ(LoadGraphFromFile("missing.png", 0), -1);
    const std::string added = ReadFileBytes("Log.txt").substr(before.size());
    const std::string line = "画像ファイル missing.png がありません";
    ASSERT_NE(added.find(':'), std::string::npos);
    EXPECT_EQ(added.substr(added.find(':') + 1), line + "\r\n");
    EXPECT_EQ(std::string(GetLastErrorText()), line);
    EXPECT_EQ(std::string(GetLastErrorTextUtf8()), std::string(u8"画像ファイル missing.png がありません"));
}

// A line longer than the reason holds is cut to its first 511 bytes.
TEST_F(LastError, LongLineIsCutTo511Bytes) {
    const std::string line(600, 'x');
    ASSERT_EQ(LogWrite((line + "\n").c_str()), -1);
    EXPECT_EQ(std::string(GetLastErrorText()), line.substr(0, 511));
}

// A failure on another thread leaves this thread's reason alone.
TEST_F(LastError, EachThreadKeepsItsOwnReason) {
    ASSERT_EQ(LoadGraphFromFile(nullptr, 0), -1);
    std::string other;
    std::thread([&] {
        FreeGraph(-1);
        other = GetLastErrorText();
    }).join();
    EXPECT_EQ(other, "bad graph handle");
    EXPECT_EQ(std::string(GetLastErrorText()), "file name is NULL");
}

// Before start-up nothing is written anywhere (no log yet), but the reason is kept.
QUILL_CHILD_SCENARIO(calls_before_startup) {
    const std::vector<Mistake> mistakes = {
        {"LoadGraphFromFile", [] { return LoadGraphFromFile("a.png", 0); }, "called before LibraryStartup"},
        {"MakeGraph", [] { return MakeGraph(8, 8, 0); }, "called before LibraryStartup"},
        {"PaintGraph", [] { return PaintGraph(0, 0, 0, 1); }, "called before LibraryStartup"},
        {"FreeGraph", [] { return FreeGraph(0x04000000); }, "called before LibraryStartup"},
        {"PaintText", [] { return PaintText(0, 0, "text", 0xFFFFFF, 0); }, "called before LibraryStartup"},
        {"OpenSoundMem", [] { return OpenSoundMem("t.wav", 1, -1); }, "called before LibraryStartup"},
        {"StartSoundMem", [] { return StartSoundMem(0, QUILL_PLAY_BACK, 1); }, "called before LibraryStartup"},
    };
    int failures = CheckMistakes(mistakes);
    if (GetFileAttributesA("Log.txt") != INVALID_FILE_ATTRIBUTES) return 50;
    return failures;
}

TEST(LastErrorBeforeStartup, CallsNameTheMissingStartup) {
    ChildResult r = RunChild("calls_before_startup", "before_startup");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "50: a log was written; else the count of mistakes that went wrong";
}

// Run by the test "errors_without_sound_card" on a machine with no sound device.
QUILL_CHILD_SCENARIO(no_sound_device) {
    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 100;
    const std::vector<Mistake> mistakes = {
        {"OpenSoundMem", [] { return OpenSoundMem("t.wav", 1, -1); }, "no sound device"},
        {"StartSoundMem", [] { return StartSoundMem(0x0C000000, QUILL_PLAY_BACK, 1); }, "no sound device"},
        {"FreeSoundMem", [] { return FreeSoundMem(0x0C000000); }, "no sound device"},
    };
    int failures = CheckMistakes(mistakes);
    LibraryShutdown();
    return failures;
}

} // namespace

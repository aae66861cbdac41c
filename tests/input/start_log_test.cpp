// What input start-up and shut-down write to "Log.txt", with DirectInput 7,
// with only DirectInput 8, and with no DirectInput at all; and the keyboard
// that still works without it.
#include "input_fixture.h"

#include <vector>

#include "common/test_util.h"
#include "fake_direct_input.h"

namespace {

struct Expected {
    int tabs;
    const char *text;
};

struct StartCase {
    const char *name;
    CreateDirectInputFn create;
    std::vector<Expected> startLines;
    const char *endLine;
};

const StartCase kStartCases[] = {
    {"Seven",
     CreateDirectInputThroughCom,
     {{0, "DirectInput関係初期化処理"},
      {1, "DirectInput7 の取得中... 成功"},
      {2, "引き続き初期化処理... 初期化成功"},
      {1, "ジョイパッドの初期化... "},
      {1, "ジョイパッドの初期化は正常に終了しました"},
      {1, "マウスデバイスの初期化... 初期化成功"},
      {1, "キーボードデバイスの初期化... 初期化成功"},
      {0, "DirectInput 関連の初期化は正常に終了しました"}},
     "DirectInput 関連の終了処理... 完了"},
    {"Eight",
     CreateWithoutVersion7,
     {{0, "DirectInput関係初期化処理"},
      {1, "DirectInput7 の取得中... 取得に失敗。"},
      {1, "エラーコード 0x80040154"},
      {0, ""},
      {1, "DirectInput8 の取得を試みます...成功"},
      {2, "引き続き初期化処理... 初期化成功"},
      {1, "ジョイパッドの初期化... "},
      {1, "ジョイパッドの初期化は正常に終了しました"},
      {1, "マウスデバイスの初期化... 初期化成功"},
      {1, "キーボードデバイスの初期化... 初期化成功"},
      {0, "DirectInput 関連の初期化は正常に終了しました"}},
     "DirectInput 関連の終了処理... 完了"},
    // No controllers exist on the test display, so the multimedia API counts none.
    {"None",
     CreateNothing,
     {{0, "DirectInput関係初期化処理"},
      {1, "DirectInput7 の取得中... 取得に失敗。"},
      {1, "エラーコード 0x80040154"},
      {0, ""},
      {1, "DirectInput8 の取得を試みます...取得に失敗。DirectInput を使用しません。"},
      {1, "パッドの数は 0 個です"},
      {0, ""},
      {0, "入力関連の初期化をしました"}},
     "入力関連の終了処理... 完了"},
};

class InputStartLog : public InputTest, public testing::WithParamInterface<StartCase> {};

std::string Describe(const std::vector<LogLine> &lines, int from, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && from + i < lines.size(); i++)
        out += std::to_string(lines[from + i].tabs) + " [" + lines[from + i].text + "]\n";
    return out;
}

TEST_P(InputStartLog, LinesInOrderWithTheirIndentation) {
    const StartCase &c = GetParam();
    Start(c.create, kOsWindowsXP);
    std::vector<LogLine> lines = ReadLog();
    int first = FindLogLine(lines, c.startLines[0].text);
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < c.startLines.size(); i++) {
        ASSERT_LT(first + i, lines.size());
        EXPECT_EQ(lines[first + i].text, c.startLines[i].text) << "line " << i << "\n" << Describe(lines, first, c.startLines.size());
        EXPECT_EQ(lines[first + i].tabs, c.startLines[i].tabs) << "line " << i << " " << c.startLines[i].text;
    }

    LibraryShutdown();
    lines = ReadLog();
    int end = FindLogLine(lines, c.endLine, first);
    ASSERT_GT(end, first);
    // The log is back at the outer level after input's lines: the next
    // subsystem starts there, and everything from input's end line on stays
    // there.
    ASSERT_LT(first + c.startLines.size(), lines.size());
    EXPECT_EQ(lines[first + c.startLines.size()].tabs, 0) << lines[first + c.startLines.size()].text;
    for (size_t i = end; i < lines.size(); i++) {
        if (lines[i].text.compare(0, 11, "Total size:") == 0) continue; // written with a tab of its own
        EXPECT_EQ(lines[i].tabs, 0) << lines[i].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, InputStartLog, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// Without DirectInput, start-up still succeeds and the Windows key state serves
// the keyboard even where the version would pick DirectInput.
TEST_F(InputTest, WithoutDirectInputRealKeysGoThroughTheWindowsPath) {
    Start(CreateNothing, kOsWindowsXP);
    EXPECT_EQ(gInput.noDirectInput, 1);
    EXPECT_TRUE(gInput.directInput == kNoDirectInput);
    EXPECT_EQ(gInput.padCount, kPadCount);
    SetForegroundWindow(MainWindow());
    Pump();
    const WORD keys[] = {VK_ESCAPE, VK_RIGHT, VK_SPACE, 'Z'};
    const int scans[] = {1, 205, 57, 44};
    for (int i = 0; i < 4; i++) {
        SendKey(keys[i], false);
        bool down = false;
        for (int t = 0; t < 100 && !down; t++) {
            Pump();
            down = IsKeyDown(scans[i]) == 1;
        }
        Sleep(200);
        SendKey(keys[i], true);
        bool released = false;
        for (int t = 0; t < 100 && !released; t++) {
            Pump();
            released = IsKeyDown(scans[i]) == 0;
        }
        EXPECT_TRUE(down) << scans[i];
        EXPECT_TRUE(released) << scans[i];
    }
}

// A second start-up in the same process starts input again from the beginning.
TEST_F(InputTest, RestartAfterShutdownStartsInputAgain) {
    Start(CreateDirectInputThroughCom, kOsWindowsXP);
    LibraryShutdown();
    EXPECT_TRUE(gInput.directInput == nullptr);
    Start(CreateNothing, kOsWindowsXP);
    EXPECT_TRUE(gInput.directInput == kNoDirectInput);
    std::vector<LogLine> lines = ReadLog();
    EXPECT_GE(FindLogLine(lines, "入力関連の初期化をしました"), 0);
}

} // namespace

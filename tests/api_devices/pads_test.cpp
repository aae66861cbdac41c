// Pads as a program reads them. No controller can be attached to the test
// display, so pads are met through what stands in for them: the keys of the
// pad key map (real key presses), the answers for a pad that is not there,
// and a stand-in DirectInput with a controller for vibration.
#include "input/input_fixture.h"

#include <string>

#include "common/test_util.h"
#include "input/direct_input.h"
#include "input/fake_direct_input.h"

namespace {

class Pads : public InputTest {
  protected:
    void SetUp() override { ResetFakeInput(); }
    void TearDown() override {
        InputTest::TearDown();
        ResetFakeInput();
    }
    // Holds the key until the keyboard shows it down (up to 2 s) and reads the
    // pad then; lets it go and waits until the keyboard shows it up.
    static int StateWhileHeld(WORD virtualKey, int scan, int pad) {
        SendKey(virtualKey, false);
        for (int t = 0; t < 400 && IsKeyDown(scan) != 1; t++) {
            Sleep(5);
            PumpMessages();
        }
        int state = IsKeyDown(scan) == 1 ? ReadPadState(pad) : -2;
        SendKey(virtualKey, true);
        for (int t = 0; t < 400 && IsKeyDown(scan) != 0; t++) {
            Sleep(5);
            PumpMessages();
        }
        return state;
    }
};

// The default key map of pad 1: down, left, right, up from the arrows;
// buttons 1 to 10 from Z, X, C, A, S, D, Q, W, Escape and Space. (The numeric
// pad's 2, 4, 6, 8 stand in too, but keys sent to the test display do not
// reach the keyboard as numeric-pad keys.)
TEST_F(Pads, KeysStandInForPadOneByTheDefaultMap) {
    Start(CreateDirectInputThroughCom, kOsWindowsXP);
    SetForegroundWindow(MainWindow());
    EXPECT_EQ(CountPads(), 0) << "no controller on the test display";
    const struct {
        WORD virtualKey;
        int scan;
        int bits;
    } cases[] = {
        {VK_DOWN, QUILL_KEY_DOWN, QUILL_PAD_DOWN}, {VK_LEFT, QUILL_KEY_LEFT, QUILL_PAD_LEFT},
        {VK_RIGHT, QUILL_KEY_RIGHT, QUILL_PAD_RIGHT}, {VK_UP, QUILL_KEY_UP, QUILL_PAD_UP},
        {'Z', QUILL_KEY_Z, QUILL_PAD_BUTTON(1)}, {'X', QUILL_KEY_X, 0x20}, {'C', QUILL_KEY_C, 0x40},
        {'A', QUILL_KEY_A, 0x80}, {'S', QUILL_KEY_S, 0x100}, {'D', QUILL_KEY_D, 0x200},
        {'Q', QUILL_KEY_Q, 0x400}, {'W', QUILL_KEY_W, 0x800}, {VK_ESCAPE, QUILL_KEY_ESCAPE, 0x1000},
        {VK_SPACE, QUILL_KEY_SPACE, QUILL_PAD_BUTTON(10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "virtual key " << c.virtualKey);
        EXPECT_EQ(StateWhileHeld(c.virtualKey, c.scan, 1), c.bits);
    }
    // Other pads have no keys; 'Z' shows as button 1 among the 32 buttons.
    EXPECT_EQ(StateWhileHeld('Z', QUILL_KEY_Z, 2), 0);
    SendKey('Z', false);
    char buttons[32];
    for (int t = 0; t < 400; t++) {
        Sleep(5);
        PumpMessages();
        ASSERT_EQ(ReadPadButtons(1, buttons), 0);
        if (buttons[0]) break;
    }
    SendKey('Z', true);
    EXPECT_EQ(std::string(buttons, 32), std::string("\1") + std::string(31, '\0'));
}

TEST_F(Pads, TheKeyMapCanBeChangedAndIsChecked) {
    Start(CreateDirectInputThroughCom, kOsWindowsXP);
    SetForegroundWindow(MainWindow());
    ASSERT_EQ(SetPadKeyMap(2, 5, QUILL_KEY_P, QUILL_KEY_L), 0);
    EXPECT_EQ(StateWhileHeld('P', QUILL_KEY_P, 2), (int)QUILL_PAD_BUTTON(2));
    EXPECT_EQ(StateWhileHeld('L', QUILL_KEY_L, 2), (int)QUILL_PAD_BUTTON(2));
    EXPECT_EQ(StateWhileHeld('P', QUILL_KEY_P, 1), 0) << "pad 1 keeps its own map";
    ASSERT_EQ(SetPadKeyMap(2, 5, -1, -1), 0);
    EXPECT_EQ(StateWhileHeld('P', QUILL_KEY_P, 2), 0);

    EXPECT_EQ(SetPadKeyMap(1, 32, 1, 1), -1);
    EXPECT_EQ(SetPadKeyMap(1, 0, 256, -1), -1);
    EXPECT_EQ(SetPadKeyMap(17, 0, 1, -1), -1);
    std::vector<LogLine> log = ReadLog();
    EXPECT_GE(FindLogLine(log, "パッドの入力番号が異常です : 32"), 0);
    EXPECT_GE(FindLogLine(log, "パッドに割り当てるキーコードが異常です : 256 -1"), 0);
    EXPECT_GE(FindLogLine(log, "パッドの番号が異常です : 17"), 0);
}

TEST_F(Pads, APadThatIsNotThereReadsCentredAndCannotVibrate) {
    Start(CreateDirectInputThroughCom, kOsWindowsXP);
    int x = 7, y = 7, z = 7;
    EXPECT_EQ(ReadPadAxes(3, &x, &y, &z), 0);
    EXPECT_EQ(x * 100 + y * 10 + z, 0);
    EXPECT_EQ(ReadPadState(3), 0);
    char buttons[32];
    memset(buttons, 5, sizeof buttons);
    EXPECT_EQ(ReadPadButtons(3, buttons), 0);
    EXPECT_EQ(std::string(buttons, 32), std::string(32, '\0'));
    EXPECT_EQ(ReadPadButtons(3, nullptr), -1);
    EXPECT_EQ(StartPadVibration(1, 5000), -1);
    EXPECT_EQ(StopPadVibration(1), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "パッド 1 には振動機能がありません"), 0);
    EXPECT_EQ(ReadPadState(0), -1);
    EXPECT_EQ(ReadPadAxes(17, &x, nullptr, nullptr), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "パッドの番号が異常です : 0"), 0);
}

// With a stand-in controller: it is counted, its axes read centred (the
// stand-in's state is all zeros), and the public vibration calls start and stop its
// effects at the next pump pass; one without force feedback refuses.
TEST_F(Pads, VibrationReachesAControllerWithForceFeedback) {
    FakePadKind plain, noFeedback;
    noFeedback.noForceFeedback = true;
    gFakeSetup.pads = {plain, noFeedback};
    Start(CreateFakeDirectInput, kOsWindowsXP);
    ASSERT_EQ(CountPads(), 2);
    int x = 7, y = 7;
    EXPECT_EQ(ReadPadAxes(1, &x, &y, nullptr), 0);
    EXPECT_EQ(x * 10 + y, 0);
    ASSERT_EQ(StartPadVibration(1, 8000), 0);
    PumpMessages();
    EXPECT_EQ(gFakePads[0].constantStarts, 1);
    EXPECT_EQ(gFakePads[0].periodicStarts, 1) << "power above 5000 shakes too";
    ASSERT_EQ(StartPadVibration(1, 3000), 0);
    PumpMessages();
    EXPECT_EQ(gFakePads[0].periodicStops, 1) << "power 3000 only pushes";
    EXPECT_EQ(gFakePads[0].constantStops, 0);
    ASSERT_EQ(StopPadVibration(1), 0);
    PumpMessages();
    EXPECT_EQ(gFakePads[0].constantStops, 1);
    EXPECT_EQ(StartPadVibration(2, 8000), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "パッド 2 には振動機能がありません"), 0);
}

} // namespace

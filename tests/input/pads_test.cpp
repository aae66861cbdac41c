// Pads on made-up controllers: the 16-pad limit, what each pad is given, the
// pads that are skipped, force feedback and activation changes; and the mouse
// and keyboard failures that end the program.
#include "input_fixture.h"

#include <stdlib.h>

#include "common/test_util.h"
#include "fake_direct_input.h"
#include "input/direct_input.h"

using namespace quill;

namespace {

class Pads : public InputTest {
protected:
    // Each test fills gFakeSetup and then calls Start itself, so SetUp only clears the previous
    // test's setup and records.
    void SetUp() override { ResetFakeInput(); }
    void TearDown() override {
        // Shut-down must run first, because that is where the library releases the fake objects
        // the check below counts.
        InputTest::TearDown();
        EXPECT_EQ(gFakeLiveObjects, 0) << "DirectInput objects left after shut-down";
        ResetFakeInput();
    }
};

int CountLines(const std::vector<LogLine> &lines, const std::string &text) {
    int n = 0;
    for (const LogLine &l : lines) n += l.text == text;
    return n;
}

TEST_F(Pads, SixteenAreTakenAndTheEnumerationStops) {
    // Offers 20 pads, four more than the limit.
    gFakeSetup.pads.assign(20, FakePadKind());
    Start(CreateFakeDirectInput, kOsWindowsXP);
    EXPECT_EQ(gInput.padCount, 16);
    // 16, not 20: the library must stop the enumeration at the 16th pad rather than merely ignore
    // the later ones.
    EXPECT_EQ(gFakeEnumeratedPads, 16);
    for (int i = 0; i < 20; i++) {
        const FakePadRecord &r = gFakePads[i];
        if (i >= 16) {
            // A pad that never got a cooperative level was never set up at all.
            EXPECT_TRUE(r.levels.empty()) << "pad " << i + 1 << " was set up";
            continue;
        }
        EXPECT_EQ(gInput.pads[i].instanceName, "Fake pad " + std::to_string(i + 1));
        EXPECT_EQ(gInput.pads[i].productName, "Fake product " + std::to_string(i + 1));
        EXPECT_EQ(r.levels, std::vector<DWORD>{DISCL_EXCLUSIVE | DISCL_FOREGROUND}) << i;
        // Each of the three axes must get the range -1000 to 1000 and a dead zone of 3500.
        std::vector<std::pair<LONG, LONG>> ranges(3, {-1000, 1000});
        EXPECT_EQ(r.ranges, ranges) << i;
        EXPECT_EQ(r.deadZones, std::vector<DWORD>(3, 3500)) << i;
        ASSERT_EQ(r.effectKinds.size(), 2u) << i;
        // The sine effect must be created before the constant force, both at magnitude 10000. The
        // pad then starts with power 10000, not playing, and acquired exactly once.
        EXPECT_TRUE(IsEqualGUID(r.effectKinds[0], GUID_Sine));
        EXPECT_TRUE(IsEqualGUID(r.effectKinds[1], GUID_ConstantForce));
        EXPECT_EQ(r.effectMagnitudes, std::vector<LONG>(2, 10000)) << i;
        EXPECT_TRUE(r.eventSet) << i;
        EXPECT_EQ(r.acquires, 1) << i;
        EXPECT_EQ(gInput.pads[i].power, 10000);
        EXPECT_EQ(gInput.pads[i].playing, 0);
    }
    std::vector<LogLine> lines = ReadLog();
    // Each of the 16 pads writes its found line and its success line exactly once.
    EXPECT_EQ(CountLines(lines, "入力装置を見つけました"), 16);
    EXPECT_EQ(CountLines(lines, "ジョイパッドの追加は正常に終了しました"), 16);
    // The names are written one level deeper than the pad's own lines.
    int found = FindLogLine(lines, "入力装置を見つけました");
    ASSERT_GE(found, 0);
    EXPECT_EQ(lines[found].tabs, 1);
    EXPECT_EQ(lines[found + 1].text, "デバイスの登録名:Fake pad 1");
    EXPECT_EQ(lines[found + 1].tabs, 2);
    EXPECT_EQ(lines[found + 2].text, "デバイスの製品登録名:Fake product 1");
    EXPECT_EQ(lines[found + 3].text, "ジョイパッドの追加は正常に終了しました");
    EXPECT_EQ(lines[found + 3].tabs, 1);
    int end = FindLogLine(lines, "ジョイパッドの初期化は正常に終了しました");
    EXPECT_GT(end, found);
    // No found line may come after the end-of-initialisation line, so every pad is handled before
    // pad start-up reports completion.
    EXPECT_EQ(FindLogLine(lines, "入力装置を見つけました", end), -1);
}

TEST_F(Pads, ProblemsSkipOnlyThatPad) {
    struct Case {
        FakePadKind kind;
        const char *message; // null: the pad is added
        bool added;
    };
    FakePadKind ok, create, format, x, y, event, noFeedback;
    create.failCreate = true;
    format.failFormat = true;
    x.failXRange = true;
    y.failYRange = true;
    event.failEvent = true;
    noFeedback.noForceFeedback = true;
    // Good pads come first and last, so a failure that stopped the enumeration or broke the
    // packing of pads shows up on the eighth.
    const Case cases[] = {
        {ok, nullptr, true},
        {create, "入力装置の取得に失敗しました", false},
        {format, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました", false},
        {x, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました", false},
        {y, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました", false},
        {event, "ジョイパッドイベントのセットアップが失敗しました", false},
        {noFeedback, "周期的エフェクトの作成に失敗しました。", true},
        {ok, nullptr, true},
    };
    // Pads are offered in case order, so fake pad i + 1 is cases[i].
    for (const Case &c : cases) gFakeSetup.pads.push_back(c.kind);
    Start(CreateFakeDirectInput, kOsWindowsXP);

    std::vector<LogLine> lines = ReadLog();
    int at = FindLogLine(lines, "ジョイパッドの初期化... ");
    ASSERT_GE(at, 0);
    int added = 0;
    // Each case's found line is searched after the previous one. Its message must then fall before
    // the next found line, so a message cannot be credited to a neighbouring pad.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        int found = FindLogLine(lines, "入力装置を見つけました", at + 1);
        ASSERT_GT(found, at) << "pad " << i + 1;
        at = found;
        if (cases[i].message) {
            int m = FindLogLine(lines, cases[i].message, at);
            int next = FindLogLine(lines, "入力装置を見つけました", at + 1);
            EXPECT_TRUE(m > at && (next < 0 || m < next)) << "pad " << i + 1 << ": " << cases[i].message;
        }
        // Added pads are packed without gaps. Cases 1 to 5 are skipped, so fake pad 7 (case 6)
        // lands in pads[1] and fake pad 8 in pads[2].
        if (cases[i].added) {
            ASSERT_LT(added, gInput.padCount);
            EXPECT_EQ(gInput.pads[added].instanceName, "Fake pad " + std::to_string(i + 1));
            added++;
        }
    }
    EXPECT_EQ(gInput.padCount, added);
    EXPECT_EQ(CountLines(lines, "ジョイパッドの追加は正常に終了しました"), added);
    // The pad without force feedback has no effects and is still usable.
    EXPECT_TRUE(gInput.pads[1].periodic == nullptr);
    EXPECT_TRUE(gInput.pads[1].constantForce == nullptr);
}

TEST_F(Pads, EffectsFollowTheVibrationStateOncePerChange) {
    gFakeSetup.pads.assign(1, FakePadKind());
    Start(CreateFakeDirectInput, kOsWindowsXP);
    ASSERT_EQ(gInput.padCount, 1);
    const FakePadRecord &r = gFakePads[0];
    // The counters add up across steps and are never reset between them.
    struct Step {
        int playing, power;
        int constantStarts, constantStops, periodicStarts, periodicStops;
    } steps[] = {
        {1, 10000, 1, 0, 1, 0}, // start both
        {1, 10000, 1, 0, 1, 0}, // nothing changed: nothing applied again
        {1, 5000, 1, 0, 1, 1},  // power not above 5000: the periodic effect stops
        {1, 5001, 1, 0, 2, 1},
        {0, 5001, 1, 1, 2, 2},  // stop both
    };
    for (const Step &s : steps) {
        // Sets the vibration state directly. The second pump pass shows that an unchanged state
        // does not restart or stop anything.
        SetPadVibrationForTest(0, s.playing, s.power);
        PumpMessages(); // every pump pass applies the pad effects
        PumpMessages();
        EXPECT_EQ(r.constantStarts, s.constantStarts) << s.playing << " " << s.power;
        EXPECT_EQ(r.constantStops, s.constantStops) << s.playing << " " << s.power;
        EXPECT_EQ(r.periodicStarts, s.periodicStarts) << s.playing << " " << s.power;
        EXPECT_EQ(r.periodicStops, s.periodicStops) << s.playing << " " << s.power;
    }
}

TEST_F(Pads, ActivationChangesSwitchThePadsAndStopTheirEffects) {
    gFakeSetup.pads.assign(2, FakePadKind());
    Start(CreateFakeDirectInput, kOsWindowsXP);
    ASSERT_EQ(gInput.padCount, 2);
    SetPadVibrationForTest(0, 1, gInput.pads[0].power);
    // Applies the effects at once, without a pump pass.
    RefreshPadEffects();
    ASSERT_EQ(gFakePads[0].constantStarts, 1);
    ASSERT_EQ(gFakePads[0].periodicStarts, 1);

    // On deactivation both pads, playing or not, are released once, switched to non-exclusive
    // background use and acquired again (two acquires in all). Pad 0's two effects are stopped and
    // its constantStarted flag is cleared.
    HandleActivation(WA_INACTIVE, 0);
    EXPECT_EQ(WindowActive(), 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(gFakePads[i].levels.back(), (DWORD)(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) << i;
        EXPECT_EQ(gFakePads[i].unacquires, 1) << i;
        EXPECT_EQ(gFakePads[i].acquires, 2) << i;
    }
    EXPECT_EQ(gFakePads[0].constantStops, 1);
    EXPECT_EQ(gFakePads[0].periodicStops, 1);
    EXPECT_EQ(gInput.pads[0].constantStarted, 0);

    // On reactivation both pads return to exclusive foreground use and are acquired a third time.
    // Pad 0 still counts as playing, so both its effects start again, while pad 1 never played and
    // stays at zero starts.
    HandleActivation(WA_ACTIVE, 0);
    EXPECT_EQ(WindowActive(), 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(gFakePads[i].levels.back(), (DWORD)(DISCL_EXCLUSIVE | DISCL_FOREGROUND)) << i;
        EXPECT_EQ(gFakePads[i].acquires, 3) << i;
    }
    // Still playing: the effects run again once the window is back.
    EXPECT_EQ(gFakePads[0].constantStarts, 2);
    EXPECT_EQ(gFakePads[0].periodicStarts, 2);
    EXPECT_EQ(gFakePads[1].constantStarts, 0);
}

// Mouse and keyboard failures, each in a fresh process: the failure number
// comes through the environment.
QUILL_CHILD_SCENARIO(input_failure) {
    ResetFakeInput();
    // Runs in a child process: the parent passes the SystemFailure as its integer value through
    // the environment.
    gFakeSetup.failure = (SystemFailure)atoi(getenv("QUILL_INPUT_FAILURE"));
    gCreateDirectInputObject = CreateFakeDirectInput;
    ChangeWindowMode(1);
    SetWindowCaption("QuillInputFailure");
    int result = LibraryStartup();
    LibraryShutdown();
    // 3 means start-up returned -1 and 4 means it returned anything else. A process that the
    // library ends never gets here and shows 0xFFFFFFFF instead.
    return result == -1 ? 3 : 4;
}

TEST(InputFailures, MouseAndKeyboardProblemsEndTheProgramOrFailStartUp) {
    struct Case {
        SystemFailure failure;
        const char *message;
        DWORD exitCode; // 0xFFFFFFFF: ended by the library; 3: start-up returned -1
    } cases[] = {
        {SystemFailure::MouseCreate, "マウスデバイスの取得に失敗しました", 0xFFFFFFFF},
        {SystemFailure::MouseFormat, "マウスデバイスのデータ形式の設定に失敗しました", 0xFFFFFFFF},
        {SystemFailure::MouseLevel, "マウスデバイスの協調レベルの設定に失敗しました", 0xFFFFFFFF},
        {SystemFailure::KeyboardCreate, "キーボードデバイスの取得に失敗しました", 0xFFFFFFFF},
        {SystemFailure::KeyboardFormat, "キーボードデバイスのデータ形式の設定に失敗しました", 0xFFFFFFFF},
        {SystemFailure::KeyboardLevel, "キーボードデバイスの協調レベルの設定に失敗しました", 0xFFFFFFFF},
        {SystemFailure::KeyboardAcquire, "キーボードデバイスの取得に失敗しました", 0xFFFFFFFF},
        {SystemFailure::KeyboardEvent, "キーボードイベントのセットアップが失敗しました", 3},
    };
    int n = 0;
    for (const Case &c : cases) {
        SetEnvironmentVariableA("QUILL_INPUT_FAILURE", std::to_string((int)c.failure).c_str());
        // Each child gets its own folder, so every case reads only its own Log.txt.
        std::string folder = "input_failure_" + std::to_string(n++);
        ChildResult r = RunChild("input_failure", folder);
        EXPECT_FALSE(r.timedOut) << c.message;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        std::vector<LogLine> lines = ReadLog(folder + "/Log.txt");
        // The message closes the device's open "... " line.
        bool seen = false;
        for (const LogLine &l : lines) {
            std::string m = c.message;
            // Compares only the end of each line, because the failure text finishes a line the
            // device opened with "... ".
            seen = seen || (l.text.size() >= m.size() && l.text.compare(l.text.size() - m.size(), m.size(), m) == 0);
        }
        EXPECT_TRUE(seen) << c.message;
        // Nothing after the failure claims success.
        EXPECT_EQ(FindLogLine(lines, "DirectInput 関連の初期化は正常に終了しました"), -1) << c.message;
    }
    // Removes the variable so that later tests and children do not inherit it.
    SetEnvironmentVariableA("QUILL_INPUT_FAILURE", nullptr);
}

} // namespace

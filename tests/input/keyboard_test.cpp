// The Windows keyboard path (taken on Vista and later even with DirectInput
// present): the Windows key state translated to scan codes, refreshed by the pump.
#include "input_fixture.h"

#include <dinput.h>

#include <set>
#include <string.h>

namespace {

// Starts with the real COM creation routine but reports Vista, so the version alone, not a missing
// DirectInput, puts the keyboard on the Windows key-state path.
class Keyboard : public InputTest {
protected:
    void SetUp() override {
        Start(CreateDirectInputThroughCom, kOsWindowsVista);
        // A keyboard device must still exist. Otherwise these tests could not tell the path chosen
        // by the version from the fallback used when DirectInput is absent.
        ASSERT_TRUE(gInput.keyboard != nullptr) << "DirectInput is there; the version picks the path";
    }
};

// The thread's key state with exactly one virtual key down.
void PressOnly(int virtualKey) {
    // All 256 entries start at zero, and 0x80 is the high bit that marks a key as down. A negative
    // argument leaves every key up, which is how each test releases everything at its end.
    BYTE state[256] = {};
    if (virtualKey >= 0) state[virtualKey] = 0x80;
    // This changes only the calling thread's key table and sends no key event, so the library sees
    // it only when a pump pass reads the state again.
    SetKeyboardState(state);
}

TEST_F(Keyboard, EveryTablePairReachesItsScanCode) {
    int pairs = 0;
    // Walks the library's own table up to its 0xFFFF end marker, pressing one key at a time.
    for (const VkScanPair *p = VkScanTable; p->virtualKey != 0xFFFF; p++) {
        pairs++;
        PressOnly(p->virtualKey);
        Pump();
        // Only the paired scan code is checked here; the tests below also check that no other code
        // comes on.
        EXPECT_EQ(IsKeyDown(p->scanCode), 1) << "virtual key " << p->virtualKey << " scan " << p->scanCode;
    }
    // Pins the table at 100 pairs, so adding or removing an entry without changing this count
    // fails here.
    EXPECT_EQ(pairs, 100);
    // With every key released, all 256 scan codes must read up, so no table entry may leave a
    // stale bit behind.
    PressOnly(-1);
    Pump();
    for (int scan = 0; scan < 256; scan++) EXPECT_EQ(IsKeyDown(scan), 0) << scan;
}

// The pairs written out from DirectInput's own key numbers (dinput.h), not
// from the library's table: every letter and digit.
TEST_F(Keyboard, LettersAndDigitsReachDirectInputsKeyNumbers) {
    // The expected scan codes come from dinput.h constants, so a wrong entry in the library's
    // table cannot agree with itself.
    const struct {
        int virtualKey, scan;
    } pairs[] = {
        {'A', DIK_A}, {'B', DIK_B}, {'C', DIK_C}, {'D', DIK_D}, {'E', DIK_E}, {'F', DIK_F}, {'G', DIK_G},
        {'H', DIK_H}, {'I', DIK_I}, {'J', DIK_J}, {'K', DIK_K}, {'L', DIK_L}, {'M', DIK_M}, {'N', DIK_N},
        {'O', DIK_O}, {'P', DIK_P}, {'Q', DIK_Q}, {'R', DIK_R}, {'S', DIK_S}, {'T', DIK_T}, {'U', DIK_U},
        {'V', DIK_V}, {'W', DIK_W}, {'X', DIK_X}, {'Y', DIK_Y}, {'Z', DIK_Z}, {'0', DIK_0}, {'1', DIK_1},
        {'2', DIK_2}, {'3', DIK_3}, {'4', DIK_4}, {'5', DIK_5}, {'6', DIK_6}, {'7', DIK_7}, {'8', DIK_8},
        {'9', DIK_9},
    };
    for (const auto &pair : pairs) {
        PressOnly(pair.virtualKey);
        Pump();
        // Comparing the full set of down codes catches a missing code and also an extra one lit by
        // the same key.
        std::set<int> down;
        for (int scan = 0; scan < 256; scan++)
            if (IsKeyDown(scan)) down.insert(scan);
        EXPECT_EQ(down, std::set<int>{pair.scan}) << "key '" << (char)pair.virtualKey << "'";
    }
    PressOnly(-1);
}

// The keys the game uses, then every other named key, each written out as
// the Windows key name and DirectInput's name for the same key (the
// punctuation as the keys of the Japanese layout).
TEST_F(Keyboard, NamedKeysReachDirectInputsKeyNumbers) {
    // Each key maps to a set because one virtual key may light more than one scan code: Return
    // must light both the main Enter and the keypad Enter.
    struct Case {
        int virtualKey;
        std::set<int> scans;
    } cases[] = {
        {VK_ESCAPE, {DIK_ESCAPE}}, {VK_LEFT, {DIK_LEFT}}, {VK_RIGHT, {DIK_RIGHT}}, {VK_UP, {DIK_UP}},
        {VK_DOWN, {DIK_DOWN}},     {VK_SPACE, {DIK_SPACE}}, {'Z', {DIK_Z}},         {'X', {DIK_X}},
        {VK_RETURN, {DIK_RETURN, DIK_NUMPADENTER}},
        {VK_OEM_PLUS, {DIK_SEMICOLON}}, {VK_OEM_1, {DIK_COLON}}, {VK_OEM_4, {DIK_LBRACKET}},
        {VK_OEM_6, {DIK_RBRACKET}}, {VK_OEM_3, {DIK_AT}}, {VK_OEM_102, {DIK_BACKSLASH}}, {VK_OEM_COMMA, {DIK_COMMA}},
        {VK_OEM_7, {DIK_CIRCUMFLEX}}, {VK_OEM_MINUS, {DIK_MINUS}}, {VK_OEM_5, {DIK_YEN}},
        {VK_OEM_PERIOD, {DIK_PERIOD}}, {VK_OEM_2, {DIK_SLASH}},
        {VK_DELETE, {DIK_DELETE}}, {VK_BACK, {DIK_BACK}}, {VK_TAB, {DIK_TAB}},
        {VK_NUMPAD0, {DIK_NUMPAD0}}, {VK_NUMPAD1, {DIK_NUMPAD1}}, {VK_NUMPAD2, {DIK_NUMPAD2}},
        {VK_NUMPAD3, {DIK_NUMPAD3}}, {VK_NUMPAD4, {DIK_NUMPAD4}}, {VK_NUMPAD5, {DIK_NUMPAD5}},
        {VK_NUMPAD6, {DIK_NUMPAD6}}, {VK_NUMPAD7, {DIK_NUMPAD7}}, {VK_NUMPAD8, {DIK_NUMPAD8}},
        {VK_NUMPAD9, {DIK_NUMPAD9}}, {VK_MULTIPLY, {DIK_MULTIPLY}}, {VK_ADD, {DIK_ADD}},
        {VK_SUBTRACT, {DIK_SUBTRACT}}, {VK_DECIMAL, {DIK_DECIMAL}}, {VK_DIVIDE, {DIK_DIVIDE}},
        {VK_LSHIFT, {DIK_LSHIFT}}, {VK_RSHIFT, {DIK_RSHIFT}}, {VK_LCONTROL, {DIK_LCONTROL}},
        {VK_RCONTROL, {DIK_RCONTROL}}, {VK_LMENU, {DIK_LMENU}}, {VK_RMENU, {DIK_RMENU}},
        {VK_PRIOR, {DIK_PRIOR}}, {VK_NEXT, {DIK_NEXT}}, {VK_END, {DIK_END}}, {VK_HOME, {DIK_HOME}},
        {VK_INSERT, {DIK_INSERT}}, {VK_SCROLL, {DIK_SCROLL}}, {VK_CAPITAL, {DIK_CAPITAL}}, {VK_PAUSE, {DIK_PAUSE}},
        {VK_F1, {DIK_F1}}, {VK_F2, {DIK_F2}}, {VK_F3, {DIK_F3}}, {VK_F4, {DIK_F4}}, {VK_F5, {DIK_F5}},
        {VK_F6, {DIK_F6}}, {VK_F7, {DIK_F7}}, {VK_F8, {DIK_F8}}, {VK_F9, {DIK_F9}}, {VK_F10, {DIK_F10}},
        {VK_F11, {DIK_F11}}, {VK_F12, {DIK_F12}},
    };
    for (const Case &c : cases) {
        PressOnly(c.virtualKey);
        Pump();
        std::set<int> down;
        for (int scan = 0; scan < 256; scan++)
            if (IsKeyDown(scan)) down.insert(scan);
        EXPECT_EQ(down, c.scans) << "virtual key " << c.virtualKey;
    }
    PressOnly(-1);
}

TEST_F(Keyboard, KeyStateChangesOnlyWhenThePumpRefreshes) {
    PressOnly(VK_SPACE);
    Pump();
    // 57 is the scan code the space key must reach in the other tests.
    ASSERT_EQ(IsKeyDown(57), 1);
    // Outside the pump nothing refreshes the table: the old state is kept.
    PressOnly(-1);
    // Time passes here without a pump pass, so the released state must not show yet.
    Sleep(2);
    EXPECT_EQ(IsKeyDown(57), 1);
    Pump();
    EXPECT_EQ(IsKeyDown(57), 0);
}

TEST_F(Keyboard, RealKeyPressesAreSeen) {
    // SendInput events reach the foreground window, so the main window is brought forward first.
    SetForegroundWindow(MainWindow());
    Pump();
    const WORD keys[] = {VK_ESCAPE, VK_LEFT, VK_RIGHT, VK_SPACE, 'Z', 'X'};
    // Matched to keys by index. These are the same codes the dinput.h pairs above give for those
    // keys.
    const int scans[] = {1, 203, 205, 57, 44, 45};
    for (int i = 0; i < 6; i++) {
        SendKey(keys[i], false);
        bool seen = false;
        // A sent key can take several pump passes to arrive, so the loop polls up to 50 passes of
        // at least 2 ms each.
        for (int t = 0; t < 50 && !seen; t++) {
            Pump();
            seen = IsKeyDown(scans[i]) == 1;
        }
        EXPECT_TRUE(seen) << "key " << keys[i] << " not seen down";
        Sleep(200);
        SendKey(keys[i], true);
        bool released = false;
        for (int t = 0; t < 50 && !released; t++) {
            Pump();
            released = IsKeyDown(scans[i]) == 0;
        }
        EXPECT_TRUE(released) << "key " << keys[i] << " not seen released";
    }
}

TEST_F(Keyboard, PadOneKeyMapDefaults) {
    // Each row holds up to two scan codes for one input of pad 0, where -1 means none. Only the
    // first four inputs have a second code; 203 and 205 are the codes that Left and Right reach in
    // RealKeyPressesAreSeen.
    const int32_t expected[14][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1}, {45, -1}, {46, -1},
                                     {30, -1},  {31, -1},  {32, -1},  {16, -1},  {17, -1},  {1, -1},   {57, -1}};
    for (int i = 0; i < 14; i++) {
        EXPECT_EQ(gInput.padKeyMap[0][i][0], expected[i][0]) << i;
        EXPECT_EQ(gInput.padKeyMap[0][i][1], expected[i][1]) << i;
    }
    // Pad 0 skips its first 14 inputs, which are checked above. Every other input of every pad
    // must have no key in its first slot.
    for (int pad = 0; pad < kPadCount; pad++)
        for (int i = pad == 0 ? 14 : 0; i < kPadInputs; i++) EXPECT_EQ(gInput.padKeyMap[pad][i][0], -1);
}

} // namespace

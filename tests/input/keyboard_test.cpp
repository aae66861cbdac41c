// The Windows keyboard path (taken on Vista and later even with DirectInput
// present): the Windows key state translated to scan codes, refreshed by the pump.
#include "input_fixture.h"

#include <dinput.h>

#include <set>
#include <string.h>

namespace {

class Keyboard : public InputTest {
protected:
    void SetUp() override {
        Start(CreateDirectInputThroughCom, kWindowsVista);
        ASSERT_TRUE(gInput.keyboard != nullptr) << "DirectInput is there; the version picks the path";
    }
};

// The thread's key state with exactly one virtual key down.
void PressOnly(int virtualKey) {
    BYTE state[256] = {};
    if (virtualKey >= 0) state[virtualKey] = 0x80;
    SetKeyboardState(state);
}

TEST_F(Keyboard, EveryTablePairReachesItsScanCode) {
    int pairs = 0;
    for (const VkScanPair *p = VkScanTable; p->virtualKey != 0xFFFF; p++) {
        pairs++;
        PressOnly(p->virtualKey);
        Pump();
        EXPECT_EQ(IsKeyDown(p->scanCode), 1) << "virtual key " << p->virtualKey << " scan " << p->scanCode;
    }
    EXPECT_EQ(pairs, 100);
    PressOnly(-1);
    Pump();
    for (int scan = 0; scan < 256; scan++) EXPECT_EQ(IsKeyDown(scan), 0) << scan;
}

// The pairs written out from DirectInput's own key numbers (dinput.h), not
// from the library's table: every letter and digit.
TEST_F(Keyboard, LettersAndDigitsReachDirectInputsKeyNumbers) {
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
        std::set<int> down;
        for (int scan = 0; scan < 256; scan++)
            if (IsKeyDown(scan)) down.insert(scan);
        EXPECT_EQ(down, std::set<int>{pair.scan}) << "key '" << (char)pair.virtualKey << "'";
    }
    PressOnly(-1);
}

TEST_F(Keyboard, KeysTheGameUses) {
    struct Case {
        int virtualKey;
        std::set<int> scans;
    } cases[] = {
        {VK_ESCAPE, {DIK_ESCAPE}}, {VK_LEFT, {DIK_LEFT}}, {VK_RIGHT, {DIK_RIGHT}}, {VK_UP, {DIK_UP}},
        {VK_DOWN, {DIK_DOWN}},     {VK_SPACE, {DIK_SPACE}}, {'Z', {DIK_Z}},         {'X', {DIK_X}},
        {VK_RETURN, {DIK_RETURN, DIK_NUMPADENTER}},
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
    ASSERT_EQ(IsKeyDown(57), 1);
    // Outside the pump nothing refreshes the table: the old state is kept.
    PressOnly(-1);
    Sleep(2);
    EXPECT_EQ(IsKeyDown(57), 1);
    Pump();
    EXPECT_EQ(IsKeyDown(57), 0);
}

TEST_F(Keyboard, RealKeyPressesAreSeen) {
    SetForegroundWindow(gWindow.window);
    Pump();
    const WORD keys[] = {VK_ESCAPE, VK_LEFT, VK_RIGHT, VK_SPACE, 'Z', 'X'};
    const int scans[] = {1, 203, 205, 57, 44, 45};
    for (int i = 0; i < 6; i++) {
        SendKey(keys[i], false);
        bool seen = false;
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
    const int32_t expected[14][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1}, {45, -1}, {46, -1},
                                     {30, -1},  {31, -1},  {32, -1},  {16, -1},  {17, -1},  {1, -1},   {57, -1}};
    for (int i = 0; i < 14; i++) {
        EXPECT_EQ(gInput.padKeyMap[0][i][0], expected[i][0]) << i;
        EXPECT_EQ(gInput.padKeyMap[0][i][1], expected[i][1]) << i;
    }
    for (int pad = 0; pad < kPadCount; pad++)
        for (int i = pad == 0 ? 14 : 0; i < kPadInputs; i++) EXPECT_EQ(gInput.padKeyMap[pad][i][0], -1);
}

} // namespace

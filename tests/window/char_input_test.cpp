// Typed characters as a program reads them: real key events through the
// system's input queue reach the window, and the characters and the control
// codes of the editing keys come out of the library in order.
#include <gtest/gtest.h>

#include <windows.h>
#include <imm.h>

#include <string>
#include <vector>

#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

INPUT Key(WORD virtualKey, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = virtualKey;
    in.ki.wScan = (WORD)MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    switch (virtualKey) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DELETE: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT:
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    return in;
}

// A character typed as a keyboard of its own would send it (no key of the layout).
void AddUnicode(std::vector<INPUT> &keys, wchar_t c) {
    for (bool up : {false, true}) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wScan = c;
        in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
        keys.push_back(in);
    }
}

void AddPress(std::vector<INPUT> &keys, WORD virtualKey, WORD modifier = 0) {
    if (modifier) keys.push_back(Key(modifier, false));
    keys.push_back(Key(virtualKey, false));
    keys.push_back(Key(virtualKey, true));
    if (modifier) keys.push_back(Key(modifier, true));
}

// Sends the keys, then F5 (no character, no control code) as a marker: once
// the window's thread has taken F5 from its queue (its toggle state flips and
// it is up again), every message of the keys before it has been dispatched.
bool Type(std::vector<INPUT> keys) {
    keys.push_back(Key(VK_F5, false));
    keys.push_back(Key(VK_F5, true));
    const SHORT before = GetKeyState(VK_F5) & 1;
    if (SendInput((UINT)keys.size(), keys.data(), sizeof(INPUT)) != keys.size()) return false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 30000) {
        PumpMessages();
        SHORT state = GetKeyState(VK_F5);
        if ((state & 1) != before && !(state & 0x8000)) return true;
        Sleep(1);
    }
    return false;
}

// Everything in the buffer, each character as its bytes.
std::vector<std::string> ReadAll() {
    std::vector<std::string> chars;
    char out[3];
    int n;
    while ((n = GetInputChar(out, 1)) != 0) chars.push_back(std::string(out, (size_t)n));
    return chars;
}

class TypedCharacters : public testing::Test {
protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillCharInput");
        ASSERT_EQ(LibraryStartup(), 0);
        SetForegroundWindow(gWindow.window);
        SetFocus(gWindow.window);
        // Whatever arrived during start-up is not part of a test.
        for (int i = 0; i < 20; i++) PumpMessages();
        ClearInputCharBuffer();
    }
    void TearDown() override { LibraryShutdown(); }
};

TEST_F(TypedCharacters, ArriveInOrderWithTheEditingKeysAsControlCodes) {
    const struct {
        const char *what;
        void (*add)(std::vector<INPUT> &);
        std::vector<std::string> expected;
    } cases[] = {
        {"letters and a digit", [](std::vector<INPUT> &k) { AddPress(k, 'A', VK_SHIFT); AddPress(k, 'B'); AddPress(k, '1'); },
         {"A", "b", "1"}},
        // Half-width katakana are single Shift-JIS bytes: ｱ 0xB1, ﾞ 0xDE.
        {"half-width katakana", [](std::vector<INPUT> &k) { AddUnicode(k, 0xFF71); AddUnicode(k, 0xFF9E); AddPress(k, 'C'); },
         {"\xB1", "\xDE", "c"}},
        // あ is 0x82 0xA0 and 漢 0x8A 0xBF: double-byte characters come out whole.
        {"double-byte characters", [](std::vector<INPUT> &k) { AddUnicode(k, 0x3042); AddPress(k, 'D'); AddUnicode(k, 0x6F22); },
         {"\x82\xA0", "d", "\x8A\xBF"}},
        {"Enter and Ctrl+Enter", [](std::vector<INPUT> &k) { AddPress(k, VK_RETURN); AddPress(k, VK_RETURN, VK_CONTROL); },
         {"\r", "\r"}},
        {"cursor keys", [](std::vector<INPUT> &k) { AddPress(k, VK_LEFT); AddPress(k, VK_RIGHT); AddPress(k, VK_UP); AddPress(k, VK_DOWN); },
         {"\x1D", "\x1C", "\x1E", "\x1F"}},
        {"other editing keys",
         [](std::vector<INPUT> &k) { AddPress(k, VK_DELETE); AddPress(k, VK_HOME); AddPress(k, VK_END); AddPress(k, VK_PRIOR); AddPress(k, VK_NEXT); },
         {"\x10", "\x1A", "\x19", "\x17", "\x15"}},
        {"backspace, tab and escape", [](std::vector<INPUT> &k) { AddPress(k, VK_BACK); AddPress(k, VK_TAB); AddPress(k, VK_ESCAPE); },
         {"\x08", "\x09", "\x1B"}},
    };
    for (const auto &c : cases) {
        std::vector<INPUT> keys;
        c.add(keys);
        ASSERT_TRUE(Type(keys)) << c.what << ": the keys did not reach the window";
        EXPECT_EQ(ReadAll(), c.expected) << c.what;
    }
}

TEST_F(TypedCharacters, PeekLeavesTheCharacterAndClearForgetsEverything) {
    std::vector<INPUT> keys;
    AddUnicode(keys, 0x3042);
    AddPress(keys, 'E');
    ASSERT_TRUE(Type(keys));
    char out[3] = {};
    EXPECT_EQ(GetInputChar(out, 0), 2);
    EXPECT_EQ(std::string(out), "\x82\xA0");
    EXPECT_EQ(GetInputChar(out, 1), 2) << "a peek leaves the character";
    EXPECT_EQ(GetInputChar(out, 0), 1);
    EXPECT_EQ(std::string(out), "e");
    ClearInputCharBuffer();
    EXPECT_EQ(GetInputChar(out, 1), 0);
    EXPECT_EQ(GetInputChar(nullptr, 1), 0);
}

TEST_F(TypedCharacters, AFullBufferKeepsTheFirst1024AndDropsTheRest) {
    std::vector<INPUT> keys;
    std::vector<std::string> expected;
    for (int i = 0; i < 1030; i++) {
        AddPress(keys, (WORD)('A' + i % 26));
        if (i < 1024) expected.push_back(std::string(1, (char)('a' + i % 26)));
    }
    ASSERT_TRUE(Type(keys));
    EXPECT_EQ(ReadAll(), expected);
    // Room again: the next key is kept.
    keys.clear();
    AddPress(keys, 'Z');
    ASSERT_TRUE(Type(keys));
    EXPECT_EQ(ReadAll(), std::vector<std::string>{"z"});
}

} // namespace

namespace {

// The IME of the window's input context, driven as a user's conversion ends:
// a composition string set and then completed. The IME sends the window the
// finished string, which must arrive as its Shift-JIS characters.
TEST_F(TypedCharacters, AFinishedImeCompositionArrivesAsDoubleByteCharacters) {
    HMODULE imm = LoadLibraryA("imm32.dll");
    ASSERT_TRUE(imm);
    auto getContext = reinterpret_cast<HIMC(WINAPI *)(HWND)>(reinterpret_cast<void *>(GetProcAddress(imm, "ImmGetContext")));
    auto release = reinterpret_cast<BOOL(WINAPI *)(HWND, HIMC)>(reinterpret_cast<void *>(GetProcAddress(imm, "ImmReleaseContext")));
    auto setString = reinterpret_cast<BOOL(WINAPI *)(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD)>(
        reinterpret_cast<void *>(GetProcAddress(imm, "ImmSetCompositionStringW")));
    auto notify = reinterpret_cast<BOOL(WINAPI *)(HIMC, DWORD, DWORD, DWORD)>(reinterpret_cast<void *>(GetProcAddress(imm, "ImmNotifyIME")));
    auto setOpen = reinterpret_cast<BOOL(WINAPI *)(HIMC, BOOL)>(reinterpret_cast<void *>(GetProcAddress(imm, "ImmSetOpenStatus")));
    ASSERT_TRUE(getContext && release && setString && notify && setOpen);
    HIMC context = getContext(gWindow.window);
    ASSERT_TRUE(context) << "the window has no input context";
    setOpen(context, TRUE);
    // The user's conversion: 漢字, which the window must get as Shift-JIS 0x8A 0xBF 0x8E 0x9A.
    wchar_t text[] = L"\x6F22\x5B57";
    EXPECT_TRUE(setString(context, SCS_SETSTR, text, 2 * sizeof(wchar_t), nullptr, 0));
    EXPECT_TRUE(notify(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    release(gWindow.window, context);
    std::vector<INPUT> none;
    ASSERT_TRUE(Type(none));
    EXPECT_EQ(ReadAll(), (std::vector<std::string>{"\x8A\xBF", "\x8E\x9A"}));
    FreeLibrary(imm);
}

} // namespace

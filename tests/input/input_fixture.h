// Starting the library for an input test with a chosen way of creating
// DirectInput and a chosen Windows version, and pressing real keys.
#ifndef QUILL_TESTS_INPUT_INPUT_FIXTURE_H
#define QUILL_TESTS_INPUT_INPUT_FIXTURE_H

#include <gtest/gtest.h>

#include "input/input.h"
#include "quill.h"
#include "window/system_report.h"
#include "window/window.h"

using namespace quill;

class InputTest : public testing::Test {
protected:
    // Starts the library; the version code is applied after start-up, where
    // the system report has set the real one.
    void Start(CreateDirectInputFn create, int osCode) {
        gCreateDirectInputObject = create;
        ChangeWindowMode(1);
        SetWindowCaption("QuillInputTest");
        ASSERT_EQ(LibraryStartup(), 0);
        SetWindowsVersionForTest(osCode);
        Pump();
    }
    void TearDown() override {
        LibraryShutdown();
        gCreateDirectInputObject = CreateDirectInputThroughCom;
    }
    // Lets the millisecond tick move on, then one pump pass.
    static void Pump() {
        Sleep(2);
        PumpMessages();
    }
};

// A real key event through the system's input queue.
inline void SendKey(WORD virtualKey, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = virtualKey;
    in.ki.wScan = (WORD)MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (virtualKey == VK_LEFT || virtualKey == VK_RIGHT || virtualKey == VK_UP || virtualKey == VK_DOWN)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    SendInput(1, &in, sizeof in);
}

#endif

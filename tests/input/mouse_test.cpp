// The mouse cursor: showing and hiding it, and its position in the window.
#include "input_fixture.h"

namespace {

bool CursorShowing() {
    // Reads the system's own cursor flag, apart from the library's CursorShown bookkeeping.
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    return (info.flags & CURSOR_SHOWING) != 0;
}

// The display counter of ShowCursor, read without changing it.
int CursorCounter() {
    // ShowCursor returns the counter after its change, so subtracting one gives the old value, and
    // the FALSE call puts the counter back.
    int counter = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return counter;
}

class Mouse : public InputTest {
protected:
    void SetUp() override { Start(CreateDirectInputThroughCom, kOsWindowsXP); }
    void TearDown() override {
        // Shows the cursor before shut-down so that a hidden cursor does not carry into later
        // tests.
        SetMouseVisible(1);
        InputTest::TearDown();
    }
};

TEST_F(Mouse, HideShowAndApplyAgain) {
    ASSERT_EQ(CursorShown(), 1);
    struct Step {
        int flag;
        int visible;
    } steps[] = {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {-1, 0}, {1, 1}, {-1, 1}};
    for (const Step &s : steps) {
        EXPECT_EQ(SetMouseVisible(s.flag), 0);
        EXPECT_EQ(CursorShown(), s.visible) << s.flag;
        EXPECT_EQ(CursorShowing(), s.visible == 1) << s.flag;
        // The display counter of the thread agrees.
        int counter = CursorCounter();
        if (s.visible) EXPECT_GE(counter, 0) << s.flag;
        else EXPECT_LT(counter, 0) << s.flag;
    }
}

TEST_F(Mouse, PositionIsRelativeToTheClientArea) {
    RECT client;
    GetClientRect(MainWindow(), &client);
    POINT origin = {0, 0};
    ClientToScreen(MainWindow(), &origin);
    const POINT spots[] = {{37, 21}, {0, 0}, {639, 479}, {320, 5}};
    for (const POINT &p : spots) {
        ASSERT_TRUE(SetCursorPos(origin.x + p.x, origin.y + p.y));
        int x = -1, y = -1;
        EXPECT_EQ(ReadMousePosition(&x, &y), 0);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
        int onlyY = -1;
        // Either pointer may be null; only the one given is written.
        EXPECT_EQ(ReadMousePosition(nullptr, &onlyY), 0);
        EXPECT_EQ(onlyY, p.y);
        EXPECT_EQ(ReadMousePosition(nullptr, nullptr), 0);
    }
}

} // namespace

// The mouse cursor as the program sees it: showing and hiding it over the
// main window, and its position in screen coordinates of the game.
#include "input/input.h"

#include "graphics/graphics.h"
#include "quill.h"
#include "window/window.h"

namespace quill {

namespace {

// What the program asked for; survives start-up and shut-down like the other settings.
int gMouseWanted = 1;

} // namespace

} // namespace quill

using namespace quill;

int SetMouseVisible(int flag) {
    if (flag != -1) gMouseWanted = flag;
    int visible = gMouseWanted == 1 ? 1 : 0;
    if (flag != -1 && visible == CursorShown()) return 0;
    if (visible) {
        while (ShowCursor(TRUE) < 0) {}
    } else {
        while (ShowCursor(FALSE) >= 0) {}
    }
    if (MainWindow()) PostMessageA(MainWindow(), WM_SETCURSOR, (WPARAM)MainWindow(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    NoteCursorShown(visible);
    return 0;
}

int ReadMousePosition(int *x, int *y) {
    POINT at = {0, 0};
    GetCursorPos(&at);
    // In a window the position is taken relative to the client area and
    // scaled back by the window's size factors; full screen is unchanged.
    if (InWindowMode()) {
        at.x -= ClientRectOnScreen().left;
        at.y -= ClientRectOnScreen().top;
        double rateX, rateY;
        WindowExtendRate(&rateX, &rateY);
        if (rateX > 0) at.x = (LONG)(at.x / rateX);
        if (rateY > 0) at.y = (LONG)(at.y / rateY);
    }
    if (x) *x = at.x;
    if (y) *y = at.y;
    return 0;
}

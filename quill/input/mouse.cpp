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
    if (flag != -1 && visible == gWindow.cursorVisible) return 0;
    if (visible) {
        while (ShowCursor(TRUE) < 0) {}
    } else {
        while (ShowCursor(FALSE) >= 0) {}
    }
    if (gWindow.window) PostMessageA(gWindow.window, WM_SETCURSOR, (WPARAM)gWindow.window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    gWindow.cursorVisible = visible;
    return 0;
}

int ReadMousePosition(int *x, int *y) {
    POINT at = {0, 0};
    GetCursorPos(&at);
    // In a window the position is taken relative to the client area and
    // scaled back by the window's size factors; full screen is unchanged.
    if (gWindowSettings.windowMode) {
        at.x -= gWindow.clientRect.left;
        at.y -= gWindow.clientRect.top;
        if (gScreen.extendRateX > 0) at.x = (LONG)(at.x / gScreen.extendRateX);
        if (gScreen.extendRateY > 0) at.y = (LONG)(at.y / gScreen.extendRateY);
    }
    if (x) *x = at.x;
    if (y) *y = at.y;
    return 0;
}

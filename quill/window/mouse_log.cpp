// What the window procedure noted of the mouse, handed out once: the wheel's
// notches and the log of button presses.
#include <string.h>

#include "window/window.h"

namespace quill {

int TakeWheelMovement(int horizontal) {
    int *wheel = horizontal ? &gWindow.horizontalWheel : &gWindow.wheel;
    int moved = *wheel;
    *wheel = 0;
    return moved;
}

int CountButtonPresses() { return gWindow.buttonCount; }

bool TakeButtonPress(ButtonPress *press) {
    if (gWindow.buttonCount <= 0) return false;
    *press = gWindow.buttons[0];
    gWindow.buttonCount--;
    memmove(gWindow.buttons, gWindow.buttons + 1, sizeof gWindow.buttons[0] * (size_t)gWindow.buttonCount);
    return true;
}

} // namespace quill

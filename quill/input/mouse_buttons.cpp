// The mouse's buttons and wheel as a program reads them: the buttons held
// now (from the Windows key state or the DirectInput mouse, whichever the
// keyboard is read from), the wheel's notches and the log of presses that the
// window keeps.
#include "input/direct_input.h"

#include "graphics/graphics.h"
#include "quill.h"
#include "window/window.h"

using namespace quill;

int GetMouseButtons() {
    HoldWhileDeactivated();
    if (!gInput.directInput) return 0;
    UpdateKeyboardState(1);
    int buttons = 0;
    if (!KeyboardFromWindows() && gInput.mouse) {
        DIMOUSESTATE2 state = {};
        if (FAILED(gInput.mouse->GetDeviceState(sizeof state, &state))) {
            gInput.mouse->Acquire();
            if (FAILED(gInput.mouse->GetDeviceState(sizeof state, &state))) return 0;
        }
        for (int i = 0; i < 3; i++) gInput.mouseButtons[i] = (state.rgbButtons[i] & 0x80) ? 1 : 0;
    }
    if (gInput.mouseButtons[0]) buttons |= QUILL_MOUSE_LEFT;
    if (gInput.mouseButtons[1]) buttons |= QUILL_MOUSE_RIGHT;
    if (gInput.mouseButtons[2]) buttons |= QUILL_MOUSE_MIDDLE;
    return buttons;
}

int ReadMouseWheel() { return TakeWheelMovement(0); }

int ReadMouseHorizontalWheel() { return TakeWheelMovement(1); }

int CountMouseClicks() { return CountButtonPresses(); }

int ReadMouseClick(int *button, int *x, int *y) {
    ButtonPress press;
    if (!TakeButtonPress(&press)) return 0;
    // Client pixels, scaled back to the game's screen like ReadMousePosition.
    double rateX = 0, rateY = 0;
    if (InWindowMode()) WindowExtendRate(&rateX, &rateY);
    if (rateX > 0) press.x = (int)(press.x / rateX);
    if (rateY > 0) press.y = (int)(press.y / rateY);
    if (button) *button = press.button;
    if (x) *x = press.x;
    if (y) *y = press.y;
    return 1;
}

// What the input files share about DirectInput: the interfaces, the data
// formats of the three kinds of device, and device creation through either
// version of the DirectInput object.
#ifndef QUILL_INPUT_DIRECT_INPUT_H
#define QUILL_INPUT_DIRECT_INPUT_H

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>

#include "input/input.h"

namespace quill {

// Data formats of the whole keyboard (256 keys), the mouse with eight buttons
// and a joystick with six axes, two sliders, four hats and 32 buttons.
extern const DIDATAFORMAT gKeyboardFormat;
extern const DIDATAFORMAT gMouseFormat;
extern const DIDATAFORMAT gJoystickFormat;

// 1 when input runs on a DirectInput object (not before start, not without it).
inline bool HasDirectInput() { return gInput.directInput && gInput.directInput != kNoDirectInput; }

// Creates the device through the version 8 or version 7 object; null on failure.
IDirectInputDevice7A *CreateInputDevice(REFGUID instance);
void ReleaseInputDevice(IDirectInputDevice7A *&device);

// Pads (pads.cpp).
int SetupPads();
void ReleasePads();
void RefreshPadAcquire(bool active);

} // namespace quill

#endif

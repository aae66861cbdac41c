// The DirectInput data formats the library hands to its devices, and the
// DirectInput GUIDs (defined here, once).
#include <windows.h>
#include <initguid.h>

#include "input/direct_input.h"

#include <stddef.h>

namespace quill {

namespace {

// Objects marked with this flag let SetDataFormat succeed on a device that lacks them; the
// unflagged mouse entries below must exist on the device.
const DWORD kOptional = DIDFT_OPTIONAL;

// Every key is an optional button whose state lands at its scan code.
struct KeyboardObjects {
    // Entry i stores key instance i at byte offset i, so the 256-byte device state is indexed
    // directly by scan code, matching the 256-byte key table.
    DIOBJECTDATAFORMAT objects[256];
    KeyboardObjects() {
        for (int i = 0; i < 256; i++)
            objects[i] = {&GUID_Key, (DWORD)i, kOptional | DIDFT_BUTTON | DIDFT_MAKEINSTANCE(i), 0};
    }
};
// Built by its constructor before gKeyboardFormat in the same file; the format only keeps a
// pointer to the array.
const KeyboardObjects kKeyboardObjects;

// X, Y and the first two buttons are required; the wheel and buttons 3 to 8 are optional. A null
// GUID accepts a button of any kind, and each offset lands on the matching DIMOUSESTATE2 field.
const DIOBJECTDATAFORMAT kMouseObjects[] = {
    {&GUID_XAxis, offsetof(DIMOUSESTATE2, lX), DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, offsetof(DIMOUSESTATE2, lY), DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_ZAxis, offsetof(DIMOUSESTATE2, lZ), kOptional | DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 0, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 1, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 2, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 3, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 4, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 5, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 6, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, offsetof(DIMOUSESTATE2, rgbButtons) + 7, kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
};

// Axes, sliders, hats and buttons of a joystick; all optional, since pads differ.
struct JoystickObjects {
    // The size must stay equal to the object count of 44 given in gJoystickFormat.
    DIOBJECTDATAFORMAT objects[6 + 2 + 4 + 32];
    JoystickObjects() {
        const GUID *axes[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
        int n = 0;
        // The six axes are the first six LONGs of DIJOYSTATE (lX through lRz), so axis i sits at i
        // * sizeof(LONG).
        for (int i = 0; i < 6; i++)
            objects[n++] = {axes[i], (DWORD)(i * sizeof(LONG)), kOptional | DIDFT_AXIS | DIDFT_ANYINSTANCE,
                            DIDOI_ASPECTPOSITION};
        for (int i = 0; i < 2; i++)
            objects[n++] = {&GUID_Slider, (DWORD)(offsetof(DIJOYSTATE, rglSlider) + i * sizeof(LONG)),
                            kOptional | DIDFT_AXIS | DIDFT_ANYINSTANCE, DIDOI_ASPECTPOSITION};
        // Hat i fills rgdwPOV[i].
        for (int i = 0; i < 4; i++)
            objects[n++] = {&GUID_POV, (DWORD)(offsetof(DIJOYSTATE, rgdwPOV) + i * sizeof(DWORD)),
                            kOptional | DIDFT_POV | DIDFT_ANYINSTANCE, 0};
        // Button i fills byte i of rgbButtons, for all 32 buttons of DIJOYSTATE.
        for (int i = 0; i < 32; i++)
            objects[n++] = {nullptr, (DWORD)(offsetof(DIJOYSTATE, rgbButtons) + i),
                            kOptional | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
    }
};
const JoystickObjects kJoystickObjects;

} // namespace

// The const_cast is needed because DIDATAFORMAT points to non-const objects. The data size and
// object count are both 256, one byte per key.
const DIDATAFORMAT gKeyboardFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256,
                                      const_cast<DIOBJECTDATAFORMAT *>(kKeyboardObjects.objects)};
// The object count is taken from the array, so it is 11.
const DIDATAFORMAT gMouseFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                   sizeof(DIMOUSESTATE2), sizeof kMouseObjects / sizeof kMouseObjects[0],
                                   const_cast<DIOBJECTDATAFORMAT *>(kMouseObjects)};
// The joystick reports absolute axis positions into a DIJOYSTATE.
const DIDATAFORMAT gJoystickFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS,
                                      sizeof(DIJOYSTATE), 44,
                                      const_cast<DIOBJECTDATAFORMAT *>(kJoystickObjects.objects)};

} // namespace quill

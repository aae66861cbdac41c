// The pads as a program reads them: directions, buttons and axes of the
// controllers found at start-up, with the keys of the pad key map standing in
// for pad inputs (by default the arrows, Z, X, C, A, S, D, Q, W, Escape and
// Space for pad 1), and vibration where the controller has force feedback.
#include "input/direct_input.h"

#include <string.h>

#include "frame/log.h"
#include "quill.h"
#include "window/window.h"

namespace quill {

namespace {

// Axis positions past half way count as a direction.
const LONG kDirectionThreshold = 500;

// The pad record of a pad number 1-16; null (logged) for another number.
bool ValidPadNumber(int pad) {
    if (pad >= 1 && pad <= kPadCount) return true;
    LogPrintf("パッドの番号が異常です : %d", pad);
    return false;
}

// The device state of an attached pad, read now; false for a pad without a device.
bool ReadDevice(int pad, DIJOYSTATE *state) {
    if (!HasDirectInput() || pad > gInput.padCount) return false;
    IDirectInputDevice7A *device = gInput.pads[pad - 1].device;
    if (!device) return false;
    device->Poll();
    if (FAILED(device->GetDeviceState(sizeof *state, state))) {
        device->Acquire();
        if (FAILED(device->GetDeviceState(sizeof *state, state))) return false;
    }
    return true;
}

// The inputs of the key map whose keys are down: bit i for input i.
uint32_t KeyMapBits(int pad) {
    if (!gInput.directInput) return 0;
    UpdateKeyboardState(1);
    uint32_t bits = 0;
    for (int input = 0; input < kPadInputs; input++)
        for (int k = 0; k < 2; k++) {
            int32_t key = gInput.padKeyMap[pad - 1][input][k];
            if (key >= 0 && key < 256 && (gInput.keyTable[key] & 0x80)) bits |= 1u << input;
        }
    return bits;
}

// Directions from the X and Y axes and the first hat, buttons 1-28 from the device.
uint32_t DeviceBits(const DIJOYSTATE &state) {
    uint32_t bits = 0;
    if (state.lY > kDirectionThreshold) bits |= QUILL_PAD_DOWN;
    if (state.lX < -kDirectionThreshold) bits |= QUILL_PAD_LEFT;
    if (state.lX > kDirectionThreshold) bits |= QUILL_PAD_RIGHT;
    if (state.lY < -kDirectionThreshold) bits |= QUILL_PAD_UP;
    DWORD hat = state.rgdwPOV[0];
    if (LOWORD(hat) != 0xFFFF) { // centred reads 0xFFFF (or -1)
        // Hundredths of a degree clockwise from up; the diagonals count for both.
        if (hat > 31500 || hat < 4500) bits |= QUILL_PAD_UP;
        if (hat > 4500 && hat < 13500) bits |= QUILL_PAD_RIGHT;
        if (hat > 13500 && hat < 22500) bits |= QUILL_PAD_DOWN;
        if (hat > 22500 && hat < 31500) bits |= QUILL_PAD_LEFT;
        if (hat == 4500) bits |= QUILL_PAD_UP | QUILL_PAD_RIGHT;
        if (hat == 13500) bits |= QUILL_PAD_RIGHT | QUILL_PAD_DOWN;
        if (hat == 22500) bits |= QUILL_PAD_DOWN | QUILL_PAD_LEFT;
        if (hat == 31500) bits |= QUILL_PAD_LEFT | QUILL_PAD_UP;
    }
    for (int b = 0; b < 28; b++)
        if (state.rgbButtons[b] & 0x80) bits |= 1u << (4 + b);
    return bits;
}

} // namespace

} // namespace quill

using namespace quill;

int CountPads() { return HasDirectInput() ? gInput.padCount : 0; }

int ReadPadState(int pad) {
    if (!ValidPadNumber(pad)) return -1;
    HoldWhileDeactivated();
    uint32_t bits = KeyMapBits(pad);
    DIJOYSTATE state;
    if (ReadDevice(pad, &state)) bits |= DeviceBits(state);
    return (int)bits;
}

int ReadPadButtons(int pad, char *buttons) {
    if (!buttons) return LogWrite("ボタンの状態を受け取る領域がありません\n");
    if (!ValidPadNumber(pad)) return -1;
    HoldWhileDeactivated();
    uint32_t keys = KeyMapBits(pad);
    DIJOYSTATE state;
    bool device = ReadDevice(pad, &state);
    for (int b = 0; b < 32; b++) {
        bool down = (b < 28 && (keys & (1u << (4 + b)))) || (device && (state.rgbButtons[b] & 0x80));
        buttons[b] = down ? 1 : 0;
    }
    return 0;
}

int ReadPadAxes(int pad, int *x, int *y, int *z) {
    if (!ValidPadNumber(pad)) return -1;
    HoldWhileDeactivated();
    DIJOYSTATE state;
    memset(&state, 0, sizeof state);
    ReadDevice(pad, &state);
    if (x) *x = (int)state.lX;
    if (y) *y = (int)state.lY;
    if (z) *z = (int)state.lZ;
    return 0;
}

int SetPadKeyMap(int pad, int input, int key1, int key2) {
    if (!ValidPadNumber(pad)) return -1;
    if (input < 0 || input >= kPadInputs) return LogPrintf("パッドの入力番号が異常です : %d", input);
    if (key1 < -1 || key1 > 255 || key2 < -1 || key2 > 255)
        return LogPrintf("パッドに割り当てるキーコードが異常です : %d %d", key1, key2);
    gInput.padKeyMap[pad - 1][input][0] = key1;
    gInput.padKeyMap[pad - 1][input][1] = key2;
    return 0;
}

int StartPadVibration(int pad, int power) {
    if (!ValidPadNumber(pad)) return -1;
    PadRecord *record = HasDirectInput() && pad <= gInput.padCount ? &gInput.pads[pad - 1] : nullptr;
    if (!record || (!record->constantForce && !record->periodic))
        return LogPrintf("パッド %d には振動機能がありません", pad);
    if (power < 0) power = 0;
    if (power > 10000) power = 10000;
    // The effects follow at the next pump pass, and only while the window is active.
    record->playing = 1;
    record->power = power;
    return 0;
}

int StopPadVibration(int pad) {
    if (!ValidPadNumber(pad)) return -1;
    PadRecord *record = HasDirectInput() && pad <= gInput.padCount ? &gInput.pads[pad - 1] : nullptr;
    if (!record || (!record->constantForce && !record->periodic))
        return LogPrintf("パッド %d には振動機能がありません", pad);
    record->playing = 0;
    return 0;
}

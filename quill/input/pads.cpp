// Game controllers: finding up to 16 pads, setting their axes, dead zones and
// force-feedback effects, and switching them between foreground and
// background use as the window's activation changes.
#include "input/direct_input.h"

#include <string.h>

#include "frame/log.h"
#include "window/window.h"

namespace quill {

namespace {

// Axis readings are scaled to -1000..1000 by SetAxisRange, so centre is 0 and each full deflection
// is 1000.
const LONG kAxisMin = -1000, kAxisMax = 1000;
// DirectInput measures dead zones in hundredths of a percent of the range, so 3500 makes roughly
// the inner 35% of each half-axis (about ±350 here) read as centre.
const DWORD kDeadZone = 3500;

// DIPH_BYOFFSET makes `offset` a field offset in the data format (a DIJOFS_ value), not an object
// id. Returns false when the device rejects the property, for example when it has no such axis.
bool SetAxisRange(IDirectInputDevice7A *device, DWORD offset) {
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwObj = offset;
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = kAxisMin;
    range.lMax = kAxisMax;
    return SUCCEEDED(device->SetProperty(DIPROP_RANGE, &range.diph));
}

bool SetDeadZone(IDirectInputDevice7A *device, DWORD offset) {
    DIPROPDWORD zone = {};
    zone.diph.dwSize = sizeof zone;
    zone.diph.dwHeaderSize = sizeof zone.diph;
    zone.diph.dwObj = offset;
    zone.diph.dwHow = DIPH_BYOFFSET;
    zone.dwData = kDeadZone;
    return SUCCEEDED(device->SetProperty(DIPROP_DEADZONE, &zone.diph));
}

// An endless effect on the X and Y axes at full magnitude.
IDirectInputEffect *CreateEffect(IDirectInputDevice7A *device, REFGUID kind) {
    // Both X and Y are driven, and with Cartesian coordinates the direction is {0, 0}.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE constant = {DI_FFNOMINALMAX};
    // Full magnitude, no offset, no phase, and a period of 100000 microseconds, which is 0.1 s.
    DIPERIODIC periodic = {DI_FFNOMINALMAX, 0, 0, 100000};
    DIEFFECT effect = {};
    effect.dwSize = sizeof effect;
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    // Only GUID_ConstantForce gets constant-force parameters. Every other kind, such as GUID_Sine,
    // is given the periodic block.
    if (IsEqualGUID(kind, GUID_ConstantForce)) {
        effect.cbTypeSpecificParams = sizeof constant;
        effect.lpvTypeSpecificParams = &constant;
    } else {
        effect.cbTypeSpecificParams = sizeof periodic;
        effect.lpvTypeSpecificParams = &periodic;
    }
    IDirectInputEffect *made = nullptr;
    // On failure the caller gets nullptr, which everywhere below means the pad has no such effect.
    if (FAILED(device->CreateEffect(kind, &effect, &made, nullptr))) return nullptr;
    return made;
}

// Takes the pointer by reference and clears it, so a second call on the same slot does nothing.
void ReleaseEffect(IDirectInputEffect *&effect) {
    if (!effect) return;
    effect->Stop();
    effect->Release();
    effect = nullptr;
}

// Called by the enumeration for every attached game controller.
BOOL CALLBACK AddPad(LPCDIDEVICEINSTANCEA instance, LPVOID) {
    // Enumeration is cut off once every pad slot is filled.
    if (gInput.padCount >= kPadCount) return DIENUM_STOP;
    LogWrite("入力装置を見つけました\n");
    IDirectInputDevice7A *device = CreateInputDevice(instance->guidInstance);
    if (!device) {
        LogWrite("入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    // The slot is filled in place, but padCount only grows after setup succeeds, so a rejected
    // device leaves the slot free for the next one.
    PadRecord &pad = gInput.pads[gInput.padCount];
    memset(&pad, 0, sizeof pad);

    DIDEVICEINSTANCEA info = {};
    info.dwSize = sizeof info;
    device->GetDeviceInfo(&info);
    memcpy(pad.instanceName, info.tszInstanceName, sizeof pad.instanceName);
    memcpy(pad.productName, info.tszProductName, sizeof pad.productName);
    // The last byte is forced to zero so the names below always print as terminated strings.
    pad.instanceName[sizeof pad.instanceName - 1] = 0;
    pad.productName[sizeof pad.productName - 1] = 0;
    LogIndentIn();
    LogPrintf("デバイスの登録名:%s", pad.instanceName);
    LogPrintf("デバイスの製品登録名:%s", pad.productName);
    LogIndentOut();

    if (FAILED(device->SetDataFormat(const_cast<DIDATAFORMAT *>(&gJoystickFormat)))) {
        device->Release();
        LogWrite("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    // A failed cooperative level is only logged; the pad is still kept.
    if (FAILED(device->SetCooperativeLevel(MainWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        LogWrite("ジョイパッドデバイスの協調レベルの設定に失敗しました\n");

    // X and Y are required, and a failure drops the device. The Z results are ignored.
    if (!SetAxisRange(device, DIJOFS_X)) {
        device->Release();
        LogWrite("ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    if (!SetAxisRange(device, DIJOFS_Y)) {
        device->Release();
        LogWrite("ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    SetAxisRange(device, DIJOFS_Z); // many pads have no Z axis

    if (!SetDeadZone(device, DIJOFS_X)) LogWrite("ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
    if (!SetDeadZone(device, DIJOFS_Y)) LogWrite("ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
    SetDeadZone(device, DIJOFS_Z);

    // A pad without force feedback is still a pad.
    pad.periodic = CreateEffect(device, GUID_Sine);
    pad.constantForce = CreateEffect(device, GUID_ConstantForce);
    if (!pad.periodic) LogWrite("周期的エフェクトの作成に失敗しました。\n");
    // The pad starts silent at full power, so RefreshPadEffects starts nothing until `playing` is
    // set.
    pad.playing = 0;
    pad.power = DI_FFNOMINALMAX;

    // This is a manual-reset event that starts unsignalled.
    pad.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = pad.event ? device->SetEventNotification(pad.event) : E_FAIL;
    // DI_POLLEDDEVICE also counts as success, because notification is set and the device simply
    // needs polling.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        LogWrite("ジョイパッドイベントのセットアップが失敗しました\n");
        ReleaseEffect(pad.periodic);
        ReleaseEffect(pad.constantForce);
        if (pad.event) CloseHandle(pad.event);
        device->Release();
        // The slot is zeroed so the next device found reuses it cleanly.
        memset(&pad, 0, sizeof pad);
        return DIENUM_CONTINUE;
    }
    // The result is not checked; RefreshPadAcquire acquires the device again when activation
    // changes.
    device->Acquire();
    pad.device = device;
    gInput.padCount++;
    LogWrite("ジョイパッドの追加は正常に終了しました\n");
    return gInput.padCount < kPadCount ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Acts only when the wanted state differs from `started`. `started` follows the request even when
// `effect` is null, so a missing effect costs nothing on later calls.
void ApplyEffect(IDirectInputEffect *effect, int &started, bool wanted) {
    if ((started != 0) == wanted) return;
    if (effect) {
        if (wanted) effect->Start(1, 0);
        else effect->Stop();
    }
    started = wanted ? 1 : 0;
}

} // namespace

void ReleasePads() {
    for (int i = 0; i < gInput.padCount; i++) {
        PadRecord &pad = gInput.pads[i];
        ReleaseEffect(pad.periodic);
        ReleaseEffect(pad.constantForce);
        // Notification is detached before the device is released and its event handle closed.
        if (pad.device) pad.device->SetEventNotification(nullptr);
        ReleaseInputDevice(pad.device);
        if (pad.event) CloseHandle(pad.event);
        memset(&pad, 0, sizeof pad);
    }
    gInput.padCount = 0;
}

// Releasing first lets setup run again without leaking earlier pads. The result is 0 even when no
// pad is found.
int SetupPads() {
    ReleasePads();
    LogWrite("ジョイパッドの初期化... \n");
    gInput.padCount = 0;
    if (gInput.version8)
        static_cast<IDirectInput8A *>(gInput.directInput)
            ->EnumDevices(DI8DEVCLASS_GAMECTRL, AddPad, nullptr, DIEDFL_ATTACHEDONLY);
    else
        static_cast<IDirectInput7A *>(gInput.directInput)
            ->EnumDevices(DIDEVTYPE_JOYSTICK, AddPad, nullptr, DIEDFL_ATTACHEDONLY);
    LogWrite("ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

void RefreshPadAcquire(bool active) {
    for (int i = 0; i < gInput.padCount; i++) {
        IDirectInputDevice7A *device = gInput.pads[i].device;
        if (!device) continue;
        // The device must be unacquired before its cooperative level can change. Active windows
        // get exclusive foreground access; otherwise access becomes nonexclusive background.
        device->Unacquire();
        device->SetCooperativeLevel(MainWindow(), active ? DISCL_EXCLUSIVE | DISCL_FOREGROUND
                                                           : DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        device->Acquire();
    }
}

// Example: with playing=1 and power=10000, both effects run; with power=3000, only the constant
// force runs. An inactive window stops both and clears the started flags, so regaining focus
// starts them again.
int RefreshPadEffects() {
    if (!HasDirectInput()) return 0;
    bool active = WindowActive() != 0;
    for (int i = 0; i < gInput.padCount; i++) {
        PadRecord &pad = gInput.pads[i];
        if (active) {
            ApplyEffect(pad.constantForce, pad.constantStarted, pad.playing != 0);
            ApplyEffect(pad.periodic, pad.periodicStarted, pad.playing && pad.power > 5000);
        } else {
            ApplyEffect(pad.constantForce, pad.constantStarted, false);
            ApplyEffect(pad.periodic, pad.periodicStarted, false);
        }
    }
    return 0;
}

void SetPadVibrationForTest(int pad, int playing, int power) {
    // An out-of-range pad index is ignored.
    if (pad < 0 || pad >= gInput.padCount) return;
    gInput.pads[pad].playing = playing;
    gInput.pads[pad].power = power;
}

} // namespace quill

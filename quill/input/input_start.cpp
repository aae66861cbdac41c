// Starting and ending input: the DirectInput object (version 7 first, then
// version 8, then none), the mouse and keyboard devices, and taking the
// devices back after the window's activation changes.
#include "input/direct_input.h"

#include <string.h>

#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/system_dll.h"
#include "graphics/graphics.h"
#include "window/window.h"

namespace quill {

// As a zero-initialised global it starts with directInput null, which means input has not been
// started.
InputState gInput;
// An all-ones pointer can never be null or a real object, so it marks a start without DirectInput.
void *const kNoDirectInput = reinterpret_cast<void *>(static_cast<intptr_t>(-1));

HRESULT CreateDirectInputThroughCom(REFCLSID classId, REFIID interfaceId, void **object) {
    *object = nullptr;
    // Without CoCreateInstance the call fails as if the class were not registered, and *object has
    // already been set to null.
    if (!gSys.CoCreateInstance) return REGDB_E_CLASSNOTREG;
    return gSys.CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId, object);
}

// The COM path is the default; assigning another function changes how both DirectInput versions
// are created.
CreateDirectInputFn gCreateDirectInputObject = CreateDirectInputThroughCom;

namespace {

// Falls back to GetTickCount when timeGetTime is not loaded. The value is compared against
// lastRefresh to limit refreshes to one per tick.
uint32_t Now() { return gSys.timeGetTime ? gSys.timeGetTime() : GetTickCount(); }

// Keys that stand in for the inputs of pad 1 (down, left, right, up, buttons 1 to 10).
void FillDefaultPadKeyMap() {
    // Every input of every pad starts unmapped (-1). Only pad 1 then gets keys: two per direction
    // and one per button, and inputs 14 to 31 stay unmapped.
    for (auto &pad : gInput.padKeyMap)
        for (auto &input : pad) input[0] = input[1] = -1;
    static const int32_t directions[4][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}};
    static const int32_t buttons[10] = {44, 45, 46, 30, 31, 32, 16, 17, 1, 57};
    for (int i = 0; i < 4; i++) {
        gInput.padKeyMap[0][i][0] = directions[i][0];
        gInput.padKeyMap[0][i][1] = directions[i][1];
    }
    for (int i = 0; i < 10; i++) gInput.padKeyMap[0][4 + i][0] = buttons[i];
    // Set so that a later StartInput keeps this map instead of filling it again.
    gInput.keyMapReady = 1;
}

// Creates one version of the object and initialises it; true when it can be used.
// On a failed initialisation the log stays indented for the detail line; the
// caller's outdent closes it.
bool TryDirectInput(REFCLSID classId, REFIID interfaceId, DWORD version, bool eight) {
    void *object = nullptr;
    HRESULT hr = gCreateDirectInputObject(classId, interfaceId, &object);
    // A null object counts as a failure even when the HRESULT succeeds.
    if (FAILED(hr) || !object) {
        if (eight) {
            LogWrite("取得に失敗。");
        } else {
            LogWrite("取得に失敗。\n");
            LogPrintf("エラーコード 0x%x\n", (unsigned)hr);
        }
        return false;
    }
    LogWrite("成功\n");
    LogIndentIn();
    LogWrite("引き続き初期化処理... ");
    // The object is cast to the interface it was created as, because the two versions are separate
    // interfaces.
    HRESULT init = eight ? static_cast<IDirectInput8A *>(object)->Initialize(ProgramModule(), version)
                         : static_cast<IDirectInput7A *>(object)->Initialize(ProgramModule(), version);
    if (FAILED(init)) {
        LogWrite("初期化に失敗。");
        // Close the level opened above, so that the log is not left indented.
        LogIndentOut();
        // The object is released through the same interface, and nothing is stored in gInput.
        if (eight) static_cast<IDirectInput8A *>(object)->Release();
        else static_cast<IDirectInput7A *>(object)->Release();
        return false;
    }
    LogWrite("初期化成功\n");
    // Stored only after a successful Initialize. version8 selects the casts that CreateInputDevice
    // and EndInput later use.
    gInput.directInput = object;
    gInput.version8 = eight ? 1 : 0;
    return true;
}

// Creates a mouse or keyboard device with its format and a non-exclusive,
// background cooperative level; a failure ends the program.
IDirectInputDevice7A *CreateSystemDevice(REFGUID guid, const DIDATAFORMAT &format, const char *createFailed,
                                         const char *formatFailed, const char *levelFailed) {
    IDirectInputDevice7A *device = CreateInputDevice(guid);
    if (!device) AbortWithMessage(createFailed);
    // On each failure the device is released before the abort.
    if (FAILED(device->SetDataFormat(const_cast<DIDATAFORMAT *>(&format)))) {
        device->Release();
        AbortWithMessage(formatFailed);
    }
    // With non-exclusive, background access, other programs keep the device and input is still
    // read while the window is inactive.
    if (FAILED(device->SetCooperativeLevel(MainWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
        device->Release();
        AbortWithMessage(levelFailed);
    }
    return device;
}

// The keyboard device, its 100-entry buffer and its change event.
int StartKeyboard() {
    LogWrite("キーボードデバイスの初期化... ");
    IDirectInputDevice7A *keyboard = CreateSystemDevice(
        GUID_SysKeyboard, gKeyboardFormat, "キーボードデバイスの取得に失敗しました",
        "キーボードデバイスのデータ形式の設定に失敗しました", "キーボードデバイスの協調レベルの設定に失敗しました");
    gInput.keyboard = keyboard;
    DIPROPDWORD buffer = {};
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwHow = DIPH_DEVICE;
    // Buffers 100 events. A failure is only logged, because the key table comes from
    // GetDeviceState.
    buffer.dwData = 100;
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
        LogWrite("キーボードのプロパティ設定に失敗しました\n");
    // Manual reset and initially clear. RefreshFromDirectInput resets it after a read triggered by
    // the signal.
    gInput.keyboardEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A missing event is turned into E_FAIL so that it takes the failure path.
    HRESULT hr = gInput.keyboardEvent ? keyboard->SetEventNotification(gInput.keyboardEvent) : E_FAIL;
    // DI_POLLEDDEVICE is a success result, so it is accepted here.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        LogWrite("キーボードイベントのセットアップが失敗しました\n");
        gInput.starting = 0;
        return -1;
    }
    // Aborts only if Acquire fails twice in a row.
    if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire()))
        AbortWithMessage("キーボードデバイスの取得に失敗しました");
    LogWrite("初期化成功\n");
    // Because the clock matches lastRefresh, RefreshFromWindows skips its first refresh until the
    // next tick, while RefreshFromDirectInput skips it unless the event is signalled.
    gInput.lastRefresh = Now();
    return 0;
}

void StartMouse() {
    LogWrite("マウスデバイスの初期化... ");
    gInput.mouse = CreateSystemDevice(GUID_SysMouse, gMouseFormat, "マウスデバイスの取得に失敗しました",
                                      "マウスデバイスのデータ形式の設定に失敗しました",
                                      "マウスデバイスの協調レベルの設定に失敗しました");
    LogWrite("初期化成功\n");
    gInput.lastRefresh = Now();
}

// Without DirectInput the Windows key state serves the keyboard; pads are
// counted through the multimedia joystick API.
void StartWithoutDirectInput() {
    LogIndentIn();
    int pads = 0;
    if (gSys.joyGetDevCapsA) {
        JOYCAPSA caps;
        while (pads < kPadCount && gSys.joyGetDevCapsA((UINT_PTR)pads, &caps, sizeof caps) == JOYERR_NOERROR) pads++;
    }
    LogPrintf("パッドの数は %d 個です\n", pads);
    LogIndentOut();
    // Being non-null, this stops StartInput from starting again, while HasDirectInput stays false.
    gInput.directInput = kNoDirectInput;
    LogWrite("入力関連の初期化をしました\n");
    // Set to kPadCount, not to the count found above.
    gInput.padCount = kPadCount;
}

} // namespace

IDirectInputDevice7A *CreateInputDevice(REFGUID instance) {
    // Returns null before start and after a start without DirectInput.
    if (!HasDirectInput()) return nullptr;
    if (gInput.version8) {
        IDirectInputDevice8A *device = nullptr;
        auto *di = static_cast<IDirectInput8A *>(gInput.directInput);
        if (FAILED(di->CreateDevice(instance, &device, nullptr))) return nullptr;
        return device;
    }
    void *device = nullptr;
    auto *di = static_cast<IDirectInput7A *>(gInput.directInput);
    // Version 7 needs CreateDeviceEx with the version 7 device interface.
    if (FAILED(di->CreateDeviceEx(instance, IID_IDirectInputDevice7A, &device, nullptr))) return nullptr;
    return static_cast<IDirectInputDevice7A *>(device);
}

// Taking a reference lets the caller's pointer be nulled. Releasing a null device does nothing.
void ReleaseInputDevice(IDirectInputDevice7A *&device) {
    if (!device) return;
    device->Unacquire();
    device->Release();
    device = nullptr;
}

int StartInput() {
    // Returns without doing anything once started, with or without DirectInput, and while a start
    // is still running.
    if (gInput.directInput || gInput.starting) return 0;
    // Only the pad key map, its ready flag and noDirectInput survive the memset, so maps set by
    // SetPadKeyMap outlast a restart. Devices, pads and the key table all start from zero.
    int keepKeyMapReady = gInput.keyMapReady;
    int32_t keepMap[kPadCount][kPadInputs][2];
    memcpy(keepMap, gInput.padKeyMap, sizeof keepMap);
    int keepNoDirectInput = gInput.noDirectInput;
    memset(&gInput, 0, sizeof gInput);
    gInput.noDirectInput = keepNoDirectInput;
    gInput.keyMapReady = keepKeyMapReady;
    memcpy(gInput.padKeyMap, keepMap, sizeof keepMap);
    gInput.starting = 1;

    LogWrite("DirectInput関係初期化処理\n");
    LogIndentIn();
    LogWrite("DirectInput7 の取得中... ");
    // Version 7 is tried first, with version 0x700, and version 8 (0x800) only if it fails.
    bool ready = TryDirectInput(CLSID_DirectInput, IID_IDirectInput7A, 0x700, false);
    if (!ready) {
        LogWrite("DirectInput8 の取得を試みます...");
        ready = TryDirectInput(CLSID_DirectInput8, IID_IDirectInput8A, 0x800, true);
    }
    if (!ready) {
        LogWrite("DirectInput を使用しません。\n");
        LogIndentOut();
        gInput.noDirectInput = 1;
        StartWithoutDirectInput();
    } else {
        // Closes the level TryDirectInput opened on success; the outdent at 406 closes the level
        // opened at 386.
        LogIndentOut();
        gInput.noDirectInput = 0;
        // The window is raised and one pump pass runs before the pads, then the mouse and then the
        // keyboard are created against it.
        BringWindowToTop(MainWindow());
        PumpPass();
        SetupPads();
        StartMouse();
        // On this failure starting has already been cleared by StartKeyboard, and the default key
        // map is not filled.
        if (StartKeyboard() == -1) return -1;
        LogIndentOut();
        LogWrite("DirectInput 関連の初期化は正常に終了しました\n");
    }

    // Fills the defaults only when no map survived from an earlier start.
    if (!gInput.keyMapReady) FillDefaultPadKeyMap();
    gInput.starting = 0;
    return 0;
}

int EndInput() {
    // Returns without doing anything if input was never started or has already ended.
    if (!gInput.directInput) return 0;
    if (gInput.directInput == kNoDirectInput) {
        LogWrite("入力関連の終了処理... 完了\n");
    } else {
        LogWrite("DirectInput 関連の終了処理... 完了\n");
        // The devices and the event are released before the DirectInput object that created them.
        ReleasePads();
        ReleaseInputDevice(gInput.keyboard);
        if (gInput.keyboardEvent) CloseHandle(gInput.keyboardEvent);
        gInput.keyboardEvent = nullptr;
        ReleaseInputDevice(gInput.mouse);
        if (gInput.version8) static_cast<IDirectInput8A *>(gInput.directInput)->Release();
        else static_cast<IDirectInput7A *>(gInput.directInput)->Release();
    }
    // Clearing this lets StartInput run again.
    gInput.directInput = nullptr;
    return 0;
}

int RefreshInputAcquire() {
    if (!HasDirectInput()) return 0;
    // Pads are given the window's activity. The keyboard is unacquired and acquired again so that
    // it is taken back after an activation change.
    RefreshPadAcquire(WindowActive() != 0);
    if (gInput.keyboard) {
        gInput.keyboard->Unacquire();
        gInput.keyboard->Acquire();
    }
    return 0;
}

namespace {

// Used as the graphics device-reopening hook. EndInput clears directInput, so StartInput gets past
// its guard.
int RestartInput() {
    EndInput();
    return StartInput();
}

// Passes fromQuery 0, so a refresh called from the pump does not start a pump pass of its own.
int UpdateKeyboardFromPump() { return UpdateKeyboardState(0); }

} // namespace

void RegisterInputHooks() {
    // Zero-initialised, so any hook input does not set stays null.
    WindowHooks window = {};
    window.refreshInputAcquire = RefreshInputAcquire;
    window.refreshPadEffects = RefreshPadEffects;
    window.updateKeyboard = UpdateKeyboardFromPump;
    AddWindowHooks(window);
    GraphicsHooks graphics = {};
    graphics.deviceReopening = RestartInput;
    AddGraphicsHooks(graphics);
}

} // namespace quill

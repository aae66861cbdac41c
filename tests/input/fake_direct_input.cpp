// The test DirectInput object: see fake_direct_input.h.
#include "fake_direct_input.h"

#include <stdio.h>
#include <string.h>

// Tests fill this in before the fake is created; devices read it for each pad's kind and for the
// one system failure in force, and ResetFakeInput puts it back to defaults.
FakeInputSetup gFakeSetup;
// Holds one record per configured pad, indexed by pad number; CreateFakeDirectInput resizes and
// empties it each time a fake object is made, so counts from an earlier object are lost.
std::vector<FakePadRecord> gFakePads;
// Counts every pad handed to a game-controller enumeration callback, including the one whose
// callback returned DIENUM_STOP.
int gFakeEnumeratedPads;
// Goes up in each Counted constructor and down in each destructor, so zero means every fake COM
// object made so far has been released.
int gFakeLiveObjects;

namespace {

// Only the first field varies, as 0x51D00000 plus the index, so pad 2 gets 0x51D00002; distinct
// indexes give distinct GUIDs, which lets PadIndex map a GUID back.
GUID PadGuid(int index) { return {0x51D00000u + (unsigned)index, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Searches the configured pads by comparing against PadGuid of each index, and gives -1 for any
// other GUID, such as the system keyboard, which CreateDevice then sends to the real object.
int PadIndex(REFGUID guid) {
    for (size_t i = 0; i < gFakeSetup.pads.size(); i++)
        if (IsEqualGUID(guid, PadGuid((int)i))) return (int)i;
    return -1;
}

// Only one system failure can be set at a time, so each check compares against that single value.
bool Is(SystemFailure f) { return gFakeSetup.failure == f; }

// Property GUIDs are small integers cast to GUID references.
bool IsProperty(REFGUID property, REFGUID wanted) { return &property == &wanted; }

// The reference count starts at 1, so whoever calls new holds the first reference, and the object
// deletes itself when Release brings the count to zero.
template <class Base> struct Counted : Base {
    ULONG refs = 1;
    Counted() { gFakeLiveObjects++; }
    virtual ~Counted() { gFakeLiveObjects--; }
    // No further interface can be obtained from any fake, so the output is cleared and
    // E_NOINTERFACE returned.
    STDMETHOD(QueryInterface)(REFIID, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is copied to a local first because after delete the member can no longer be
        // read.
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
};

// An effect made for a pad; its only work is counting starts and stops into that pad's record,
// choosing the constant or periodic counters by its flag.
struct FakeEffect : Counted<IDirectInputEffect> {
    // Index of the pad that created it, used to reach that pad's entry in gFakePads.
    int pad;
    bool constant;
    FakeEffect(int p, bool c) : pad(p), constant(c) {}
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return DI_OK; }
    STDMETHOD(GetEffectGuid)(LPGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetParameters)(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetParameters)(LPCDIEFFECT, DWORD) override { return DI_OK; }
    STDMETHOD(Start)(DWORD, DWORD) override {
        (constant ? gFakePads[pad].constantStarts : gFakePads[pad].periodicStarts)++;
        return DI_OK;
    }
    STDMETHOD(Stop)() override {
        (constant ? gFakePads[pad].constantStops : gFakePads[pad].periodicStops)++;
        return DI_OK;
    }
    STDMETHOD(GetEffectStatus)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(Download)() override { return DI_OK; }
    STDMETHOD(Unload)() override { return DI_OK; }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
};

// A device: a made-up pad (real = null, pad >= 0) or a real system device
// with failures injected (keyboard tells which failures apply).
struct FakeDevice : Counted<IDirectInputDevice8A> {
    // The wrapped system device, or null for a made-up pad; the destructor releases it, so the
    // wrapper owns one reference.
    IDirectInputDevice8A *real;
    // Index into both the setup's pad kinds and gFakePads, or -1 for a real device.
    int pad;
    // Set only for the system keyboard; a real device without it is checked against the mouse
    // failures.
    bool keyboard;
    FakeDevice(IDirectInputDevice8A *r, int p, bool k) : real(r), pad(p), keyboard(k) {}
    ~FakeDevice() override {
        if (real) real->Release();
    }
    // Both give null for a real device, so the pad branches below call them only after checking
    // that real is null.
    FakePadRecord *Record() { return pad >= 0 ? &gFakePads[pad] : nullptr; }
    const FakePadKind *Kind() { return pad >= 0 ? &gFakeSetup.pads[pad] : nullptr; }

    STDMETHOD(GetCapabilities)(LPDIDEVCAPS caps) override { return real ? real->GetCapabilities(caps) : E_NOTIMPL; }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKA cb, LPVOID ref, DWORD flags) override {
        // A made-up pad reports success without calling the callback, so it lists no objects.
        return real ? real->EnumObjects(cb, ref, flags) : DI_OK;
    }
    STDMETHOD(GetProperty)(REFGUID prop, LPDIPROPHEADER header) override {
        return real ? real->GetProperty(prop, header) : E_NOTIMPL;
    }
    // For a pad, a range must be given by offset; an X or Y range may be refused by the pad's
    // kind, and accepted ranges and dead zones are appended in call order, while other properties
    // succeed without effect.
    STDMETHOD(SetProperty)(REFGUID prop, LPCDIPROPHEADER header) override {
        if (real) return real->SetProperty(prop, header);
        if (IsProperty(prop, DIPROP_RANGE)) {
            auto *range = reinterpret_cast<const DIPROPRANGE *>(header);
            if (header->dwHow != DIPH_BYOFFSET) return E_INVALIDARG;
            // For example, a kind with failXRange refuses the X range before it is recorded, so
            // after setting X then Y the record holds only the Y range.
            if (header->dwObj == DIJOFS_X && Kind()->failXRange) return DIERR_OBJECTNOTFOUND;
            if (header->dwObj == DIJOFS_Y && Kind()->failYRange) return DIERR_OBJECTNOTFOUND;
            Record()->ranges.push_back({range->lMin, range->lMax});
        } else if (IsProperty(prop, DIPROP_DEADZONE)) {
            Record()->deadZones.push_back(reinterpret_cast<const DIPROPDWORD *>(header)->dwData);
        }
        return DI_OK;
    }
    STDMETHOD(Acquire)() override {
        if (real) {
            // The injected keyboard failure is returned before the real device is touched, so the
            // device stays unacquired.
            if (keyboard && Is(SystemFailure::KeyboardAcquire)) return DIERR_OTHERAPPHASPRIO;
            return real->Acquire();
        }
        Record()->acquires++;
        return DI_OK;
    }
    STDMETHOD(Unacquire)() override {
        if (real) return real->Unacquire();
        Record()->unacquires++;
        return DI_OK;
    }
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override {
        if (real) return real->GetDeviceState(size, data);
        // A pad's state is all zeros: no axis moved and no button pressed.
        memset(data, 0, size);
        return DI_OK;
    }
    STDMETHOD(GetDeviceData)(DWORD size, LPDIDEVICEOBJECTDATA data, LPDWORD inOut, DWORD flags) override {
        return real ? real->GetDeviceData(size, data, inOut, flags) : E_NOTIMPL;
    }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT format) override {
        if (real) {
            // The injected failure is returned before the format reaches the real device.
            if (keyboard ? Is(SystemFailure::KeyboardFormat) : Is(SystemFailure::MouseFormat)) return DIERR_INVALIDPARAM;
            return real->SetDataFormat(format);
        }
        // A pad must be given the joystick layout.
        if (Kind()->failFormat || format->dwDataSize != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
        return DI_OK;
    }
    STDMETHOD(SetEventNotification)(HANDLE event) override {
        if (real) {
            if (keyboard && Is(SystemFailure::KeyboardEvent)) return DIERR_INVALIDPARAM;
            return real->SetEventNotification(event);
        }
        // Clearing the event with null always succeeds even for a failEvent pad, and leaves
        // eventSet false.
        if (Kind()->failEvent && event) return DIERR_INVALIDPARAM;
        Record()->eventSet = event != nullptr;
        return DI_OK;
    }
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD flags) override {
        if (real) {
            if (keyboard ? Is(SystemFailure::KeyboardLevel) : Is(SystemFailure::MouseLevel)) return DIERR_INVALIDPARAM;
            return real->SetCooperativeLevel(window, flags);
        }
        // Each flag set is kept in call order, so tests can see every cooperative level asked for.
        Record()->levels.push_back(flags);
        return DI_OK;
    }
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEA info, DWORD obj, DWORD how) override {
        return real ? real->GetObjectInfo(info, obj, how) : E_NOTIMPL;
    }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEA info) override {
        if (real) return real->GetDeviceInfo(info);
        // Names use a 1-based number, so pad 0 reads "Fake pad 1"; the instance GUID matches the
        // one given during enumeration.
        snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "Fake pad %d", pad + 1);
        snprintf(info->tszProductName, sizeof info->tszProductName, "Fake product %d", pad + 1);
        info->guidInstance = PadGuid(pad);
        return DI_OK;
    }
    STDMETHOD(RunControlPanel)(HWND window, DWORD flags) override {
        return real ? real->RunControlPanel(window, flags) : E_NOTIMPL;
    }
    STDMETHOD(Initialize)(HINSTANCE instance, DWORD version, REFGUID guid) override {
        return real ? real->Initialize(instance, version, guid) : DI_OK;
    }
    STDMETHOD(CreateEffect)(REFGUID kind, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *out, LPUNKNOWN) override {
        *out = nullptr;
        // The output stays null on this refusal, which real devices and pads without force
        // feedback both get.
        if (real || Kind()->noForceFeedback) return DIERR_UNSUPPORTED;
        bool constant = IsEqualGUID(kind, GUID_ConstantForce);
        // Any kind other than GUID_ConstantForce is treated as periodic and its parameters are
        // read as DIPERIODIC, with the unsigned magnitude cast to LONG for the record.
        LONG magnitude = constant ? static_cast<const DICONSTANTFORCE *>(effect->lpvTypeSpecificParams)->lMagnitude
                                  : (LONG) static_cast<const DIPERIODIC *>(effect->lpvTypeSpecificParams)->dwMagnitude;
        Record()->effectKinds.push_back(kind);
        Record()->effectMagnitudes.push_back(magnitude);
        *out = new FakeEffect(pad, constant);
        return DI_OK;
    }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOA, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    // DI_NOEFFECT tells the caller a pad needs no polling.
    STDMETHOD(Poll)() override { return real ? real->Poll() : DI_NOEFFECT; }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(WriteEffectToFile)(LPCSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERA) override { return E_NOTIMPL; }
};

// Wraps the real version 8 object and owns one reference to it; only pad GUIDs, game-controller
// enumeration and the injected keyboard and mouse failures are handled here, and everything else
// is forwarded.
struct FakeDirectInput : Counted<IDirectInput8A> {
    IDirectInput8A *real;
    explicit FakeDirectInput(IDirectInput8A *r) : real(r) {}
    ~FakeDirectInput() override { real->Release(); }

    STDMETHOD(CreateDevice)(REFGUID guid, LPDIRECTINPUTDEVICE8A *out, LPUNKNOWN outer) override {
        *out = nullptr;
        // Pad GUIDs are checked first, so a pad never reaches the real object.
        int pad = PadIndex(guid);
        if (pad >= 0) {
            if (gFakeSetup.pads[pad].failCreate) return DIERR_DEVICENOTREG;
            *out = new FakeDevice(nullptr, pad, false);
            return DI_OK;
        }
        bool keyboard = IsEqualGUID(guid, GUID_SysKeyboard);
        // Any non-keyboard GUID that is not a pad falls under the mouse failure.
        if (keyboard ? Is(SystemFailure::KeyboardCreate) : Is(SystemFailure::MouseCreate)) return DIERR_DEVICENOTREG;
        IDirectInputDevice8A *device = nullptr;
        HRESULT hr = real->CreateDevice(guid, &device, outer);
        // The real object's error is passed through unchanged, leaving the output null.
        if (FAILED(hr)) return hr;
        *out = new FakeDevice(device, -1, keyboard);
        return DI_OK;
    }
    STDMETHOD(EnumDevices)(DWORD type, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) override {
        // Only the game-controller class is replaced, so real pads on the machine never appear and
        // other classes come from the real object.
        if (type != DI8DEVCLASS_GAMECTRL) return real->EnumDevices(type, callback, ref, flags);
        for (size_t i = 0; i < gFakeSetup.pads.size(); i++) {
            DIDEVICEINSTANCEA instance = {};
            instance.dwSize = sizeof instance;
            instance.guidInstance = PadGuid((int)i);
            instance.dwDevType = DI8DEVTYPE_GAMEPAD;
            gFakeEnumeratedPads++;
            if (callback(&instance, ref) == DIENUM_STOP) break;
        }
        // Success is returned even when no pads are configured.
        return DI_OK;
    }
    STDMETHOD(GetDeviceStatus)(REFGUID guid) override { return real->GetDeviceStatus(guid); }
    STDMETHOD(RunControlPanel)(HWND window, DWORD flags) override { return real->RunControlPanel(window, flags); }
    STDMETHOD(Initialize)(HINSTANCE instance, DWORD version) override { return real->Initialize(instance, version); }
    STDMETHOD(FindDevice)(REFGUID guid, LPCSTR name, LPGUID out) override { return real->FindDevice(guid, name, out); }
    STDMETHOD(EnumDevicesBySemantics)(LPCSTR, LPDIACTIONFORMATA, LPDIENUMDEVICESBYSEMANTICSCBA, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHOD(ConfigureDevices)(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSA, DWORD, LPVOID) override {
        return E_NOTIMPL;
    }
};

} // namespace

void ResetFakeInput() {
    // The live-object count is left alone, so it carries across resets.
    gFakeSetup = FakeInputSetup();
    gFakePads.clear();
    gFakeEnumeratedPads = 0;
}

HRESULT CreateFakeDirectInput(REFCLSID classId, REFIID interfaceId, void **object) {
    *object = nullptr;
    // Any class but the version 8 one is reported as unregistered, so the version 7 class cannot
    // be made through this function.
    if (!IsEqualGUID(classId, CLSID_DirectInput8)) return REGDB_E_CLASSNOTREG;
    // Records are reset before the real object is made, so they are emptied even when that
    // creation fails.
    gFakePads.assign(gFakeSetup.pads.size(), FakePadRecord());
    void *real = nullptr;
    HRESULT hr = CreateDirectInputThroughCom(classId, interfaceId, &real);
    if (FAILED(hr)) return hr;
    *object = static_cast<IDirectInput8A *>(new FakeDirectInput(static_cast<IDirectInput8A *>(real)));
    return S_OK;
}

HRESULT CreateWithoutVersion7(REFCLSID classId, REFIID interfaceId, void **object) {
    *object = nullptr;
    // Refusing the version 7 class leaves only version 8 creatable; in the keyboard test this is
    // why gInput.version8 becomes 1 for the second parameter set.
    if (IsEqualGUID(classId, CLSID_DirectInput)) return REGDB_E_CLASSNOTREG;
    return CreateDirectInputThroughCom(classId, interfaceId, object);
}

HRESULT CreateNothing(REFCLSID, REFIID, void **object) {
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

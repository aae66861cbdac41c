// Keyboard, mouse and pads: DirectInput devices when DirectInput can be
// created, the Windows key state otherwise.
#ifndef QUILL_INPUT_INPUT_H
#define QUILL_INPUT_INPUT_H

#include <windows.h>
#include <stdint.h>

struct IDirectInputDevice7A;
struct IDirectInputEffect;

namespace quill {

struct VkScanPair {
    uint16_t virtualKey;
    uint16_t scanCode;
};

// Virtual key to DirectInput scan code, ending with a pair of 0xFFFF.
extern const VkScanPair VkScanTable[];

const int kPadCount = 16;
const int kPadInputs = 32;

// One game controller. The effects are null when the pad has no force feedback.
struct PadRecord {
    IDirectInputDevice7A *device;
    IDirectInputEffect *constantForce;
    IDirectInputEffect *periodic;
    HANDLE event;
    char instanceName[260];
    char productName[260];
    // Vibration: what the program asked for and what was last applied.
    int playing;
    int power; // 0 to 10000
    int constantStarted;
    int periodicStarted;
};

struct InputState {
    void *directInput;      // IDirectInput7A or IDirectInput8A; kNoDirectInput = started without it; null = not started
    int version8;
    int noDirectInput;
    IDirectInputDevice7A *mouse;
    IDirectInputDevice7A *keyboard;
    HANDLE keyboardEvent;   // manual reset, signalled when the keyboard changes
    uint32_t lastRefresh;   // millisecond clock of the last keyboard refresh
    uint8_t keyTable[256];  // bit 7 set = key down
    uint8_t mouseButtons[3];
    int starting;
    uint8_t refreshing;
    PadRecord pads[kPadCount];
    int padCount;
    int32_t padKeyMap[kPadCount][kPadInputs][2];
    int keyMapReady;
    uint32_t refreshCount;  // keyboard refreshes since start-up (diagnostics)
};

extern InputState gInput;
extern void *const kNoDirectInput;

// Creates a DirectInput object (the version 7 and 8 classes); replaceable so
// that a machine without DirectInput, or with other devices, can be tried.
typedef HRESULT (*CreateDirectInputFn)(REFCLSID classId, REFIID interfaceId, void **object);
extern CreateDirectInputFn gCreateDirectInputObject;
HRESULT CreateDirectInputThroughCom(REFCLSID classId, REFIID interfaceId, void **object);

int StartInput();
int EndInput();
// Refreshes the key table; 1 when it was refreshed.
int UpdateKeyboardState(int fromQuery);
// 1 when the key table (and the mouse buttons) come from the Windows key
// state, 0 when from the DirectInput devices.
bool KeyboardFromWindows();
// Key edges (key_edges.cpp): a refresh turned the table `before` into `after`.
void NoteKeyEdges(const uint8_t *before, const uint8_t *after);
int RefreshInputAcquire();
int RefreshPadEffects();
// Fills the window's and graphics' hooks with input's entries.
void RegisterInputHooks();
// Test hook: a pad's vibration as the program would set it, playing or not,
// at a power of 0 to 10000.
void SetPadVibrationForTest(int pad, int playing, int power);

} // namespace quill

#endif

// Keyboard, mouse and pads.
#ifndef QUILL_INPUT_INPUT_H
#define QUILL_INPUT_INPUT_H

#include <stdint.h>

struct VkScanPair {
    uint16_t virtualKey;
    uint16_t scanCode;
};

// Virtual key to DirectInput scan code, ending with a pair of 0xFFFF.
extern const VkScanPair VkScanTable[];

const int kPadCount = 16;
const int kPadInputs = 32;

struct InputState {
    void *directInput;      // null = not started; kNoDirectInput = started without it
    int version8;
    int noDirectInput;
    uint32_t lastRefresh;   // millisecond clock of the last keyboard refresh
    uint8_t keyTable[256];  // bit 7 set = key down
    uint8_t mouseButtons[3];
    int starting;
    uint8_t refreshing;
    int padCount;
    int32_t padKeyMap[kPadCount][kPadInputs][2];
    int keyMapReady;
};

extern InputState gInput;
extern void *const kNoDirectInput;

int StartInput();
int EndInput();
// Refreshes the key table; 1 when it was refreshed.
int UpdateKeyboardState(int fromQuery);
int RefreshInputAcquire();
int RefreshPadEffects();

#endif

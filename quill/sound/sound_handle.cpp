// Sound handles and playback.
//
// Sound handles are not built yet: no sound can be opened, so every call fails.
#include "quill.h"

int OpenSoundMem(const char *, int, int) { return -1; }

int StartSoundMem(int, int, int) { return -1; }

int HaltSoundMem(int) { return -1; }

int SetSoundMemPan(int, int) { return -1; }

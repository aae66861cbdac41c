// The DirectSound device.
//
// The device is not built yet: start-up opens nothing and there is nothing to
// pause or refill.
#include "sound/sound.h"

int StartSoundDevice() { return 0; }

int StopSoundDevice() { return 0; }

int PauseAllSounds() { return 0; }

int ResumeAllSounds() { return 0; }

int UpdateStreamingSound() { return 0; }

// Decoding sound files into PCM.
//
// The decoders are not built yet; there is nothing to start or stop.
#include "sound/sound.h"

int StartSoundDecoding() { return 0; }

int StopSoundDecoding() { return 0; }

// Sound as the rest of the library sees it.
#ifndef QUILL_SOUND_SOUND_H
#define QUILL_SOUND_SOUND_H

int StartSoundDecoding();
int StopSoundDecoding();
int StartSoundDevice();
int StopSoundDevice();
// Pause and resume with the window's activation.
int PauseAllSounds();
int ResumeAllSounds();
// Refills streaming sounds (the pump calls it on single-processor machines).
int UpdateStreamingSound();

#endif

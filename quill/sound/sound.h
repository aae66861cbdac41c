// Sound as the rest of the library sees it.
#ifndef QUILL_SOUND_SOUND_H
#define QUILL_SOUND_SOUND_H

namespace quill {

// The decoders' system entry points, loaded at start-up.
int StartSoundDecoding();
int StopSoundDecoding();
// The DirectSound device; without it every sound call fails.
int StartSoundDevice();
int StopSoundDevice();
// Pause and resume with the window's activation.
int PauseAllSounds();
int ResumeAllSounds();
// One refill pass over the streaming sounds; the pump calls it on
// single-processor machines, the sound thread everywhere else.
int RefillPass();
// Fills the window's hooks with sound's entries (pause, resume, refill).
void RegisterSoundWindowHooks();

} // namespace quill

#endif

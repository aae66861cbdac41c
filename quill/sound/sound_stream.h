// Stream sounds: long sounds played from a one-second ring buffer that is
// refilled from the sounds' decoders while they play.
#ifndef QUILL_SOUND_SOUND_STREAM_H
#define QUILL_SOUND_SOUND_STREAM_H

#include "sound/sound_device.h"

namespace quill {

// Appends a segment read from `stream` to the sound `handle`. sourceKind: 0
// decode it now into memory, 2 keep the whole file image in memory, 3 keep
// reading `stream`. On success *mayClose tells whether the caller may close
// the stream (0 for kind 3). shareHandle (first segment only): a stream sound
// whose ring this one plays through, or -1. 0, or -1 (logged).
int AddSreamSound(const SoundLoadSettings *settings, const StreamRef *stream, int loopCount, int handle,
                  int sourceKind, int *mayClose, int shareHandle, int fromWorker);
// The same from a file, or from a file image in memory (kind 3 is taken as 2:
// the image is copied).
int OpenStreamFile(const SoundLoadSettings *settings, const char *path, int loopCount, int handle, int sourceKind,
                   int shareHandle, int fromWorker);
int OpenStreamImage(const SoundLoadSettings *settings, const void *image, int size, int loopCount, int handle,
                    int sourceKind, int shareHandle, int fromWorker);
// Rewinds the ring and fills it with the lead, unless the stream already is.
void PrepareStreamPlay(int handle, int fromWorker);
// One refill of a prepared stream; -1 when enough is buffered.
int RefillStream(int handle, int fromWorker);
// Every prepared stream on the device's list; the caller holds the sound
// table's lock.
void RefillAllStreams();

// The stream forms of the handle calls.
int StartStreamSound(SoundRecord *sound, int playType, int fromStart);
int StopStream(SoundRecord *sound);
// Stops the stream and moves it to `sample` of its first segment; the next
// start plays from there. 0, or -1 when it is no stream.
int SeekStreamSound(SoundRecord *sound, int sample);
int IsStreamPlaying(SoundRecord *sound);
int GetStreamPlayTime(SoundRecord *sound);
// The stream part of deleting a sound; 1 keeps the record (others still
// play through its ring).
int32_t DeleteStreamSound(SoundRecord *sound);

} // namespace quill

#endif

// The DirectSound device, the secondary-buffer wrapper every sound goes
// through, and the record behind a sound handle.
#ifndef QUILL_SOUND_SOUND_DEVICE_H
#define QUILL_SOUND_SOUND_DEVICE_H

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <stdint.h>

#include "frame/handle_table.h"

namespace quill {

// One DirectSound secondary buffer as a sound record holds it.
struct SoundBuf {
    int created;
    IDirectSoundBuffer *buffer;
    int looping; // the looping flag of the latest play, used to resume after a pause
};

// Every operation but the two that make a buffer returns -1 at once when the
// buffer does not exist; those two return -1 when it already does.
int CreateSoundBuf(SoundBuf *buf, const DSBUFFERDESC *description);
int DuplicateSoundBuf(SoundBuf *buf, const SoundBuf *source);
int ReleaseSoundBuf(SoundBuf *buf);
// The result code of Play: 0 on success.
int PlaySoundBuf(SoundBuf *buf, int looping);
int StopSoundBuf(SoundBuf *buf);
int GetSoundBufStatus(SoundBuf *buf, DWORD *status);
int LockSoundBuf(SoundBuf *buf, DWORD offset, DWORD bytes, void **first, DWORD *firstLength, void **second,
                 DWORD *secondLength);
int UnlockSoundBuf(SoundBuf *buf, void *first, DWORD firstLength, void *second, DWORD secondLength);
int SetSoundBufVolume(SoundBuf *buf, int volume);
int SetSoundBufPan(SoundBuf *buf, int pan);
int SetSoundBufFrequency(SoundBuf *buf, int rate);
int GetSoundBufPosition(SoundBuf *buf, DWORD *playCursor, DWORD *writeCursor);
int SetSoundBufPosition(SoundBuf *buf, DWORD offset);

// Copied by value into every load.
struct SoundLoadSettings {
    int32_t dataType;       // 0 decode whole, 2 stream from memory, 3 stream from the file
    int32_t skipFormats;    // formats the decoder must not try
    int32_t oggSampleBytes; // 2 = 16-bit signed, 1 = 8-bit unsigned
    int32_t movieSound;
};

const int kMaxSoundBuffers = 10;

// The record of a sound handle.
struct SoundRecord {
    HandleRecordHeader header;
    int pausedFlags[kMaxSoundBuffers];
    int resumeFlags[kMaxSoundBuffers];
    SoundBuf buffers[kMaxSoundBuffers];
    WAVEFORMATEX format;
    int kind; // 0 normal; 1 stream (not made by this library yet)
    int streamSegmentCount;
    int pcmSize;
    void *pcmData;
    int *pcmRefCount;
    int bufferCount;
    int lastBuffer;
    int volume;
    int pan;
    int frequency;
};

struct SoundDevice {
    int initialised;
    IDirectSound *directSound;
    IDirectSoundBuffer *primaryBuffer;
    IDirectSoundBuffer *silentBuffer;
    HANDLE refillThread;
    DWORD refillThreadId;
    volatile LONG refillState; // 0 run, 1 stop requested, 2 the thread has left its loop
    HandleTable soundTable;
    HandleTable softSoundTable;
    HandleTable musicTable;
    HandleListNode streamListHead, streamListTail;
    HandleListNode softSoundListHead, softSoundListTail;
    SoundLoadSettings loadSettings;
};

extern SoundDevice gSound;

// The sound table's create and delete routines (sound handles).
void InitSoundRecord(HandleRecordHeader *record);
int32_t DeleteSoundRecord(HandleRecordHeader *record);

// Loads a sound with the given settings: the handle, or -1 (logged). With
// `async` (and not `fromWorker`) the handle is returned at once and the load
// runs on a loading thread.
int LoadSoundMemBase(const SoundLoadSettings *settings, const char *path, int bufferCount, int shareHandle,
                     int async, int fromWorker);
// Loads a sound into a reserved handle. 0 or -1 (logged).
int LoadSoundIntoHandle(int handle, const SoundLoadSettings *settings, const char *path, int bufferCount);
// Queues a sound load for the loading threads and returns its handle (sound_async.cpp).
int QueueSoundLoad(const SoundLoadSettings *settings, const char *path, int bufferCount, int shareHandle);
// The defaults every load starts from.
SoundLoadSettings GetDefaultLoadSettings();

} // namespace quill

#endif

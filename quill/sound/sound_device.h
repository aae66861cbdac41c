// The DirectSound device, the secondary-buffer wrapper every sound goes
// through, and the record behind a sound handle.
#ifndef QUILL_SOUND_SOUND_DEVICE_H
#define QUILL_SOUND_SOUND_DEVICE_H

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <stdint.h>

#include "frame/handle_table.h"
#include "sound/sound_decoder.h"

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
const int kMaxStreamSegments = 3;

// One data source of a stream sound.
struct StreamSegment {
    int8_t loopCount;      // -1 loops for ever (from loopStartSample); n >= 0 plays n + 1 times
    int sourceKind;        // 0 decoded when added, 2 file image decoded while playing, 3 read while playing
    void *image;           // the in-memory image (kinds 0 and 2)
    int imageSize;
    StreamRef imageStream; // a MemoryStream over `image`; handle 0 without one
    int loopStartSample;
    int endSample;         // -1: the segment runs to the end of its data
    SoundDecoder decoder;
};

// What a stream sound keeps besides the common fields: its ring buffer (a
// one-second DirectSound buffer, its own or another stream's), its segments
// and the positions of writing and playing.
struct SoundStreamState {
    int playType;
    int ringSize;
    int writePos;  // next ring offset to write; -800 before the first fill
    int guardPos;  // writePos less the lead, wrapped; -1 before the first fill
    int sharedFrom;    // -1: the ring is the sound's own; else the sound whose ring it uses
    int sharerCount;   // sounds using this sound's ring
    int ringUser;      // on a ring's owner: the sound that holds the ring now, -1 none
    int deletePending; // deleted while others still use its ring
    StreamSegment segments[kMaxStreamSegments];
    uint8_t ownsStream[kMaxStreamSegments];
    int segmentCount;
    int currentSegment;
    int segmentPlays;
    int readPos;       // bytes read from the current segment since its start (or loop start)
    int totalSamples;
    int playedBytes;
    int lastCursor;
    uint8_t prepared;
    uint8_t endReached;
    uint8_t wrapPending;
    uint8_t pastLast;
    int loopStartBytes; // playedBytes once the cursor reaches wrapWritePos
    int endWritePos;
    int endCursor;
    int wrapWritePos;
    HandleListNode listNode; // in the device's stream list
};

// The record of a sound handle.
struct SoundRecord {
    HandleRecordHeader header;
    int pausedFlags[kMaxSoundBuffers];
    int resumeFlags[kMaxSoundBuffers];
    SoundBuf buffers[kMaxSoundBuffers];
    WAVEFORMATEX format;
    int kind; // 0 normal; 1 stream
    SoundStreamState stream;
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
int LoadSoundIntoHandle(int handle, const SoundLoadSettings *settings, const char *path, int bufferCount,
                        int shareHandle);
// Queues a sound load for the loading threads and returns its handle (sound_async.cpp).
int QueueSoundLoad(const SoundLoadSettings *settings, const char *path, int bufferCount, int shareHandle);
// The defaults every load starts from.
SoundLoadSettings GetDefaultLoadSettings();
// Moves a stream sound to a time from its start; it stops, and the next start
// plays from there. 0, or -1 when it is no stream sound.
int SeekSoundMemTime(int handle, int milliseconds);

} // namespace quill

#endif

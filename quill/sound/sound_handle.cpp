// Sound handles: a sound file decoded whole into PCM and copied into one to ten
// DirectSound buffers, so that the same sound can overlap itself; and the
// calls that play, stop, pan, query and delete it.
#include "quill.h"

#include <string.h>

#include "file/stream.h"
#include "frame/deferred.h"
#include "frame/last_error.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "sound/sound.h"
#include "sound/sound_decoder.h"
#include "sound/sound_device.h"
#include "sound/sound_stream.h"
#include "window/window.h"

namespace quill {

namespace {

// A sound longer than this many whole seconds is meant to stream.
const int kLongestNormalSound = 180;
// DirectSound makes no buffer smaller than this many bytes.
const int kSmallestBuffer = 4;

// Why a sound call fails without DirectSound: the library is not started, or
// the machine has no sound device (start-up goes on without one).
int NoSoundDevice() { return LibraryReady() ? FailQuietly("no sound device") : FailBeforeStartup(); }

// Callers treat a null result as failure and return -1; when DirectSound is missing, the reason is
// also recorded through NoSoundDevice.
SoundRecord *LookupSound(int handle) {
    if (!gSound.directSound) {
        NoSoundDevice();
        return nullptr;
    }
    return reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, handle));
}

// The PCM a record holds is shared through a count; the last user frees it.
void DropPcm(SoundRecord *sound) {
    // A record with no count holds no PCM, so a second call on the same record returns here: the
    // pointers are cleared below.
    if (!sound->pcmRefCount) return;
    if (--*sound->pcmRefCount == 0) {
        TrackedFree(sound->pcmData);
        TrackedFree(sound->pcmRefCount);
    }
    // The record's own pointers are cleared even when other users still hold the PCM, because only
    // this record stops referring to it.
    sound->pcmData = nullptr;
    sound->pcmRefCount = nullptr;
    sound->pcmSize = 0;
}

// Walks every slot by its created flag rather than by bufferCount, then records that the record
// has no buffers.
void ReleaseBuffers(SoundRecord *sound) {
    for (SoundBuf &buf : sound->buffers)
        if (buf.created) ReleaseSoundBuf(&buf);
    sound->bufferCount = 0;
}

// Bytes of the buffers that hold `pcmSize` bytes of PCM: a sound shorter than
// the smallest buffer is followed by silence up to it, in whole frames.
int BufferBytes(const WAVEFORMATEX *format, int pcmSize) {
    // Example: 8-bit mono (align 1) with 3 bytes gives 4; 24-bit stereo (align 6) with 2 bytes
    // gives (4+5)/6*6 = 6, one whole frame. An nBlockAlign of 0 counts as 1, so the division never
    // sees zero.
    if (pcmSize >= kSmallestBuffer) return pcmSize;
    int align = format->nBlockAlign ? format->nBlockAlign : 1;
    return (kSmallestBuffer + align - 1) / align * align;
}

// Buffer 0 from the PCM, the others as duplicates sharing its memory; the
// first duplicate that fails ends the list. -1 when buffer 0 cannot be made.
int MakeBuffers(SoundRecord *sound, const WAVEFORMATEX *format, int pcmSize, int count) {
    // Asking for no buffers succeeds without creating any.
    if (count == 0) return 0;
    WAVEFORMATEX wave = *format;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags =
        DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
    description.dwBufferBytes = (DWORD)BufferBytes(format, pcmSize);
    description.lpwfxFormat = &wave;
    // The first try asks for global focus and frequency control; if DirectSound refuses, the retry
    // keeps only volume and pan control.
    if (CreateSoundBuf(&sound->buffers[0], &description) == -1) {
        description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
        if (CreateSoundBuf(&sound->buffers[0], &description) == -1) {
            ReleaseBuffers(sound);
            return LogWrite("DirectSoundBuffer の作成に失敗しました\n");
        }
    }
    // Each duplicate shares buffer 0's memory but keeps its own play cursor, so the sound can
    // overlap itself. A failing duplicate leaves fewer voices than asked, yet the call still
    // succeeds.
    sound->bufferCount = 1;
    while (sound->bufferCount < count &&
           DuplicateSoundBuf(&sound->buffers[sound->bufferCount], &sound->buffers[0]) == 0)
        sound->bufferCount++;
    return 0;
}

int FillBuffers(SoundRecord *sound) {
    // This can exceed pcmSize for a very short sound, and the extra bytes become silence.
    const DWORD bytes = (DWORD)BufferBytes(&sound->format, sound->pcmSize);
    // Silence is 0 in 16-bit PCM and 128 in 8-bit PCM.
    const int silence = sound->format.wBitsPerSample == 8 ? 128 : 0;
    for (int i = 0; i < sound->bufferCount; i++) {
        void *first = nullptr, *second = nullptr;
        DWORD firstLength = 0, secondLength = 0;
        if (LockSoundBuf(&sound->buffers[i], 0, bytes, &first, &firstLength, &second, &secondLength) == -1)
            return LogWrite("サウンドデータの転送に失敗しました_1");
        const unsigned char *pcm = static_cast<const unsigned char *>(sound->pcmData);
        // Example: 8-bit PCM of 2 bytes in a 4-byte buffer copies 2 bytes, then sets the other 2
        // to 128.
        DWORD firstCopy = firstLength < (DWORD)sound->pcmSize ? firstLength : (DWORD)sound->pcmSize;
        memcpy(first, pcm, firstCopy);
        memset(static_cast<unsigned char *>(first) + firstCopy, silence, firstLength - firstCopy);
        // Any PCM the first region could not hold goes to the second region when the lock returns
        // one.
        DWORD rest = (DWORD)sound->pcmSize - firstCopy;
        if (second && rest) memcpy(second, pcm + firstCopy, rest < secondLength ? rest : secondLength);
        if (UnlockSoundBuf(&sound->buffers[i], first, firstLength, second, secondLength) == -1)
            return LogWrite("サウンドデータの転送に失敗しました_2");
    }
    return 0;
}

// Makes the sound a stream from the file image instead: the image is kept in
// memory and decoded while it plays.
int StreamFromImage(int handle, SoundLoadSettings settings, const void *image, int imageSize, int fromWorker) {
    // Data type 2 is the in-memory stream kind, so the image is handed to the stream code instead
    // of being decoded whole.
    settings.dataType = 2;
    if (OpenStreamImage(&settings, image, imageSize, 0, handle, 2, -1, fromWorker) == -1) return -1;
    PrepareStreamPlay(handle, fromWorker);
    return 0;
}

bool LongerThanNormal(const WAVEFORMATEX &format, int64_t pcmBytes) {
    // Whole seconds by integer division, so 180.9 s stays normal. Example: 44100 Hz 16-bit stereo
    // is 176400 bytes/s, and 181 s (31928400 bytes) streams. A zero byte rate never counts as
    // long.
    return format.nAvgBytesPerSec && pcmBytes / format.nAvgBytesPerSec > kLongestNormalSound;
}

// Builds a normal sound from a file image; a long one, or one whose buffers
// cannot be made, becomes a stream sound. -1 on failure (logged).
int BuildSoundFromImage(SoundRecord *sound, const SoundLoadSettings *settings, const void *image, int imageSize,
                        int count, const char *path, int fromWorker) {
    // LoadSound already clamps the count, so this guards other callers.
    if (count > kMaxSoundBuffers) return -1;
    const int handle = sound->header.handle;
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(image, imageSize);
    if (!stream.handle) return LogPrintf("音声ファイルのＰＣＭへの変換に失敗しました");
    SoundDecoder decoder{};
    if (OpenDecoder(&decoder, &stream, settings->skipFormats, settings->oggSampleBytes, settings->movieSound) ==
        -1) {
        stream.ops.close(stream.handle);
        return LogPrintf("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    // A sound that states a long length streams without being decoded whole first.
    WAVEFORMATEX stated{};
    GetDecoderFormat(&decoder, &stated);
    // The length the decoder states is checked before DecodeAll, so a long sound is never decoded
    // whole into memory.
    if (LongerThanNormal(stated, GetDecodedSize(&decoder))) {
        CloseDecoder(&decoder);
        stream.ops.close(stream.handle);
        return StreamFromImage(handle, *settings, image, imageSize, fromWorker);
    }
    WAVEFORMATEX format{};
    void *pcm = nullptr;
    int pcmSize = 0;
    int decoded = DecodeAll(&decoder, &format, &pcm, &pcmSize);
    CloseDecoder(&decoder);
    stream.ops.close(stream.handle);
    // pastLimit separates going over the limit set by SetSoundDecodeLimit from a plain allocation
    // failure.
    if (decoded == -1 && decoder.pastLimit)
        return LogPrintf("音声データが展開後の大きさの上限 %d バイトを超えています：%s", gSoundDecodeLimit, path);
    if (decoded == -1) return LogPrintf("音声ファイルを格納するメモリ領域の確保に失敗しました");

    // The decoded format and size are checked again because they can differ from what the decoder
    // stated. Failing buffers also fall back to streaming, and the PCM is freed because the stream
    // decodes from the image.
    if (LongerThanNormal(format, pcmSize) || MakeBuffers(sound, &format, pcmSize, count) == -1) {
        TrackedFree(pcm);
        return StreamFromImage(handle, *settings, image, imageSize, fromWorker);
    }
    // Kind 0 is a normal sound; kind 1 is tested elsewhere as a stream sound.
    sound->kind = 0;
    sound->frequency = (int)format.nSamplesPerSec;
    sound->pcmRefCount = static_cast<int *>(TrackedAlloc(sizeof(int), __FILE__, __LINE__));
    if (!sound->pcmRefCount) {
        TrackedFree(pcm);
        return LogPrintf("サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    }
    sound->format = format;
    sound->pcmData = pcm;
    sound->pcmSize = pcmSize;
    *sound->pcmRefCount = 1;
    return FillBuffers(sound);
}

// Reads a whole file into tracked memory. -1 on failure (logged).
int ReadFileImage(const char *path, void **image, int *size) {
    // The length comes from seeking to the end and reading the position; a negative position fails
    // as a memory error.
    StreamHandle file = StreamOpen(path, 0, 1, 0);
    if (!file) return LogPrintf("右記のファイルのオープンに失敗しました：%s", path);
    StreamSeek(file, 0, SEEK_END);
    int length = StreamTell(file);
    StreamSeek(file, 0, SEEK_SET);
    // An empty file still gets a 1-byte block, so the allocation is never asked for 0 bytes, and
    // the reported size is 0.
    void *data = length >= 0 ? TrackedAlloc(length > 0 ? length : 1, __FILE__, __LINE__) : nullptr;
    if (!data) {
        StreamClose(file);
        return LogPrintf("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
    }
    int got = length > 0 ? StreamRead(data, 1, (size_t)length, file) : 0;
    StreamClose(file);
    *image = data;
    *size = got < 0 ? 0 : got;
    return 0;
}

int LoadSound(SoundRecord *sound, SoundLoadSettings settings, const char *path, int count, int shareHandle,
              int fromWorker) {
    // Stream types skip decoding entirely, and the buffer count is not used.
    if (settings.dataType != 0) {
        // Streamed straight from the file: kept in memory whole (2) or read while playing (3).
        const int handle = sound->header.handle;
        if (OpenStreamFile(&settings, path, 0, handle, settings.dataType, shareHandle, fromWorker) == -1) return -1;
        PrepareStreamPlay(handle, fromWorker);
        return 0;
    }
    void *image = nullptr;
    int size = 0;
    if (ReadFileImage(path, &image, &size) == -1)
        return LogPrintf("右記の音声ファイルのロードに失敗しました_1：%s", path);
    // Clamps the count to 0..kMaxSoundBuffers; 0 builds no buffers.
    if (count > kMaxSoundBuffers) count = kMaxSoundBuffers;
    if (count < 0) count = 0;
    int built = BuildSoundFromImage(sound, &settings, image, size, count, path, fromWorker);
    // The image is freed whether the build succeeded or not.
    TrackedFree(image);
    if (built == -1) return LogPrintf("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return 0;
}

// Any created slot that is playing makes the sound count as playing.
bool IsPlaying(SoundRecord *sound) {
    for (int i = 0; i < kMaxSoundBuffers; i++) {
        DWORD status = 0;
        if (sound->buffers[i].created && GetSoundBufStatus(&sound->buffers[i], &status) == 0 &&
            (status & DSBSTATUS_PLAYING))
            return true;
    }
    return false;
}

// Clearing the pause flags keeps a later ResumeAllSounds from restarting a sound halted here. A
// status failure returns at once and leaves later slots untouched.
int HaltSound(SoundRecord *sound) {
    for (int i = 0; i < kMaxSoundBuffers; i++) {
        SoundBuf *buf = &sound->buffers[i];
        if (!buf->created) continue;
        sound->pausedFlags[i] = 0;
        sound->resumeFlags[i] = 0;
        DWORD status = 0;
        if (GetSoundBufStatus(buf, &status) == -1) return -1;
        if (status & DSBSTATUS_PLAYING) StopSoundBuf(buf);
    }
    return 0;
}

} // namespace

// Zero pan is centre. segmentCount 0 keeps DeleteSoundRecord from treating a fresh record as a
// stream unless stream code sets it.
void InitSoundRecord(HandleRecordHeader *record) {
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(record);
    sound->volume = 0;
    sound->pan = 0;
    sound->frequency = 0;
    sound->stream.segmentCount = 0;
}

int32_t DeleteSoundRecord(HandleRecordHeader *record) {
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(record);
    // Stream sounds are deleted through the stream code, and its result of 1 is passed up before
    // any buffers are released.
    if (sound->kind == 1 || sound->stream.segmentCount > 0) {
        if (DeleteStreamSound(sound) == 1) return 1;
        ReleaseBuffers(sound);
        return 0;
    }
    // A normal sound stops its voices before they are released, then gives up its share of the
    // PCM.
    if (sound->buffers[0].created) HaltSound(sound);
    ReleaseBuffers(sound);
    DropPcm(sound);
    return 0;
}

int LoadSoundMemBase(const SoundLoadSettings *settings, const char *path, int bufferCount, int shareHandle,
                     int async, int fromWorker) {
    if (!gSound.directSound) return NoSoundDevice();
    if (!path) return FailQuietly("file name is NULL");
    // A call from the main side with async set only queues the load; the worker later loads with
    // fromWorker set, so it does not queue again.
    if (async && !fromWorker) return QueueSoundLoad(settings, path, bufferCount, shareHandle);
    int handle = CreateHandle(&gSound.soundTable, -1);
    if (handle == -1) return -1;
    // LookupHandleAny is used because the new handle is not a finished sound yet. If loading
    // fails, the handle is deleted so the caller gets -1 and no half-built handle remains.
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(LookupHandleAny(&gSound.soundTable, handle));
    if (LoadSound(sound, *settings, path, bufferCount, shareHandle, fromWorker) == -1) {
        DeleteHandle(&gSound.soundTable, handle);
        return -1;
    }
    return handle;
}

int LoadSoundIntoHandle(int handle, const SoundLoadSettings *settings, const char *path, int bufferCount,
                        int shareHandle) {
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(LookupHandleAny(&gSound.soundTable, handle));
    // Always passes fromWorker 1, so this path never queues another load.
    return sound ? LoadSound(sound, *settings, path, bufferCount, shareHandle, 1) : -1;
}

SoundLoadSettings GetDefaultLoadSettings() { return gSound.loadSettings; }

} // namespace quill

using namespace quill;

int SetSoundDecodeLimit(int bytes) {
    // Zero and negative limits are refused and the old limit stays.
    if (bytes <= 0) return -1;
    gSoundDecodeLimit = bytes;
    return 0;
}

int OpenSoundMem(const char *path, int bufferCount, int shareHandle) {
    // A copy, so the load can change the settings (StreamFromImage sets the data type) without
    // touching the defaults.
    SoundLoadSettings settings = gSound.loadSettings;
    return LoadSoundMemBase(&settings, path, bufferCount, shareHandle, AsyncLoadSetting(), 0);
}

int StartSoundMem(int handle, int playType, int fromStart) {
    if (!gSound.directSound) return NoSoundDevice();
    HoldWhileDeactivated();
    SoundRecord *sound = LookupSound(handle);
    if (!sound) return -1;
    if (sound->kind == 1) return StartStreamSound(sound, playType, fromStart);

    // The latest voice's cursor (where a halted one-buffer sound continues),
    // then the next buffer, which becomes the latest voice.
    DWORD playCursor = 0, writeCursor = 0;
    // The cursor is read from the previous latest voice before advancing. Example: with 3 buffers
    // and lastBuffer 2, the next voice is 0. With one buffer it is the same buffer, so fromStart 0
    // continues where it halted.
    if (sound->buffers[sound->lastBuffer].created)
        GetSoundBufPosition(&sound->buffers[sound->lastBuffer], &playCursor, &writeCursor);
    sound->lastBuffer = sound->bufferCount > 0 ? (sound->lastBuffer + 1) % sound->bufferCount : 0;
    SoundBuf *buf = &sound->buffers[sound->lastBuffer];

    DWORD status = 0;
    if (buf->created && GetSoundBufStatus(buf, &status) == 0) {
        if (status & DSBSTATUS_PLAYING) {
            // With fromStart 0, a voice that is already playing is left alone and the call
            // succeeds.
            if (fromStart == 0) return 0;
            StopSoundBuf(buf);
        }
        // Only fromStart 1 rewinds to 0; other values take the previous voice's cursor. Volume,
        // pan and frequency are set again because each duplicate keeps its own.
        SetSoundBufPosition(buf, fromStart == 1 ? 0 : playCursor);
        SetSoundBufVolume(buf, sound->volume);
        SetSoundBufPan(buf, sound->pan);
        SetSoundBufFrequency(buf, sound->frequency);
    }
    if (PlaySoundBuf(buf, playType == QUILL_PLAY_LOOP) != 0) return -1;

    // Normal play blocks, pumping messages every millisecond, until the sound stops,
    // IsSoundMemPlaying fails, or PumpMessages returns nonzero.
    if (playType == QUILL_PLAY_NORMAL) {
        for (;;) {
            if (PumpMessages() != 0) break;
            if (IsSoundMemPlaying(handle) != 1) break;
            Sleep(1);
        }
    }
    return 0;
}

int HaltSoundMem(int handle) {
    SoundRecord *sound = LookupSound(handle);
    if (!sound) return -1;
    if (sound->kind == 1) return StopStream(sound);
    return HaltSound(sound);
}

int SetSoundMemPan(int pan, int handle) {
    SoundRecord *sound = LookupSound(handle);
    if (!sound) return -1;
    // Clamped to DirectSound's DSBPAN range of -10000..10000 and stored so that voices started
    // later get the same pan.
    if (pan < -10000) pan = -10000;
    if (pan > 10000) pan = 10000;
    for (int i = 0; i < sound->bufferCount; i++) SetSoundBufPan(&sound->buffers[i], pan);
    sound->pan = pan;
    return 0;
}

int IsSoundMemPlaying(int handle) {
    SoundRecord *sound = LookupSound(handle);
    if (!sound) return -1;
    if (sound->kind == 1) return IsStreamPlaying(sound);
    return IsPlaying(sound) ? 1 : 0;
}

int GetSoundMemPlayTime(int handle) {
    SoundRecord *sound = LookupSound(handle);
    if (!sound) return -1;
    if (sound->kind == 1) return GetStreamPlayTime(sound);
    // Time of the latest voice only. Example: cursor 88200 bytes with align 4 gives 22050 frames,
    // which at 44100 Hz is 500 ms.
    SoundBuf *buf = &sound->buffers[sound->lastBuffer];
    DWORD playCursor = 0, writeCursor = 0;
    if (buf->created) GetSoundBufPosition(buf, &playCursor, &writeCursor);
    // A format with no block align or rate reports 0 rather than dividing by zero.
    if (!sound->format.nBlockAlign || !sound->format.nSamplesPerSec) return 0;
    int64_t samples = playCursor / sound->format.nBlockAlign;
    return (int)(samples * 1000 / sound->format.nSamplesPerSec);
}

namespace quill {

int SeekSoundMemTime(int handle, int milliseconds) {
    SoundRecord *sound = LookupSound(handle);
    if (!sound || sound->kind != 1) return -1;
    // Only stream sounds can seek. Milliseconds become samples in 64 bits: 1500 ms at 44100 Hz
    // gives 66150.
    return SeekStreamSound(sound, (int)((int64_t)milliseconds * sound->format.nSamplesPerSec / 1000));
}

} // namespace quill

int FreeSoundMem(int handle) {
    // A sound still loading can be deleted too: its load is cancelled or waited for.
    if (!gSound.directSound || !LookupHandleAny(&gSound.soundTable, handle)) return -1;
    return DeleteHandle(&gSound.soundTable, handle);
}

namespace quill {

namespace {

// Visits every buffer slot that exists of every live sound, holding the
// sound table's lock.
template <typename Visit> int ForEachSoundBuffer(Visit visit) {
    if (!gSound.directSound) return NoSoundDevice();
    // The whole walk holds the table lock, from the node after the head up to the tail sentinel or
    // null.
    EnterCriticalSection(&gSound.soundTable.lock);
    for (HandleListNode *node = gSound.soundTable.listHead.next; node && node != &gSound.soundTable.listTail;
         node = node->next) {
        SoundRecord *sound = static_cast<SoundRecord *>(node->data);
        for (int i = 0; i < kMaxSoundBuffers; i++)
            if (sound->buffers[i].created) visit(sound, i, &sound->buffers[i]);
    }
    LeaveCriticalSection(&gSound.soundTable.lock);
    return 0;
}

} // namespace

int PauseAllSounds() {
    return ForEachSoundBuffer([](SoundRecord *sound, int i, SoundBuf *buf) {
        // An already paused slot is skipped so that pausing twice cannot overwrite resumeFlags
        // with "not playing" after the first pause stopped it.
        if (sound->pausedFlags[i]) return;
        DWORD status = 0;
        // A slot whose status cannot be read stays unpaused and keeps playing.
        if (GetSoundBufStatus(buf, &status) == -1) {
            sound->pausedFlags[i] = 0;
            return;
        }
        sound->pausedFlags[i] = 1;
        sound->resumeFlags[i] = (status & DSBSTATUS_PLAYING) ? 1 : 0;
        if (sound->resumeFlags[i]) StopSoundBuf(buf);
    });
}

int ResumeAllSounds() {
    return ForEachSoundBuffer([](SoundRecord *sound, int i, SoundBuf *buf) {
        // Restarts only slots that were playing when paused, with the slot's own looping flag,
        // then clears the pause mark on every slot.
        if (sound->pausedFlags[i] && sound->resumeFlags[i]) PlaySoundBuf(buf, buf->looping);
        sound->pausedFlags[i] = 0;
    });
}

// Gives the window code the pause, resume and stream refill calls through one hooks record.
void RegisterSoundWindowHooks() {
    WindowHooks hooks = {};
    hooks.pauseSounds = PauseAllSounds;
    hooks.resumeSounds = ResumeAllSounds;
    hooks.refillStreams = RefillPass;
    AddWindowHooks(hooks);
}

} // namespace quill

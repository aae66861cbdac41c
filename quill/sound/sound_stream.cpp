// Stream sounds: a sound too long to decode whole (or one asked to stream)
// plays from a one-second DirectSound buffer used as a ring. Up to three
// segments play one after another; the refill pass keeps about three
// quarters of a second written ahead of the play cursor by pulling PCM from
// the segments' decoders. Several streams of one format may play through one
// ring, the one started last holding it.
//
// Every read or write of stream state happens under the sound table's lock,
// which the refill thread takes for its pass.
#include "sound/sound_stream.h"

#include <string.h>

#include "file/file_layer.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "quill.h"
#include "sound/sound.h"

namespace quill {

namespace {

// A writePos of this value means the ring has not been filled yet.
const int kRingNotFilled = -800;

struct TableLock {
    TableLock() { EnterCriticalSection(&gSound.soundTable.lock); }
    ~TableLock() { LeaveCriticalSection(&gSound.soundTable.lock); }
};

SoundRecord *StreamRecord(int handle) {
    return reinterpret_cast<SoundRecord *>(LookupHandleAny(&gSound.soundTable, handle));
}

int AlignDown(int bytes, int align) { return align > 0 ? bytes / align * align : bytes; }
int AlignUp(int bytes, int align) { return align > 0 ? (bytes + align - 1) / align * align : bytes; }

// Bytes of 0.75 s, rounded up to whole frames: how far ahead the ring is kept.
int LeadBytes(const WAVEFORMATEX &format) {
    return AlignUp((int)((int64_t)format.nAvgBytesPerSec * 192 / 256), format.nBlockAlign);
}

// 1/8 s of silence in whole frames.
int EighthBytes(const WAVEFORMATEX &format) {
    return AlignDown((int)(format.nAvgBytesPerSec / 8), format.nBlockAlign);
}

int SilenceByte(const WAVEFORMATEX &format) { return format.wBitsPerSample == 8 ? 128 : 0; }

// Forward distance from ring offset `from` to `to`.
int Forward(int from, int to, int ringSize) {
    int d = to - from;
    return d < 0 ? d + ringSize : d;
}

// The stream whose ring a sound plays through (itself, or the owner).
SoundRecord *RingOwner(SoundRecord *sound) {
    if (sound->stream.sharedFrom == -1) return sound;
    return StreamRecord(sound->stream.sharedFrom);
}

SoundBuf *Ring(SoundRecord *sound) {
    SoundRecord *owner = RingOwner(sound);
    return owner ? &owner->buffers[0] : nullptr;
}

// Whether the sound may touch the ring now (no other sound holds it).
bool CanUseRing(SoundRecord *sound) {
    SoundRecord *owner = RingOwner(sound);
    if (!owner || !owner->buffers[0].created) return false;
    int user = owner->stream.ringUser;
    return user == -1 || user == sound->header.handle;
}

// The same, and the sound becomes the ring's holder when it may.
bool TakeRingIfFree(SoundRecord *sound) {
    if (!CanUseRing(sound)) return false;
    RingOwner(sound)->stream.ringUser = sound->header.handle;
    return true;
}

bool RingPlaying(SoundBuf *ring) {
    DWORD status = 0;
    return ring && GetSoundBufStatus(ring, &status) == 0 && (status & DSBSTATUS_PLAYING);
}

int RingCursor(SoundBuf *ring) {
    DWORD play = 0, write = 0;
    GetSoundBufPosition(ring, &play, &write);
    return (int)play;
}

// Clears the positions so that the next start prepares from the beginning.
void Rewind(SoundStreamState &st) {
    st.pastLast = 0;
    st.readPos = 0;
    st.playedBytes = 0;
    st.wrapPending = 0;
    st.segmentPlays = 0;
    st.currentSegment = 0;
    st.prepared = 0;
}

// Advances playedBytes from the ring's play cursor.
void UpdatePlayedBytes(SoundRecord *sound, int cursor) {
    SoundStreamState &st = sound->stream;
    if (sound->kind != 1 || !st.prepared || !CanUseRing(sound) || cursor == st.lastCursor) return;
    int moved = Forward(st.lastCursor, cursor, st.ringSize);
    int toWrap = Forward(st.lastCursor, st.wrapWritePos, st.ringSize);
    if (st.wrapPending && toWrap > 0 && toWrap <= moved) {
        // The cursor has crossed the point where the data started again.
        st.playedBytes = st.loopStartBytes + Forward(st.wrapWritePos, cursor, st.ringSize);
        st.wrapPending = 0;
    } else {
        st.playedBytes += moved;
    }
    st.lastCursor = cursor;
}

void SeekSegment(StreamSegment &segment, int sample) { SeekDecoder(&segment.decoder, sample); }

// The current segment's decoder has run out. `writeAt` is the ring offset
// being written. false when nothing changed (the refill then stops for now).
bool AdvanceSegment(SoundRecord *sound, int writeAt, int cursor, int *fillBytes) {
    SoundStreamState &st = sound->stream;
    StreamSegment *segment = &st.segments[st.currentSegment];
    const int align = sound->format.nBlockAlign;
    st.segmentPlays += 1;
    if (segment->loopCount == -1) {
        if (st.wrapPending) return false;
        st.readPos = st.loopStartBytes = segment->loopStartSample * align;
        st.wrapPending = 1;
        st.wrapWritePos = writeAt;
        SeekSegment(*segment, segment->loopStartSample);
        return true;
    }
    if (st.segmentPlays <= segment->loopCount) {
        st.readPos = 0;
        SeekSegment(*segment, 0);
        return true;
    }
    const bool last = st.currentSegment == st.segmentCount - 1;
    if (last && st.playType == QUILL_PLAY_LOOP && st.wrapPending) return false;
    st.segmentPlays = 0;
    st.currentSegment += 1;
    if (st.currentSegment >= st.segmentCount) {
        st.pastLast = 1;
        if (st.playType != QUILL_PLAY_LOOP) {
            // The data has ended: silence follows it in this write.
            st.currentSegment = st.segmentCount - 1;
            st.endReached = 1;
            st.endWritePos = writeAt;
            st.endCursor = cursor;
            int silence = EighthBytes(sound->format);
            if (*fillBytes > silence) *fillBytes = silence;
            return true;
        }
        st.currentSegment = 0;
        st.loopStartBytes = 0;
        st.wrapPending = 1;
        st.wrapWritePos = writeAt;
    }
    st.readPos = 0;
    SeekSegment(st.segments[st.currentSegment], 0);
    return true;
}

// Copies decoded PCM (or, once the data has ended, silence) into the two
// locked regions. The bytes written.
int FillRing(SoundRecord *sound, unsigned char *first, int firstLength, unsigned char *second, int secondLength,
             int startPos, int cursor) {
    SoundStreamState &st = sound->stream;
    const int align = sound->format.nBlockAlign;
    const int total = firstLength + secondLength;
    int written = 0;
    int idleAdvances = 0; // advances in a row that brought no data
    while (written < total && !st.endReached) {
        StreamSegment &segment = st.segments[st.currentSegment];
        int want = total - written;
        if (segment.endSample != -1) {
            int left = segment.endSample * align - st.readPos;
            if (left < want) want = left > 0 ? left : 0;
        }
        int got = 0;
        if (want > 0) {
            unsigned char *dest = written < firstLength ? first + written : second + (written - firstLength);
            int regionLeft = written < firstLength ? firstLength - written : total - written;
            got = DecodeBlock(&segment.decoder, dest, want < regionLeft ? want : regionLeft);
        }
        if (got > 0) {
            written += got;
            st.readPos += got;
            idleAdvances = 0;
            continue;
        }
        // A segment that yields nothing however often it restarts would hold
        // the lock for ever: leave the rest for the next pass.
        if (++idleAdvances > 2 * kMaxStreamSegments + 2) break;
        int writeAt = (startPos + written) % st.ringSize;
        int fill = total - written;
        if (!AdvanceSegment(sound, writeAt, cursor, &fill)) break;
        if (st.endReached) {
            int silence = SilenceByte(sound->format);
            for (int i = 0; i < fill; i++) {
                int at = written + i;
                if (at < firstLength)
                    first[at] = (unsigned char)silence;
                else
                    second[at - firstLength] = (unsigned char)silence;
            }
            written += fill;
        }
    }
    return written;
}

// Writes `bytes` at writePos through `fill` and moves the write position on.
template <typename Fill> int WriteRing(SoundRecord *sound, SoundBuf *ring, int bytes, Fill fill) {
    SoundStreamState &st = sound->stream;
    const bool firstFill = st.writePos == kRingNotFilled;
    const int at = firstFill ? 0 : st.writePos;
    int written = 0;
    if (bytes > 0) {
        void *first = nullptr, *second = nullptr;
        DWORD firstLength = 0, secondLength = 0;
        if (LockSoundBuf(ring, (DWORD)at, (DWORD)bytes, &first, &firstLength, &second, &secondLength) == -1)
            return -1;
        written = fill(static_cast<unsigned char *>(first), (int)firstLength, static_cast<unsigned char *>(second),
                       second ? (int)secondLength : 0, at);
        UnlockSoundBuf(ring, first, firstLength, second, secondLength);
    }
    if (firstFill) {
        st.writePos = written;
        st.guardPos = 0;
        return 0;
    }
    st.writePos += written;
    if (st.writePos >= st.ringSize) st.writePos -= st.ringSize;
    st.guardPos = st.writePos - LeadBytes(sound->format);
    if (st.guardPos < 0) st.guardPos += st.ringSize;
    return 0;
}

// Whether the play cursor lies between writePos and guardPos (going forward):
// more than the lead is buffered ahead of it.
bool CursorInGuard(const SoundStreamState &st, int cursor) {
    return Forward(st.writePos, cursor, st.ringSize) < Forward(st.writePos, st.guardPos, st.ringSize);
}

int RefillLocked(SoundRecord *sound) {
    SoundStreamState &st = sound->stream;
    if (sound->kind != 1 || !st.prepared || !TakeRingIfFree(sound)) return 0;
    SoundBuf *ring = Ring(sound);
    const WAVEFORMATEX &format = sound->format;
    const int cursor = RingCursor(ring);
    UpdatePlayedBytes(sound, cursor);

    if (st.endReached) {
        // Measured forward from where the cursor stood when the data ended, so
        // that an end near the ring's last byte is seen as soon as the cursor
        // has wrapped past it.
        bool passed = Forward(st.endCursor, cursor, st.ringSize) >= Forward(st.endCursor, st.endWritePos, st.ringSize) &&
                      cursor != st.endCursor;
        if (passed) {
            // The cursor has played the end of the data: the stream is over.
            StopSoundBuf(ring);
            st.endReached = 0;
            Rewind(st);
            return 0;
        }
        if (CursorInGuard(st, cursor)) return -1;
        const int silence = SilenceByte(format);
        return WriteRing(sound, ring, EighthBytes(format),
                         [&](unsigned char *first, int firstLength, unsigned char *second, int secondLength, int) {
                             memset(first, silence, (size_t)firstLength);
                             if (second) memset(second, silence, (size_t)secondLength);
                             return firstLength + secondLength;
                         });
    }

    int amount;
    if (!RingPlaying(ring)) {
        if (st.writePos != kRingNotFilled) return 0;
        amount = AlignDown((int)((int64_t)format.nAvgBytesPerSec * 192 / 256), format.nBlockAlign);
    } else {
        if (CursorInGuard(st, cursor)) return -1;
        int buffered = Forward(cursor, st.writePos, st.ringSize);
        unsigned ahead = (unsigned)((int64_t)buffered * 512 / format.nAvgBytesPerSec);
        amount = ahead < 192 ? AlignDown((int)((int64_t)(192 - ahead) * format.nAvgBytesPerSec / 512),
                                         format.nBlockAlign)
                             : EighthBytes(format);
    }
    return WriteRing(sound, ring, amount,
                     [&](unsigned char *first, int firstLength, unsigned char *second, int secondLength, int at) {
                         return FillRing(sound, first, firstLength, second, secondLength, at, cursor);
                     });
}

void PrepareLocked(SoundRecord *sound, bool fromWorker) {
    SoundStreamState &st = sound->stream;
    if (sound->kind != 1 || st.prepared || !TakeRingIfFree(sound)) return;
    SoundBuf *ring = Ring(sound);
    if (!fromWorker && RingPlaying(ring)) return;
    SetSoundBufPosition(ring, 0);
    StreamSegment &segment = st.segments[st.currentSegment];
    SeekSegment(segment, st.readPos / sound->format.nBlockAlign);
    st.writePos = kRingNotFilled;
    st.guardPos = -1;
    st.lastCursor = 0;
    st.endReached = 0;
    st.prepared = 1;
    RefillLocked(sound);
}

int StopLocked(SoundRecord *sound) {
    SoundBuf *ring = Ring(sound);
    if (ring && ring->created) UpdatePlayedBytes(sound, RingCursor(ring));
    if (!CanUseRing(sound)) return 0;
    SoundRecord *owner = RingOwner(sound);
    if (owner != sound) owner->stream.ringUser = -1;
    DWORD status = 0;
    if (GetSoundBufStatus(ring, &status) == -1) return -1;
    if (status & DSBSTATUS_PLAYING) {
        StopSoundBuf(ring);
        owner->pausedFlags[0] = 0;
        owner->resumeFlags[0] = 0;
    }
    return 0;
}

// Reads a whole stream into tracked memory. -1 (logged) on failure.
int ReadWholeStream(const StreamRef *stream, void **image, int *size) {
    StreamHandle h = stream->handle;
    stream->ops.seek(h, 0, SEEK_END);
    int length = stream->ops.tell(h);
    stream->ops.seek(h, 0, SEEK_SET);
    if (length < 0) return LogPrintf("音声データの読み込みに失敗しました");
    void *data = TrackedAlloc(length > 0 ? length : 1, __FILE__, __LINE__);
    if (!data) {
        LogPrintf("ストリームの読み込みに必要なメモリの確保に失敗しました");
        return LogPrintf("音声データの読み込みに失敗しました");
    }
    int got = length > 0 ? stream->ops.read(data, 1, (size_t)length, h) : 0;
    if (got != length) {
        TrackedFree(data);
        return LogPrintf("音声データの読み込みに失敗しました");
    }
    *image = data;
    *size = length;
    return 0;
}

void CloseImageStream(StreamSegment &segment) {
    if (segment.imageStream.handle) segment.imageStream.ops.close(segment.imageStream.handle);
    segment.imageStream.handle = 0;
}

void FreeSegmentImage(StreamSegment &segment) {
    CloseImageStream(segment);
    TrackedFree(segment.image);
    segment.image = nullptr;
    segment.imageSize = 0;
}

// Opens the segment's decoder over its image. -1 when no decoder matches.
int OpenImageDecoder(StreamSegment &segment, const SoundLoadSettings *settings) {
    segment.imageStream.ops = MemoryStreamOps;
    segment.imageStream.handle = OpenMemoryStream(segment.image, segment.imageSize);
    if (!segment.imageStream.handle) return -1;
    return OpenDecoder(&segment.decoder, &segment.imageStream, settings->skipFormats, settings->oggSampleBytes,
                       settings->movieSound);
}

// Kind 0: decodes the file image now and keeps the PCM as a WAVE file image.
int MakeDecodedImage(StreamSegment &segment, const SoundLoadSettings *settings) {
    SoundDecoder decoder{};
    StreamRef fileStream;
    fileStream.ops = MemoryStreamOps;
    fileStream.handle = OpenMemoryStream(segment.image, segment.imageSize);
    WAVEFORMATEX format{};
    void *pcm = nullptr;
    int pcmSize = 0;
    int decoded = -1;
    if (fileStream.handle) {
        if (OpenDecoder(&decoder, &fileStream, settings->skipFormats, settings->oggSampleBytes,
                        settings->movieSound) == 0) {
            decoded = DecodeAll(&decoder, &format, &pcm, &pcmSize);
            CloseDecoder(&decoder);
        }
        fileStream.ops.close(fileStream.handle);
    }
    FreeSegmentImage(segment);
    if (decoded == -1) return LogPrintf("音声データの変換に失敗しました");

    const int headerSize = 4 + 4 + 4 + 4 + 4 + 18 + 4 + 4;
    if (pcmSize > INT_MAX - headerSize) {
        TrackedFree(pcm);
        return LogWrite("仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    }
    const int total = headerSize + pcmSize;
    unsigned char *wave = static_cast<unsigned char *>(TrackedAlloc(total, __FILE__, __LINE__));
    if (!wave) {
        TrackedFree(pcm);
        return LogWrite("仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    }
    auto put32 = [](unsigned char *at, uint32_t v) {
        for (int i = 0; i < 4; i++) at[i] = (unsigned char)(v >> (8 * i));
    };
    memcpy(wave, "RIFF", 4);
    put32(wave + 4, (uint32_t)(total - 8));
    memcpy(wave + 8, "WAVEfmt ", 8);
    put32(wave + 16, 18);
    format.cbSize = 0;
    memcpy(wave + 20, &format, 18);
    memcpy(wave + 38, "data", 4);
    put32(wave + 42, (uint32_t)pcmSize);
    memcpy(wave + 46, pcm, (size_t)pcmSize);
    TrackedFree(pcm);
    segment.image = wave;
    segment.imageSize = total;
    if (OpenImageDecoder(segment, settings) == -1) {
        FreeSegmentImage(segment);
        return LogPrintf("音声データのオープンに失敗しました");
    }
    return 0;
}

// Gives a stream sound its ring: another stream's of the same format when
// `shareHandle` names one with a ring of its own, else a new one.
int SettleRing(SoundRecord *sound, int shareHandle) {
    SoundStreamState &st = sound->stream;
    const WAVEFORMATEX &format = sound->format;
    st.ringSize = AlignUp((int)(format.nAvgBytesPerSec & 0xFFFFFF), format.nBlockAlign);
    SoundRecord *owner = shareHandle == sound->header.handle
                             ? nullptr
                             : reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, shareHandle));
    if (owner && owner->kind == 1 && owner->stream.sharedFrom == -1 && owner->buffers[0].created &&
        memcmp(&owner->format, &format, 18) == 0) {
        st.sharedFrom = shareHandle;
        st.ringSize = owner->stream.ringSize;
        owner->stream.sharerCount += 1;
        sound->frequency = 0; // the ring's own rate
    } else {
        WAVEFORMATEX wave = format;
        DSBUFFERDESC description{};
        description.dwSize = sizeof description;
        description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                              DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
        description.dwBufferBytes = (DWORD)st.ringSize;
        description.lpwfxFormat = &wave;
        // A format the device refuses fails the load rather than the program.
        if (CreateSoundBuf(&sound->buffers[0], &description) == -1)
            return LogWrite("ストリーム風サウンドバッファの作成に失敗しました\n");
        st.sharedFrom = -1;
        sound->frequency = (int)format.nSamplesPerSec;
    }
    sound->kind = 1;
    sound->bufferCount = 1;
    AddToHandleList(gSound.streamListTail.prev, &st.listNode, sound->header.handle, sound);
    st.sharerCount = 0;
    st.ringUser = -1;
    st.deletePending = 0;
    return 0;
}

void CloseSegment(SoundRecord *sound, int index) {
    StreamSegment &segment = sound->stream.segments[index];
    // A kind-3 decoder reads the stream it was given, which the sound owns
    // when it opened it.
    StreamRef given = segment.decoder.stream;
    if (segment.decoder.open) CloseDecoder(&segment.decoder);
    FreeSegmentImage(segment);
    if (sound->stream.ownsStream[index] && segment.sourceKind == 3 && given.handle) given.ops.close(given.handle);
}

} // namespace

int AddSreamSound(const SoundLoadSettings *settings, const StreamRef *stream, int loopCount, int handle,
                  int sourceKind, int *mayClose, int shareHandle, int fromWorker) {
    if (!gSound.directSound) return -1;
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(
        fromWorker ? LookupHandleAny(&gSound.soundTable, handle) : LookupHandle(&gSound.soundTable, handle));
    if (!sound) return -1;
    SoundStreamState &st = sound->stream;
    {
        TableLock lock;
        if (st.segmentCount > 0 || sound->bufferCount > 0 || sound->pcmRefCount) {
            if (sound->kind != 1)
                return LogWrite("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            if (CanUseRing(sound) && RingPlaying(Ring(sound)))
                return LogWrite("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            if (st.segmentCount >= kMaxStreamSegments)
                return LogWrite("ストリーム風サウンドの制御データ領域がいっぱいです\n");
        }
    }
    // The file is read and its decoder opened without the lock, so that the
    // refill pass goes on for the streams that play meanwhile; the slot is
    // past segmentCount, where no refill looks.
    StreamSegment &segment = st.segments[st.segmentCount];
    memset(&segment, 0, sizeof segment);
    segment.sourceKind = sourceKind;
    segment.endSample = -1;
    stream->ops.seek(stream->handle, 0, SEEK_SET);

    switch (sourceKind) {
    case 0:
        if (ReadWholeStream(stream, &segment.image, &segment.imageSize) == -1) return -1;
        if (MakeDecodedImage(segment, settings) == -1) return -1;
        *mayClose = 1;
        break;
    case 2:
        if (ReadWholeStream(stream, &segment.image, &segment.imageSize) == -1) return -1;
        if (OpenImageDecoder(segment, settings) == -1) {
            FreeSegmentImage(segment);
            return LogPrintf("音声データのオープンに失敗しました");
        }
        *mayClose = 1;
        break;
    case 3:
        if (OpenDecoder(&segment.decoder, stream, settings->skipFormats, settings->oggSampleBytes,
                        settings->movieSound) == -1)
            return LogPrintf("音声データのオープンに失敗しました");
        *mayClose = 0;
        break;
    default: return LogPrintf("音声データのオープンに失敗しました");
    }

    TableLock lock;
    WAVEFORMATEX format;
    GetDecoderFormat(&segment.decoder, &format);
    format.cbSize = 0;
    // A ring of no bytes, or positions that do not fit a ring, cannot play.
    bool playable = format.nBlockAlign > 0 && format.nAvgBytesPerSec >= format.nBlockAlign &&
                    format.nAvgBytesPerSec <= 0xFFFFFF;
    if (st.segmentCount > 0 ? memcmp(&format, &sound->format, 18) != 0 : !playable) {
        CloseDecoder(&segment.decoder);
        FreeSegmentImage(segment);
        return LogPrintf("フォーマットの違う音声データは同時に使うことは出来ません");
    }
    if (st.segmentCount == 0) {
        sound->format = format;
        if (SettleRing(sound, shareHandle) == -1) {
            CloseDecoder(&segment.decoder);
            FreeSegmentImage(segment);
            return -1;
        }
    }
    segment.loopCount = (int8_t)(loopCount < -1 ? -1 : loopCount > 127 ? 127 : loopCount);
    st.ownsStream[st.segmentCount] = 0;
    st.segmentCount += 1;
    int64_t samples = 0;
    for (int i = 0; i < st.segmentCount; i++)
        samples += GetDecodedSize(&st.segments[i].decoder) / sound->format.nBlockAlign;
    st.totalSamples = samples > INT_MAX ? INT_MAX : (int)samples;
    return 0;
}

int OpenStreamFile(const SoundLoadSettings *settings, const char *path, int loopCount, int handle, int sourceKind,
                   int shareHandle, int fromWorker) {
    StreamHandle file = StreamOpen(path, 0, 1, 0);
    if (!file) return LogPrintf("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
    StreamRef stream;
    stream.ops = FileStreamOps;
    stream.handle = file;
    int mayClose = 0;
    if (AddSreamSound(settings, &stream, loopCount, handle, sourceKind, &mayClose, shareHandle, fromWorker) == -1) {
        StreamClose(file);
        return LogPrintf("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
    }
    if (mayClose) StreamClose(file);
    SoundRecord *sound = StreamRecord(handle);
    sound->stream.ownsStream[sound->stream.segmentCount - 1] = mayClose ? 0 : 1;
    return 0;
}

int OpenStreamImage(const SoundLoadSettings *settings, const void *image, int size, int loopCount, int handle,
                    int sourceKind, int shareHandle, int fromWorker) {
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(image, size);
    if (!stream.handle) return LogPrintf("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    int mayClose = 0;
    // The caller's image is not kept: read-while-playing copies it first.
    if (AddSreamSound(settings, &stream, loopCount, handle, sourceKind == 3 ? 2 : sourceKind, &mayClose,
                      shareHandle, fromWorker) == -1) {
        stream.ops.close(stream.handle);
        return LogPrintf("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    }
    if (mayClose) stream.ops.close(stream.handle);
    SoundRecord *sound = StreamRecord(handle);
    sound->stream.ownsStream[sound->stream.segmentCount - 1] = mayClose ? 0 : 1;
    return 0;
}

void PrepareStreamPlay(int handle, int fromWorker) {
    SoundRecord *sound = StreamRecord(handle);
    if (!sound) return;
    TableLock lock;
    PrepareLocked(sound, fromWorker != 0);
}

int RefillStream(int handle, int fromWorker) {
    (void)fromWorker;
    SoundRecord *sound = StreamRecord(handle);
    if (!sound) return 0;
    TableLock lock;
    return RefillLocked(sound);
}

void RefillAllStreams() {
    for (HandleListNode *node = gSound.streamListHead.next; node && node != &gSound.streamListTail;
         node = node->next) {
        SoundRecord *sound = static_cast<SoundRecord *>(node->data);
        if (sound->header.asyncCount == 0 && sound->stream.prepared) RefillLocked(sound);
    }
}

int StartStreamSound(SoundRecord *sound, int playType, int fromStart) {
    SoundStreamState &st = sound->stream;
    const int handle = sound->header.handle;
    const int type = playType == QUILL_PLAY_NORMAL ? 0 : playType == QUILL_PLAY_LOOP ? 3 : 1;
    {
        TableLock lock;
        SoundRecord *owner = RingOwner(sound);
        if (!owner || !owner->buffers[0].created) return -1;
        SoundBuf *ring = &owner->buffers[0];
        const int user = owner->stream.ringUser;
        if (user != -1 && user != handle) {
            // Another stream plays through this ring: it stops, and what the
            // ring holds is its data, so this one fills it again.
            SoundRecord *holder = StreamRecord(user);
            if (holder) StopLocked(holder);
            owner->stream.ringUser = handle;
            st.prepared = 0;
        }
        owner->stream.ringUser = handle;
        if (fromStart == 0 && RingPlaying(ring)) return -1;
        StopLocked(sound);
        if (((type ^ st.playType) & 2) && st.pastLast) Rewind(st);
        if (fromStart == 1) {
            st.pastLast = 0;
            if (st.playedBytes != 0) Rewind(st);
        }
        st.playType = type;
        PrepareLocked(sound, false);
        SetSoundBufVolume(ring, sound->volume);
        SetSoundBufPan(ring, sound->pan);
        SetSoundBufFrequency(ring, sound->frequency);
        if (PlaySoundBuf(ring, 1) != 0) return -1;
    }
    if (type == 0) {
        for (;;) {
            if (PumpMessages() != 0) break;
            SoundRecord *again = StreamRecord(handle);
            if (!again || IsStreamPlaying(again) != 1) break;
            Sleep(1);
        }
    }
    return 0;
}

int StopStream(SoundRecord *sound) {
    TableLock lock;
    return StopLocked(sound);
}

int SeekStreamSound(SoundRecord *sound, int sample) {
    TableLock lock;
    SoundStreamState &st = sound->stream;
    if (sound->kind != 1 || !sound->format.nBlockAlign) return -1;
    StopLocked(sound);
    if (sample < 0) sample = 0;
    if (st.totalSamples > 0 && sample > st.totalSamples) sample = st.totalSamples;
    Rewind(st);
    // The next start prepares the ring from here, in the first segment.
    st.readPos = sample * (int)sound->format.nBlockAlign;
    st.playedBytes = st.readPos;
    return 0;
}

int IsStreamPlaying(SoundRecord *sound) {
    TableLock lock;
    if (!CanUseRing(sound)) return 0;
    return RingPlaying(Ring(sound)) ? 1 : 0;
}

int GetStreamPlayTime(SoundRecord *sound) {
    TableLock lock;
    SoundBuf *ring = Ring(sound);
    if (ring && ring->created) UpdatePlayedBytes(sound, RingCursor(ring));
    const WAVEFORMATEX &format = sound->format;
    if (!format.nBlockAlign || !format.nSamplesPerSec) return 0;
    int64_t ms = (int64_t)(sound->stream.playedBytes / format.nBlockAlign) * 1000 / format.nSamplesPerSec;
    int64_t longest = (int64_t)sound->stream.totalSamples * 1000 / format.nSamplesPerSec;
    return (int)(ms < longest ? ms : longest);
}

int32_t DeleteStreamSound(SoundRecord *sound) {
    TableLock lock;
    SoundStreamState &st = sound->stream;
    if (sound->kind == 1) StopLocked(sound);
    if (sound->kind == 1 && st.sharedFrom != -1) {
        SoundRecord *owner = StreamRecord(st.sharedFrom);
        st.sharedFrom = -1;
        if (owner) {
            owner->stream.sharerCount -= 1;
            if (owner->stream.ringUser == sound->header.handle) owner->stream.ringUser = -1;
            // The owner waited for its last sharer only.
            if (owner->stream.deletePending && owner->stream.sharerCount == 0)
                DeleteHandle(&gSound.soundTable, owner->header.handle);
        }
    }
    if (st.sharerCount != 0) {
        st.deletePending = 1;
        return 1;
    }
    if (sound->kind == 1) RemoveFromHandleList(&st.listNode);
    for (int i = 0; i < st.segmentCount; i++) CloseSegment(sound, i);
    st.segmentCount = 0;
    return 0;
}

} // namespace quill

using namespace quill;

namespace {

SoundRecord *LiveSound(int handle) {
    if (!gSound.directSound) return nullptr;
    return reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, handle));
}

} // namespace

int SetCreateSoundDataType(int dataType) {
    if (!gSound.directSound) return -1;
    if (dataType != 0 && dataType != QUILL_STREAM_MEMORY && dataType != QUILL_STREAM_FILE)
        return LogPrintf("サウンドデータのタイプの値が正しくありません：%d", dataType);
    gSound.loadSettings.dataType = dataType;
    return 0;
}

int CreateStreamSoundMem(void) {
    if (!gSound.directSound) return -1;
    return CreateHandle(&gSound.soundTable, -1);
}

int AddStreamSegment(int sound, const char *path, int loopCount, int sourceKind, int shareHandle) {
    if (!LiveSound(sound) || !path) return -1;
    SoundLoadSettings settings = gSound.loadSettings;
    settings.dataType = sourceKind;
    return OpenStreamFile(&settings, path, loopCount, sound, sourceKind, shareHandle, 0);
}

int AddStreamSegmentMem(int sound, const void *image, int size, int loopCount, int sourceKind, int shareHandle) {
    if (!LiveSound(sound) || !image || size < 0) return -1;
    SoundLoadSettings settings = gSound.loadSettings;
    settings.dataType = sourceKind;
    return OpenStreamImage(&settings, image, size, loopCount, sound, sourceKind, shareHandle, 0);
}

int IsStreamPlaying(int sound) {
    SoundRecord *record = LiveSound(sound);
    if (!record || record->kind != 1) return -1;
    return IsStreamPlaying(record);
}

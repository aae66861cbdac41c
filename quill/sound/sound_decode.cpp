// Decoding sound files into PCM: plain PCM WAVE read through, compressed WAVE
// and MP3 converted by the Audio Compression Manager, Ogg Vorbis through
// libvorbisfile, and MP3 through a DirectShow graph (sound_directshow.cpp)
// when ACM cannot do it. The byte-level parsing lives in sound_scan.cpp. ACM
// is reached only through the entry points of sound_acm.cpp, so this file
// also builds for the host and is fuzzed there.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "frame/memory.h"
#include "sound/sound_decoder.h"
#include "sound/sound_scan.h"

namespace quill {

int gSoundDecodeLimit = kDefaultSoundDecodeLimit;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ACMSTREAMHEADER) == 84, "the 32-bit ACM stream header is 84 bytes");
#endif

namespace {

// Formats a WAVE file may state before it is refused: nothing plays with no
// channels or no block, and a rate beyond this is not a sound.
const int kMaxChannels = 8;
const int kMaxSampleRate = 384000;
// Source bytes ACM converts per call, so that one stream refill stays short
// (but never less than one block of the source: it converts whole blocks).
const int kAcmChunk = 2048;
// The first block of a whole decode holds the length the file states, but no
// more than this: a file can state any length. It grows as the data decodes.
const int kFirstDecodeBlock = 8 << 20;

bool Rewind(SoundDecoder *d) { return d->stream.ops.seek(d->stream.handle, 0, 0) == 0; }

bool PlausibleFormat(const WaveFmtFields &f) {
    return f.channels >= 1 && f.channels <= kMaxChannels && f.blockAlign >= 1 && f.samplesPerSec >= 1 &&
           f.samplesPerSec <= kMaxSampleRate;
}

// ---- plain PCM WAVE ----

int OpenPcmWave(SoundDecoder *d) {
    WaveChunks chunks;
    unsigned char fmt[kMaxWaveFmtSize];
    WaveFmtFields f;
    if (WalkWaveChunks(&d->stream, &chunks, fmt) != 0 || ReadWaveFmt(fmt, chunks.fmtSize, &f) != 0) return -1;
    if (f.formatTag != WAVE_FORMAT_PCM || !PlausibleFormat(f)) return -1;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) return -1;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return -1;
    d->fmtPos = chunks.fmtPos;
    d->fmtSize = chunks.fmtSize;
    d->dataPos = chunks.dataPos;
    // Only whole sample frames are played.
    d->dataSize = chunks.dataSize - chunks.dataSize % f.blockAlign;
    memset(&d->outFormat, 0, sizeof d->outFormat);
    d->outFormat.wFormatTag = WAVE_FORMAT_PCM;
    d->outFormat.nChannels = (WORD)f.channels;
    d->outFormat.nSamplesPerSec = (DWORD)f.samplesPerSec;
    // Recomputed rather than trusted: the block size below depends on it.
    d->outFormat.nAvgBytesPerSec = (DWORD)(f.blockAlign * f.samplesPerSec);
    d->outFormat.nBlockAlign = (WORD)f.blockAlign;
    d->outFormat.wBitsPerSample = (WORD)f.bitsPerSample;
    d->outFormat.cbSize = 0;
    d->kind = kDecoderPcm;
    // One second, but never more than the data itself.
    d->blockSize = (int)d->outFormat.nAvgBytesPerSec;
    if (d->blockSize > d->dataSize) d->blockSize = d->dataSize > f.blockAlign ? d->dataSize : f.blockAlign;
    return 0;
}

// ---- ACM (compressed WAVE and MP3) ----

void ReleaseAcm(SoundDecoder *d) {
    SoundDecoderAcm &a = d->acm;
    if (a.mainStream) gAcm.acmStreamClose(a.mainStream, 0);
    if (a.spareStream) gAcm.acmStreamClose(a.spareStream, 0);
    TrackedFree(a.sourceFormat);
    TrackedFree(a.encoded);
    memset(&a, 0, sizeof a);
}

bool OpenAcmStream(SoundDecoder *d, HACMSTREAM *stream) {
    return gAcm.acmStreamOpen(stream, nullptr, d->acm.sourceFormat, &d->outFormat, nullptr, 0, 0,
                              ACM_STREAMOPENF_NONREALTIME) == 0;
}

// Source bytes converted per call (whole blocks of the source).
int AcmStep(const SoundDecoder *d) {
    return d->acm.sourceFormat->nBlockAlign > kAcmChunk ? d->acm.sourceFormat->nBlockAlign : kAcmChunk;
}

// Makes the window hold up to `need` bytes of encoded data from sourcePos on,
// reading from the stream. The bytes it holds from sourcePos on.
int FillAcmWindow(SoundDecoder *d, int need) {
    SoundDecoderAcm &a = d->acm;
    int windowEnd = a.windowStart + a.windowFill;
    if (a.sourcePos < a.windowStart || a.sourcePos > windowEnd) {
        a.windowStart = a.sourcePos;
        a.windowFill = 0;
    } else if (a.sourcePos + need > windowEnd) {
        int kept = windowEnd - a.sourcePos;
        memmove(a.encoded, a.encoded + (a.sourcePos - a.windowStart), (size_t)kept);
        a.windowStart = a.sourcePos;
        a.windowFill = kept;
    } else {
        return need;
    }
    windowEnd = a.windowStart + a.windowFill;
    int want = a.windowCapacity - a.windowFill;
    if (want > a.encodedSize - windowEnd) want = a.encodedSize - windowEnd;
    if (want > 0) {
        if (a.streamAt != windowEnd) {
            a.streamAt = -1;
            if (d->stream.ops.seek(d->stream.handle, d->dataPos + windowEnd, 0) == 0) a.streamAt = windowEnd;
        }
        int got = a.streamAt == windowEnd ? d->stream.ops.read(a.encoded + a.windowFill, 1, (size_t)want, d->stream.handle) : 0;
        if (got < 0) got = 0;
        if (got > want) got = want;
        a.windowFill += got;
        a.streamAt = got == want ? windowEnd + got : -1;
    }
    int held = a.windowStart + a.windowFill - a.sourcePos;
    return held < need ? held : need;
}

// Takes over `source` (a tracked block). The data lies at dataPos, dataSize bytes.
int StartAcm(SoundDecoder *d, WAVEFORMATEX *source, int totalSamples, bool mp3) {
    SoundDecoderAcm &a = d->acm;
    a.sourceFormat = source;
    WAVEFORMATEX pcm;
    memset(&pcm, 0, sizeof pcm);
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (gAcm.acmFormatSuggest(nullptr, source, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0 ||
        pcm.nChannels == 0 || pcm.nBlockAlign == 0 || pcm.nAvgBytesPerSec == 0 ||
        pcm.nAvgBytesPerSec > (DWORD)kMaxSampleRate * 64) {
        ReleaseAcm(d);
        return -1;
    }
    pcm.cbSize = 0;
    d->outFormat = pcm;
    // The data is read as it converts, through a window of two steps, so that
    // a long sound read from its file takes little memory. All of it must be
    // there, though: a file that claims more data than it holds is refused.
    const int end = d->stream.ops.seek(d->stream.handle, 0, SEEK_END) == 0 ? d->stream.ops.tell(d->stream.handle) : -1;
    a.windowCapacity = 2 * AcmStep(d);
    a.encoded = static_cast<unsigned char *>(TrackedAlloc(a.windowCapacity, nullptr, 0));
    if (!a.encoded || end < 0 || end - d->dataPos < d->dataSize ||
        d->stream.ops.seek(d->stream.handle, d->dataPos, 0) != 0) {
        ReleaseAcm(d);
        return -1;
    }
    a.windowStart = 0;
    a.windowFill = 0;
    a.streamAt = 0;
    a.encodedSize = d->dataSize;
    a.sourcePos = 0;
    d->blockSize = mp3 ? (int)((int64_t)pcm.nAvgBytesPerSec * 4 / 3) : (int)pcm.nAvgBytesPerSec;
    if (!OpenAcmStream(d, &a.mainStream) || !OpenAcmStream(d, &a.spareStream)) {
        ReleaseAcm(d);
        return -1;
    }
    a.totalSamples = totalSamples;
    d->kind = kDecoderAcm;
    return 0;
}

int OpenAcmWave(SoundDecoder *d) {
    if (!gAcm.loaded) return -1;
    WaveChunks chunks;
    unsigned char fmt[kMaxWaveFmtSize];
    WaveFmtFields f;
    // The codec reads the extra bytes the format states: they must all be there.
    if (WalkWaveChunks(&d->stream, &chunks, fmt) != 0 || ReadWaveFmt(fmt, chunks.fmtSize, &f) != 0 ||
        !PlausibleFormat(f) || !f.extraFits)
        return -1;
    int size = chunks.fmtSize < 18 ? 18 : chunks.fmtSize;
    WAVEFORMATEX *source = static_cast<WAVEFORMATEX *>(TrackedAllocZeroed(size, nullptr, 0));
    if (!source) return -1;
    memcpy(source, fmt, (size_t)chunks.fmtSize);
    if (chunks.fmtSize < 18) {
        source->cbSize = 0;
        source->wBitsPerSample = (WORD)f.bitsPerSample;
    }
    d->fmtPos = chunks.fmtPos;
    d->fmtSize = chunks.fmtSize;
    d->dataPos = chunks.dataPos;
    d->dataSize = chunks.dataSize;
    return StartAcm(d, source, -1, false);
}

int OpenMp3Acm(SoundDecoder *d) {
    if (!gAcm.loaded) return -1;
    Mp3Frames frames;
    if (ScanMp3Frames(&d->stream, &frames) != 0) return -1;
    const Mp3FrameHeader &h = frames.first;
    // Every frame's samples, as PCM bytes, must fit in one block of memory.
    if (frames.totalSamples * h.channels * 2 > INT_MAX - 64) return -1;
    DWORD maxSize = 0;
    if (gAcm.acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxSize) != 0) maxSize = 30;
    int size = maxSize < 30 ? 30 : maxSize > 4096 ? 4096 : (int)maxSize;
    MPEGLAYER3WAVEFORMAT *source = static_cast<MPEGLAYER3WAVEFORMAT *>(TrackedAllocZeroed(size, nullptr, 0));
    if (!source) return -1;
    source->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    source->wfx.nChannels = (WORD)h.channels;
    source->wfx.nSamplesPerSec = (DWORD)h.sampleRate;
    source->wfx.nAvgBytesPerSec = (DWORD)(h.bitRate * 1000 / 8);
    source->wfx.nBlockAlign = 1;
    source->wfx.wBitsPerSample = 0;
    source->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    source->wID = MPEGLAYER3_ID_MPEG;
    source->fdwFlags = (DWORD)h.padding;
    source->nBlockSize = (WORD)h.frameBytes;
    source->nFramesPerBlock = 1;
    source->nCodecDelay = 700;
    d->fmtPos = 0;
    d->fmtSize = 0;
    d->dataPos = frames.dataPos;
    d->dataSize = frames.dataEnd - frames.dataPos;
    if (d->dataSize <= 0) {
        TrackedFree(source);
        return -1;
    }
    return StartAcm(d, &source->wfx, (int)frames.totalSamples, true);
}

// Converts the next source bytes into `block`. Bytes produced; 0 at the end.
int ProduceAcm(SoundDecoder *d) {
    SoundDecoderAcm &a = d->acm;
    if (a.sourcePos >= a.encodedSize) return 0;
    int chunk = a.encodedSize - a.sourcePos;
    if (chunk > AcmStep(d)) chunk = AcmStep(d);
    chunk = FillAcmWindow(d, chunk);
    if (chunk <= 0) {
        a.sourcePos = a.encodedSize;
        return 0;
    }
    ACMSTREAMHEADER header;
    memset(&header, 0, sizeof header);
    header.cbStruct = sizeof header;
    header.pbSrc = a.encoded + (a.sourcePos - a.windowStart);
    header.cbSrcLength = (DWORD)chunk;
    header.pbDst = d->block;
    header.cbDstLength = (DWORD)d->blockSize;
    int produced = 0;
    if (gAcm.acmStreamPrepareHeader(a.mainStream, &header, 0) == 0) {
        if (gAcm.acmStreamConvert(a.mainStream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == 0) {
            // A codec answering more than it was given is not believed.
            DWORD used = header.cbSrcLengthUsed < (DWORD)chunk ? header.cbSrcLengthUsed : (DWORD)chunk;
            a.sourcePos += (int)used;
            produced = header.cbDstLengthUsed < (DWORD)d->blockSize ? (int)header.cbDstLengthUsed : d->blockSize;
        }
        gAcm.acmStreamUnprepareHeader(a.mainStream, &header, 0);
    }
    if (produced == 0) a.sourcePos = a.encodedSize;
    return produced;
}

// ---- Ogg Vorbis ----

size_t OggRead(void *buffer, size_t size, size_t count, void *source) {
    StreamRef *s = static_cast<StreamRef *>(source);
    int n = s->ops.read(buffer, size, count, s->handle);
    return n > 0 ? (size_t)n : 0;
}

int OggSeek(void *source, ogg_int64_t offset, int origin) {
    StreamRef *s = static_cast<StreamRef *>(source);
    if (offset > INT_MAX || offset < INT_MIN) return -1;
    return s->ops.seek(s->handle, (int)offset, origin) == 0 ? 0 : -1;
}

int OggClose(void *) { return 0; }

long OggTell(void *source) {
    StreamRef *s = static_cast<StreamRef *>(source);
    return s->ops.tell(s->handle);
}

// One libvorbisfile serves both ordinary sounds and movie sound tracks: it
// finds the Vorbis stream among other logical streams itself.
int OpenOggVorbis(SoundDecoder *d) {
    ov_callbacks callbacks = {OggRead, OggSeek, OggClose, OggTell};
    if (ov_open_callbacks(&d->stream, &d->ogg.file, nullptr, 0, callbacks) < 0) {
        memset(&d->ogg, 0, sizeof d->ogg);
        return -1;
    }
    d->ogg.opened = 1;
    vorbis_info *info = ov_info(&d->ogg.file, -1);
    if (!info || info->channels < 1 || info->channels > 255 || info->rate < 1 || info->rate > kMaxSampleRate) {
        ov_clear(&d->ogg.file);
        memset(&d->ogg, 0, sizeof d->ogg);
        return -1;
    }
    int bytes = d->oggSampleBytes;
    memset(&d->outFormat, 0, sizeof d->outFormat);
    d->outFormat.wFormatTag = WAVE_FORMAT_PCM;
    d->outFormat.nChannels = (WORD)info->channels;
    d->outFormat.nSamplesPerSec = (DWORD)info->rate;
    d->outFormat.wBitsPerSample = (WORD)(8 * bytes);
    d->outFormat.nBlockAlign = (WORD)(info->channels * bytes);
    d->outFormat.nAvgBytesPerSec = d->outFormat.nBlockAlign * d->outFormat.nSamplesPerSec;
    d->kind = kDecoderOgg;
    d->blockSize = 4096;
    return 0;
}

int ProduceOgg(SoundDecoder *d) {
    for (;;) {
        int section = 0;
        long n = ov_read(&d->ogg.file, reinterpret_cast<char *>(d->block), d->blockSize, 0, d->oggSampleBytes,
                         d->oggSampleBytes != 1, &section);
        if (n > 0) return (int)n;
        // A gap in the data is stepped over; anything else ends the sound.
        if (n != OV_HOLE) return 0;
    }
}

// ---- every kind ----

// Fills `block` with the next bytes. Bytes now in the block; 0 at the end.
int ProduceBlock(SoundDecoder *d) {
    switch (d->kind) {
    case kDecoderPcm: {
        int at = d->stream.ops.tell(d->stream.handle);
        int left = d->dataPos + d->dataSize - at;
        if (at < 0 || left <= 0) return 0;
        int n = left < d->blockSize ? left : d->blockSize;
        int got = d->stream.ops.read(d->block, 1, (size_t)n, d->stream.handle);
        return got > 0 ? got : 0;
    }
    case kDecoderAcm: return ProduceAcm(d);
    case kDecoderOgg: return ProduceOgg(d);
    case kDecoderMemoryPcm: {
        SoundDecoderMemory &m = d->memory;
        int n = m.stored - m.readPos;
        if (n > d->blockSize) n = d->blockSize;
        if (n <= 0) return 0;
        memcpy(d->block, m.pcm + m.readPos, (size_t)n);
        m.readPos += n;
        return n;
    }
    }
    return 0;
}

void EmptyBlock(SoundDecoder *d) {
    d->blockFill = 0;
    d->blockOffset = 0;
}

// Moves to byte `target` of the PCM. The forward ACM path converts and
// discards blocks up to the target.
void SeekTo(SoundDecoder *d, int target, bool force) {
    if (!force && (target - d->outPos < 16 && d->outPos - target < 16)) return;
    bool pastEnd = false;
    switch (d->kind) {
    case kDecoderPcm:
        if (target > d->dataSize) target = d->dataSize;
        d->stream.ops.seek(d->stream.handle, d->dataPos + target, 0);
        d->outPos = target;
        EmptyBlock(d);
        break;
    case kDecoderAcm: {
        SoundDecoderAcm &a = d->acm;
        if (target < d->outPos || force) {
            // The spare stream stands at the start of the data; the used one is
            // reopened there as the next spare.
            HACMSTREAM used = a.mainStream;
            a.mainStream = a.spareStream;
            a.spareStream = nullptr;
            gAcm.acmStreamClose(used, 0);
            if (!OpenAcmStream(d, &a.spareStream)) a.spareStream = nullptr;
            a.sourcePos = 0;
            d->outPos = 0;
            EmptyBlock(d);
            if (!a.mainStream) {
                // No stream to convert with: the sound is over.
                a.sourcePos = a.encodedSize;
                break;
            }
        }
        for (;;) {
            if (target < d->outPos + d->blockFill) {
                int step = target - d->outPos;
                d->blockOffset += step;
                d->blockFill -= step;
                d->outPos = target;
                break;
            }
            d->outPos += d->blockFill;
            EmptyBlock(d);
            int produced = ProduceAcm(d);
            if (produced == 0) break;
            d->blockFill = produced;
        }
        break;
    }
    case kDecoderOgg:
        // A later sample the stream cannot reach lies past its end (or past
        // what can be decoded): libvorbisfile stays where it was, and nothing
        // is left to decode. The start is always where decoding begins.
        if (ov_pcm_seek(&d->ogg.file, target / (d->outFormat.nBlockAlign ? d->outFormat.nBlockAlign : 1)) != 0)
            pastEnd = target > 0;
        d->outPos = target;
        EmptyBlock(d);
        break;
    case kDecoderMemoryPcm:
        if (target > d->memory.stored) target = d->memory.stored;
        d->memory.readPos = target;
        d->outPos = target;
        EmptyBlock(d);
        break;
    }
    d->ended = pastEnd ? 1 : 0;
}

typedef int (*FormatAttempt)(SoundDecoder *d);

} // namespace

int OpenDecoder(SoundDecoder *d, const StreamRef *stream, int skipFormats, int oggSampleBytes, int movieSound) {
    memset(d, 0, sizeof *d);
    d->stream = *stream;
    // Only 8-bit unsigned and 16-bit signed Ogg output exist; anything else means 16-bit.
    d->oggSampleBytes = oggSampleBytes == 1 ? 1 : 2;
    d->movieSound = movieSound;
    d->outPos = 0;
    Rewind(d);
    const FormatAttempt attempts[] = {OpenPcmWave, OpenAcmWave, OpenOggVorbis, OpenMp3Acm, OpenMp3DirectShow};
    const int flags[] = {kSkipPcmWave, kSkipAcmWave, kSkipOggVorbis, kSkipMp3Acm, kSkipMp3DirectShow};
    int matched = -1;
    for (int i = 0; i < 5 && matched != 0; i++) {
        if (skipFormats & flags[i]) continue;
        matched = attempts[i](d);
        if (matched != 0) Rewind(d);
    }
    if (matched != 0) {
        memset(d, 0, sizeof *d);
        return -1;
    }
    d->block = static_cast<unsigned char *>(TrackedAlloc(d->blockSize, nullptr, 0));
    d->open = 1; // so that CloseDecoder releases the kind's data
    if (!d->block) {
        CloseDecoder(d);
        return -1;
    }
    EmptyBlock(d);
    d->outPos = 0;
    d->ended = 0;
    return 0;
}

int DecodeBlock(SoundDecoder *d, void *dest, int count) {
    if (!d->open) return -1;
    // The position counts bytes in an int: nothing is handed out beyond it.
    if (count > INT_MAX - d->outPos) count = INT_MAX - d->outPos;
    if (d->ended || count <= 0) return 0;
    unsigned char *out = static_cast<unsigned char *>(dest);
    int copied = 0;
    while (copied < count) {
        if (d->blockFill == 0) {
            d->blockOffset = 0;
            int produced = ProduceBlock(d);
            if (produced <= 0) {
                d->ended = 1;
                return copied;
            }
            d->blockFill = produced;
        }
        int n = count - copied;
        if (n > d->blockFill) n = d->blockFill;
        memcpy(out + copied, d->block + d->blockOffset, (size_t)n);
        d->blockOffset += n;
        d->blockFill -= n;
        d->outPos += n;
        copied += n;
    }
    return copied;
}

void SeekDecoder(SoundDecoder *d, int sample) {
    if (!d->open) return;
    int64_t target = (int64_t)(sample > 0 ? sample : 0) * d->outFormat.nBlockAlign;
    SeekTo(d, target > INT_MAX ? INT_MAX : (int)target, false);
}

int GetDecodedSize(SoundDecoder *d) {
    if (!d->open) return 0;
    switch (d->kind) {
    case kDecoderPcm: return d->dataSize;
    case kDecoderAcm: {
        if (d->acm.totalSamples >= 0) {
            int64_t bytes = (int64_t)d->acm.totalSamples * d->outFormat.nBlockAlign;
            return bytes > INT_MAX ? INT_MAX : (int)bytes;
        }
        DWORD size = 0;
        if (gAcm.acmStreamSize(d->acm.mainStream, (DWORD)d->dataSize, &size, ACM_STREAMSIZEF_SOURCE) != 0) return 0;
        return size > (DWORD)INT_MAX ? INT_MAX : (int)size;
    }
    case kDecoderOgg: {
        ogg_int64_t samples = ov_pcm_total(&d->ogg.file, -1);
        if (samples <= 0) return 0;
        int64_t bytes = samples * d->outFormat.nChannels * d->oggSampleBytes;
        return bytes > INT_MAX ? INT_MAX : (int)bytes;
    }
    case kDecoderMemoryPcm: return d->memory.stored;
    }
    return 0;
}

int DecodeAll(SoundDecoder *d, WAVEFORMATEX *format, void **data, int *size) {
    if (!d->open) return -1;
    const int limit = gSoundDecodeLimit;
    int stated = GetDecodedSize(d);
    unsigned char *pcm;
    int got;
    if (d->kind == kDecoderPcm) {
        // The data chunk's bytes are in the stream: its size is what decodes.
        if (stated > limit) {
            d->pastLimit = 1;
            return -1;
        }
        pcm = static_cast<unsigned char *>(TrackedAlloc(stated, nullptr, 0));
        if (!pcm) return -1;
        // From the very start, even when fewer than 16 bytes were handed out before.
        SeekTo(d, 0, true);
        got = stated > 0 ? d->stream.ops.read(pcm, 1, (size_t)stated, d->stream.handle) : 0;
        if (got < 0) got = 0;
        d->outPos = got;
    } else {
        int capacity = stated < kFirstDecodeBlock ? stated : kFirstDecodeBlock;
        if (capacity < 65536) capacity = 65536;
        if (capacity > limit) capacity = limit;
        pcm = static_cast<unsigned char *>(TrackedAlloc(capacity, nullptr, 0));
        if (!pcm) return -1;
        SeekTo(d, 0, true);
        got = 0;
        for (;;) {
            int n = DecodeBlock(d, pcm + got, capacity - got);
            if (n > 0) got += n;
            if (got < capacity) break; // the data has ended
            if (capacity == limit) {
                unsigned char more;
                if (DecodeBlock(d, &more, 1) <= 0) break;
                TrackedFree(pcm);
                d->pastLimit = 1;
                return -1;
            }
            int grown = capacity > limit / 2 ? limit : capacity * 2;
            unsigned char *larger = static_cast<unsigned char *>(TrackedRealloc(pcm, grown, nullptr, 0));
            if (!larger) {
                TrackedFree(pcm);
                return -1;
            }
            pcm = larger;
            capacity = grown;
        }
        if (got < capacity) {
            unsigned char *cut = static_cast<unsigned char *>(TrackedRealloc(pcm, got, nullptr, 0));
            if (cut) pcm = cut;
        }
    }
    *format = d->outFormat;
    *data = pcm;
    *size = got;
    return 0;
}

int CloseDecoder(SoundDecoder *d) {
    if (!d->open) return -1;
    TrackedFree(d->block);
    d->block = nullptr;
    switch (d->kind) {
    case kDecoderAcm: ReleaseAcm(d); break;
    case kDecoderOgg:
        if (d->ogg.opened) ov_clear(&d->ogg.file);
        memset(&d->ogg, 0, sizeof d->ogg);
        break;
    case kDecoderMemoryPcm:
        TrackedFree(d->memory.pcm);
        memset(&d->memory, 0, sizeof d->memory);
        break;
    }
    d->open = 0;
    return 0;
}

void GetDecoderFormat(const SoundDecoder *d, WAVEFORMATEX *format) { *format = d->outFormat; }

} // namespace quill

// Fuzzer for sound decoding as a load meets it: the decoder opened over the
// input (plain PCM WAVE, compressed WAVE and MP3 through a stand-in for the
// Audio Compression Manager, Ogg Vorbis; DirectShow does not exist here), the
// whole sound decoded, then read a block at a time after seeks to the start,
// the middle, just past the end, far past it and to a sample the input's last
// bytes name. Whatever the input: the PCM kept is whole frames, within the
// budget and no larger than what decoded; the position never goes negative;
// every conversion is handed buffers of the sizes it is told; nothing is left
// allocated.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "file/stream.h"
#include "frame/memory.h"
#include "sound/sound_decoder.h"

namespace quill {

AcmEntryPoints gAcm;
int OpenMp3DirectShow(SoundDecoder *) { return -1; }

} // namespace quill

using namespace quill;

namespace {

// ---- a stand-in for the Audio Compression Manager ----
// A "codec" that turns every whole block of the source (its block align, 1
// for MP3) into two 16-bit frames per source byte, made from the source's
// bytes, so that every byte the decoder hands over is read and every byte it
// is told it may write is written.

struct FakeStream {
    int sourceAlign;
    int frameBytes;
};
int gOpenStreams = 0;

int BlockOutput(const FakeStream *s) { return s->sourceAlign * 2 * s->frameBytes; }

MMRESULT WINAPI FakeFormatSuggest(HACMDRIVER, LPWAVEFORMATEX source, LPWAVEFORMATEX pcm, DWORD size, DWORD) {
    if (size < sizeof(WAVEFORMATEX) || source->nChannels == 0 || source->nChannels > 8 ||
        source->nSamplesPerSec == 0 || source->nSamplesPerSec > 384000)
        return 1;
    pcm->wFormatTag = WAVE_FORMAT_PCM;
    pcm->nChannels = source->nChannels;
    pcm->nSamplesPerSec = source->nSamplesPerSec;
    pcm->wBitsPerSample = 16;
    pcm->nBlockAlign = (WORD)(2 * source->nChannels);
    pcm->nAvgBytesPerSec = pcm->nBlockAlign * pcm->nSamplesPerSec;
    return 0;
}

MMRESULT WINAPI FakeStreamOpen(LPHACMSTREAM stream, HACMDRIVER, LPWAVEFORMATEX source, LPWAVEFORMATEX pcm,
                               LPWAVEFILTER, DWORD_PTR, DWORD_PTR, DWORD) {
    FakeStream *s = static_cast<FakeStream *>(malloc(sizeof(FakeStream)));
    s->sourceAlign = source->nBlockAlign ? source->nBlockAlign : 1;
    s->frameBytes = pcm->nBlockAlign;
    gOpenStreams++;
    *stream = reinterpret_cast<HACMSTREAM>(s);
    return 0;
}

MMRESULT WINAPI FakeStreamClose(HACMSTREAM stream, DWORD) {
    if (!stream) abort();
    free(reinterpret_cast<FakeStream *>(stream));
    gOpenStreams--;
    return 0;
}

MMRESULT WINAPI FakeMetrics(HACMOBJ, UINT, LPVOID value) {
    *static_cast<DWORD *>(value) = 40;
    return 0;
}

MMRESULT WINAPI FakeHeader(HACMSTREAM, LPACMSTREAMHEADER header, DWORD) {
    return header->cbStruct == sizeof(ACMSTREAMHEADER) ? 0 : 1;
}

MMRESULT WINAPI FakeConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
    const FakeStream *s = reinterpret_cast<const FakeStream *>(stream);
    const int per = BlockOutput(s);
    DWORD blocks = header->cbSrcLength / (DWORD)s->sourceAlign;
    if (blocks > header->cbDstLength / (DWORD)per) blocks = header->cbDstLength / (DWORD)per;
    for (DWORD i = 0; i < blocks * (DWORD)per; i++) header->pbDst[i] = header->pbSrc[i / (2 * s->frameBytes)];
    // The whole of both buffers is the codec's to read and write.
    if (header->cbSrcLength) (void)*(volatile BYTE *)&header->pbSrc[header->cbSrcLength - 1];
    if (header->cbDstLength) header->pbDst[header->cbDstLength - 1] ^= 0;
    header->cbSrcLengthUsed = blocks * (DWORD)s->sourceAlign;
    header->cbDstLengthUsed = blocks * (DWORD)per;
    return 0;
}

MMRESULT WINAPI FakeStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD) {
    const FakeStream *s = reinterpret_cast<const FakeStream *>(stream);
    *output = input / (DWORD)s->sourceAlign * (DWORD)BlockOutput(s);
    return 0;
}

void LoadFakeAcm() {
    gAcm.acmFormatSuggest = FakeFormatSuggest;
    gAcm.acmStreamOpen = FakeStreamOpen;
    gAcm.acmStreamClose = FakeStreamClose;
    gAcm.acmMetrics = FakeMetrics;
    gAcm.acmStreamPrepareHeader = FakeHeader;
    gAcm.acmStreamConvert = FakeConvert;
    gAcm.acmStreamUnprepareHeader = FakeHeader;
    gAcm.acmStreamSize = FakeStreamSize;
    gAcm.loaded = 1;
}

// The budget for decoded sound, from 4 KiB (which many inputs pass) to
// 32 MiB (far above what a fuzzing input decodes to: a larger block is a
// length believed from the file), chosen by the input's last byte.
int BudgetFor(const uint8_t *data, size_t size) { return 4096 << (size ? data[size - 1] % 14 : 13); }

void ReadAfterSeek(SoundDecoder *d, int sample, int align) {
    static unsigned char buffer[8192];
    SeekDecoder(d, sample);
    if (d->outPos < 0) abort();
    int n = DecodeBlock(d, buffer, (int)sizeof buffer);
    if (n < 0 || n > (int)sizeof buffer || d->outPos < 0) abort();
    // No sound has 2^31 - 1 samples' worth of bytes: nothing lies there.
    if (sample == INT_MAX && n != 0) abort();
    int more = DecodeBlock(d, buffer, align);
    if (more < 0 || more > align || d->outPos < 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    const int budget = BudgetFor(data, size);
    gSoundDecodeLimit = budget;
    if (!gAcm.loaded) LoadFakeAcm();
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(data, (int)size);
    if (!stream.handle) return 0;

    // Ogg output of both sample sizes, chosen by the input's length.
    const int oggSampleBytes = (size & 1) ? 1 : 2;
    SoundDecoder d;
    memset(&d, 0, sizeof d);
    if (OpenDecoder(&d, &stream, kSkipMp3DirectShow, oggSampleBytes, 0) == 0) {
        const int align = d.outFormat.nBlockAlign;
        if (align <= 0 || d.outFormat.wFormatTag != WAVE_FORMAT_PCM) abort();
        WAVEFORMATEX format;
        void *pcm = nullptr;
        int got = -1;
        int total = 0;
        if (DecodeAll(&d, &format, &pcm, &got) == 0) {
            if (got < 0 || got > budget || got % align != 0) abort();
            if (TrackedBlockSize(pcm) != got) abort();
            TrackedFree(pcm);
            total = got / align;
        } else if (!d.pastLimit) {
            abort(); // the host's memory does not run out within the budget
        }
        uint32_t named = 0;
        if (size >= 4) memcpy(&named, data + size - 4, 4);
        const int samples[] = {0, total / 2, total + 1000, INT_MAX, (int)(named & 0x7FFFFFFF), 0};
        for (int sample : samples) ReadAfterSeek(&d, sample, align);
        if (CloseDecoder(&d) != 0) abort();
    }

    stream.ops.close(stream.handle);
    if (TrackedBlockCount() != 0 || gOpenStreams != 0) abort();
    return 0;
}

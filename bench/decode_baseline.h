// The baselines the sound benchmarks measure the library against: an MP3
// decoded whole by ACM called directly, and an Ogg Vorbis file decoded whole
// by libvorbisfile called directly. Each returns seconds of sound, or -1.
#ifndef QUILL_BENCH_DECODE_BASELINE_H
#define QUILL_BENCH_DECODE_BASELINE_H

#include <string.h>
#include <string>
#include <vector>

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <vorbis/vorbisfile.h>

#include "sound/sound_scan.h"

namespace baseline {

using quill::Mp3FrameHeader;
using quill::ParseMp3FrameHeader;

// ACM called directly: one stream over the frames, converted in 64 KiB steps.
inline double PlainAcm(const std::string &bytes) {
    // The ID3v2 tag is skipped: its 10-byte header ends in a size stored as four 7-bit bytes, so
    // bytes 6 to 9 of 0, 0, 2, 1 give 2 << 7 | 1 = 257 and the frames are searched from offset
    // 267.
    size_t start = 0;
    if (bytes.size() > 10 && bytes.compare(0, 3, "ID3") == 0)
        start = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
    // The scan moves one byte at a time until ParseMp3FrameHeader answers 0, and `h` then holds
    // the first frame's header, which alone sets the whole ACM source format; with no such frame
    // the answer is -1.
    Mp3FrameHeader h;
    while (start + 4 <= bytes.size() &&
           ParseMp3FrameHeader(reinterpret_cast<const unsigned char *>(bytes.data()) + start, &h) != 0)
        start++;
    if (start + 4 > bytes.size()) return -1;
    MPEGLAYER3WAVEFORMAT mp3;
    memset(&mp3, 0, sizeof mp3);
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = (WORD)h.channels;
    mp3.wfx.nSamplesPerSec = (DWORD)h.sampleRate;
    // 125 turns kilobits per second into bytes per second: 128 gives 16000.
    mp3.wfx.nAvgBytesPerSec = (DWORD)(h.bitRate * 125);
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.nBlockSize = (WORD)h.frameBytes;
    mp3.nFramesPerBlock = 1;
    WAVEFORMATEX pcm;
    memset(&pcm, 0, sizeof pcm);
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    HACMSTREAM stream;
    // The driver proposes the PCM format for `pcm` (only its format tag is fixed), and that
    // format's byte rate later turns the bytes produced into seconds.
    if (acmFormatSuggest(nullptr, &mp3.wfx, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0 ||
        acmStreamOpen(&stream, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
        return -1;
    // One destination buffer serves every step; the PCM itself is dropped and only its length is
    // counted.
    std::vector<BYTE> out(1 << 22);
    size_t pos = start;
    long long produced = 0;
    while (pos < bytes.size()) {
        ACMSTREAMHEADER header;
        memset(&header, 0, sizeof header);
        header.cbStruct = sizeof header;
        header.pbSrc = (BYTE *)bytes.data() + pos;
        // Each step offers at most 64 KiB of MP3; the last step offers whatever remains.
        header.cbSrcLength = (DWORD)(bytes.size() - pos < 65536 ? bytes.size() - pos : 65536);
        header.pbDst = out.data();
        header.cbDstLength = (DWORD)out.size();
        acmStreamPrepareHeader(stream, &header, 0);
        // With block alignment only whole blocks are converted, and `pos` advances by the bytes
        // actually used, so a leftover tail is offered again at the start of the next step.
        MMRESULT r = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(stream, &header, 0);
        // An error, or a step that produces nothing, ends the loop; otherwise a trailing piece too
        // short to convert would leave `pos` unmoved forever.
        if (r != 0 || header.cbDstLengthUsed == 0) break;
        pos += header.cbSrcLengthUsed;
        produced += header.cbDstLengthUsed;
    }
    acmStreamClose(stream, 0);
    // For example, 16-bit stereo at 44100 Hz is 176400 bytes per second.
    return (double)produced / pcm.nAvgBytesPerSec;
}

struct Memory {
    const std::string *bytes;
    size_t pos;
};
// fread-like callback: copies up to size * count bytes, clamped to what remains, and answers whole
// items; 0 at the end.
inline size_t MemRead(void *buffer, size_t size, size_t count, void *source) {
    Memory *m = static_cast<Memory *>(source);
    size_t n = size * count;
    if (n > m->bytes->size() - m->pos) n = m->bytes->size() - m->pos;
    memcpy(buffer, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}
// Origins 0, 1 and 2 count from the start, the current position and the end; a target outside 0 to
// the size fails with -1 and leaves `pos` as it was.
inline int MemSeek(void *source, ogg_int64_t offset, int origin) {
    Memory *m = static_cast<Memory *>(source);
    ogg_int64_t base = origin == 0 ? 0 : origin == 1 ? (ogg_int64_t)m->pos : (ogg_int64_t)m->bytes->size();
    if (base + offset < 0 || base + offset > (ogg_int64_t)m->bytes->size()) return -1;
    m->pos = (size_t)(base + offset);
    return 0;
}
inline long MemTell(void *source) { return (long)static_cast<Memory *>(source)->pos; }

// libvorbisfile called directly, 16-bit output into one growing buffer.
inline double PlainVorbisfile(const std::string &bytes) {
    Memory m = {&bytes, 0};
    OggVorbis_File vf;
    // There is no close callback because `m` and the bytes belong to the caller; `m` must outlive
    // `vf` until ov_clear.
    ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) < 0) return -1;
    vorbis_info *info = ov_info(&vf, -1);
    double bytesPerSecond = 2.0 * info->channels * info->rate;
    // Sized ahead from the total PCM frames of every logical stream, at two bytes per sample per
    // channel, plus 4096 bytes.
    std::vector<char> out((size_t)(ov_pcm_total(&vf, -1) * 2 * info->channels) + 4096);
    size_t at = 0;
    int section;
    long n;
    // Little-endian, 16-bit, signed output; stops at the end (0), on an error (negative) or when
    // the buffer is full.
    while (at < out.size() && (n = ov_read(&vf, out.data() + at, (int)(out.size() - at), 0, 2, 1, &section)) > 0)
        at += (size_t)n;
    ov_clear(&vf);
    return at / bytesPerSecond;
}

} // namespace baseline

#endif

// Sound decoding benchmark: an MP3 decoded through the library (ACM path) and
// an Ogg Vorbis file of the same length decoded through the library, against
// the same bytes decoded by ACM called directly and by libvorbisfile called
// directly. Prints the rates (seconds of sound per second) and the ratios.
//   bench_sound_decode music.mp3 music.ogg [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <vorbis/vorbisfile.h>

#include "bench_util.h"
#include "file/stream.h"
#include "frame/memory.h"
#include "sound/sound.h"
#include "sound/sound_decoder.h"
#include "sound/sound_scan.h"

using namespace quill;

namespace {

// The library: OpenDecoder and DecodeAll over a memory stream. Seconds of sound, or -1.
double LibraryRound(const std::string &bytes, int skip) {
    StreamRef s;
    s.ops = MemoryStreamOps;
    s.handle = OpenMemoryStream(bytes.data(), (int)bytes.size());
    SoundDecoder d{};
    double seconds = -1;
    if (OpenDecoder(&d, &s, skip, 2, 0) == 0) {
        WAVEFORMATEX format;
        void *pcm;
        int size;
        if (DecodeAll(&d, &format, &pcm, &size) == 0) {
            seconds = (double)size / format.nAvgBytesPerSec;
            TrackedFree(pcm);
        }
        CloseDecoder(&d);
    }
    s.ops.close(s.handle);
    return seconds;
}

// ACM called directly: one stream over the frames, converted in 64 KiB steps.
double PlainAcm(const std::string &bytes) {
    size_t start = 0;
    if (bytes.size() > 10 && bytes.compare(0, 3, "ID3") == 0)
        start = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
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
    if (acmFormatSuggest(nullptr, &mp3.wfx, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != 0 ||
        acmStreamOpen(&stream, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
        return -1;
    std::vector<BYTE> out(1 << 22);
    size_t pos = start;
    long long produced = 0;
    while (pos < bytes.size()) {
        ACMSTREAMHEADER header;
        memset(&header, 0, sizeof header);
        header.cbStruct = sizeof header;
        header.pbSrc = (BYTE *)bytes.data() + pos;
        header.cbSrcLength = (DWORD)(bytes.size() - pos < 65536 ? bytes.size() - pos : 65536);
        header.pbDst = out.data();
        header.cbDstLength = (DWORD)out.size();
        acmStreamPrepareHeader(stream, &header, 0);
        MMRESULT r = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(stream, &header, 0);
        if (r != 0 || header.cbDstLengthUsed == 0) break;
        pos += header.cbSrcLengthUsed;
        produced += header.cbDstLengthUsed;
    }
    acmStreamClose(stream, 0);
    return (double)produced / pcm.nAvgBytesPerSec;
}

struct Memory {
    const std::string *bytes;
    size_t pos;
};
size_t MemRead(void *buffer, size_t size, size_t count, void *source) {
    Memory *m = static_cast<Memory *>(source);
    size_t n = size * count;
    if (n > m->bytes->size() - m->pos) n = m->bytes->size() - m->pos;
    memcpy(buffer, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}
int MemSeek(void *source, ogg_int64_t offset, int origin) {
    Memory *m = static_cast<Memory *>(source);
    ogg_int64_t base = origin == 0 ? 0 : origin == 1 ? (ogg_int64_t)m->pos : (ogg_int64_t)m->bytes->size();
    if (base + offset < 0 || base + offset > (ogg_int64_t)m->bytes->size()) return -1;
    m->pos = (size_t)(base + offset);
    return 0;
}
long MemTell(void *source) { return (long)static_cast<Memory *>(source)->pos; }

// libvorbisfile called directly, 16-bit output into one growing buffer.
double PlainVorbisfile(const std::string &bytes) {
    Memory m = {&bytes, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) < 0) return -1;
    vorbis_info *info = ov_info(&vf, -1);
    double bytesPerSecond = 2.0 * info->channels * info->rate;
    std::vector<char> out((size_t)(ov_pcm_total(&vf, -1) * 2 * info->channels) + 4096);
    size_t at = 0;
    int section;
    long n;
    while (at < out.size() && (n = ov_read(&vf, out.data() + at, (int)(out.size() - at), 0, 2, 1, &section)) > 0)
        at += (size_t)n;
    ov_clear(&vf);
    return at / bytesPerSecond;
}

// Best of `rounds` runs: seconds of sound per second of decoding.
template <class F> double Rate(int rounds, F decode, double *sound) {
    double best = 0;
    for (int i = 0; i < rounds; i++) {
        double start = Now();
        double seconds = decode();
        double spent = Now() - start;
        if (seconds < 0) return -1;
        *sound = seconds;
        if (seconds / spent > best) best = seconds / spent;
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_sound_decode music.mp3 music.ogg [rounds]\n");
        return 2;
    }
    int rounds = argc > 3 ? atoi(argv[3]) : 3;
    std::string mp3 = ReadDisk(argv[1]), ogg = ReadDisk(argv[2]);
    if (mp3.empty() || ogg.empty() || StartSoundDecoding() != 0) {
        fprintf(stderr, "cannot read the files or load msacm32.dll\n");
        return 1;
    }
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    double libMp3 = Rate(rounds, [&] { return LibraryRound(mp3, 1 | 2 | 4 | 16); }, &s1);
    double acm = Rate(rounds, [&] { return PlainAcm(mp3); }, &s2);
    double libOgg = Rate(rounds, [&] { return LibraryRound(ogg, 1 | 2 | 8 | 16); }, &s3);
    double vorbis = Rate(rounds, [&] { return PlainVorbisfile(ogg); }, &s4);
    printf("MP3  %s: library %.2f s of sound, %.1f s/s; ACM directly %.2f s, %.1f s/s; library/direct %.3f\n", argv[1],
           s1, libMp3, s2, acm, libMp3 / acm);
    printf("Ogg  %s: library %.2f s of sound, %.1f s/s; libvorbisfile directly %.2f s, %.1f s/s; library/direct %.3f\n",
           argv[2], s3, libOgg, s4, vorbis, libOgg / vorbis);
    StopSoundDecoding();
    return libMp3 > 0 && acm > 0 && libOgg > 0 && vorbis > 0 ? 0 : 1;
}

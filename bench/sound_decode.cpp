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
#include "decode_baseline.h"
#include "file/stream.h"
#include "frame/memory.h"
#include "sound/sound.h"
#include "sound/sound_decoder.h"
#include "sound/sound_scan.h"

using namespace quill;
using baseline::PlainAcm;
using baseline::PlainVorbisfile;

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

// Stream sound benchmark: how much processor time the refill thread spends per
// second of sound while an MP3 and an Ogg Vorbis file play as streams read
// from their files, against decoding the same files whole with ACM and
// libvorbisfile called directly. Prints, for each, the refill's share of one
// core (its processor time over the seconds of sound played) and the whole
// decode's processor time per second of sound.
//   bench_stream music.mp3 music.ogg [seconds]
// Needs a sound device (the scripts' file sink) and a display.
#include <stdio.h>
#include <stdlib.h>

#include "bench_util.h"
#include "decode_baseline.h"
#include "quill.h"
#include "sound/sound_device.h"

using namespace quill;

namespace {

double ThreadSeconds(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
    auto value = [](FILETIME t) { return ((double)t.dwHighDateTime * 4294967296.0 + t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

double ProcessSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto value = [](FILETIME t) { return ((double)t.dwHighDateTime * 4294967296.0 + t.dwLowDateTime) / 1e7; };
    return value(kernel) + value(user);
}

// Plays the file as a stream for `seconds` of its sound; the refill thread's
// processor time per second of sound played, or -1.
double RefillShare(const char *path, int seconds, double *played) {
    if (SetCreateSoundDataType(QUILL_STREAM_FILE) != 0) return -1;
    int sound = OpenSoundMem(path, 1, -1);
    SetCreateSoundDataType(0);
    if (sound == -1 || !gSound.refillThread) return -1;
    double before = ThreadSeconds(gSound.refillThread);
    StartSoundMem(sound, QUILL_PLAY_LOOP, 1);
    double lastTime = 0, total = 0;
    while (total < seconds * 1000.0 && PumpMessages() == 0) {
        // The play time falls back when the sound loops: count what it moved.
        double t = GetSoundMemPlayTime(sound);
        total += t >= lastTime ? t - lastTime : t;
        lastTime = t;
        Sleep(50);
    }
    double spent = ThreadSeconds(gSound.refillThread) - before;
    FreeSoundMem(sound);
    *played = total / 1000;
    return total > 0 ? spent / *played : -1;
}

// Processor time per second of sound of a whole decode (best of three).
template <class F> double WholeCost(F decode, double *sound) {
    double best = -1;
    for (int i = 0; i < 3; i++) {
        double start = ProcessSeconds();
        double seconds = decode();
        double spent = ProcessSeconds() - start;
        if (seconds <= 0) return -1;
        *sound = seconds;
        if (best < 0 || spent / seconds < best) best = spent / seconds;
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_stream music.mp3 music.ogg [seconds]\n");
        return 2;
    }
    const char *mp3 = argv[1], *ogg = argv[2];
    int seconds = argc > 3 ? atoi(argv[3]) : 20;
    std::string mp3Bytes = ReadDisk(mp3), oggBytes = ReadDisk(ogg);
    ChangeWindowMode(1);
    SetWindowCaption("bench_stream");
    if (mp3Bytes.empty() || oggBytes.empty() || LibraryStartup() != 0) {
        fprintf(stderr, "cannot read the files or start the library\n");
        return 1;
    }
    double mp3Played = 0, oggPlayed = 0, mp3Sound = 0, oggSound = 0;
    double mp3Share = RefillShare(mp3, seconds, &mp3Played);
    double oggShare = RefillShare(ogg, seconds, &oggPlayed);
    double acm = WholeCost([&] { return baseline::PlainAcm(mp3Bytes); }, &mp3Sound);
    double vorbis = WholeCost([&] { return baseline::PlainVorbisfile(oggBytes); }, &oggSound);
    LibraryShutdown();
    printf("MP3 %s: refill thread %.3f ms per second of sound over %.1f s = %.3f %% of one core; "
           "ACM directly, whole: %.3f ms per second of sound (%.1f s)\n",
           mp3, mp3Share * 1000, mp3Played, mp3Share * 100, acm * 1000, mp3Sound);
    printf("Ogg %s: refill thread %.3f ms per second of sound over %.1f s = %.3f %% of one core; "
           "libvorbisfile directly, whole: %.3f ms per second of sound (%.1f s)\n",
           ogg, oggShare * 1000, oggPlayed, oggShare * 100, vorbis * 1000, oggSound);
    fflush(stdout);
    return mp3Share >= 0 && oggShare >= 0 && acm > 0 && vorbis > 0 ? 0 : 1;
}

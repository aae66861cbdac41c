// Playback tests start the library in a window with the test harness's ALSA
// file sink as the sound card, and read back what reached the sink: Wine mixes
// every buffer into one stream of 32-bit float stereo frames at 48000 Hz,
// appended to "sound.raw" in the test's working folder.
#ifndef QUILL_TESTS_SOUND_PLAYBACK_FIXTURE_H
#define QUILL_TESTS_SOUND_PLAYBACK_FIXTURE_H

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string.h>

#include <string>
#include <vector>

const double kPi = 3.14159265358979323846;

#include "common/test_util.h"
#include "quill.h"

// A PCM WAVE file of a sine tone (or of two tones, one per channel when
// `rightHz` differs), written the way any recorder would.
inline std::string MakeToneWave(double leftHz, double rightHz, double seconds, int rate = 44100,
                                double amplitude = 12000) {
    const int frames = (int)(seconds * rate);
    std::string data;
    for (int i = 0; i < frames; i++) {
        int16_t left = (int16_t)lround(amplitude * sin(2 * kPi * leftHz * i / rate));
        int16_t right = (int16_t)lround(amplitude * sin(2 * kPi * rightHz * i / rate));
        data.append(reinterpret_cast<const char *>(&left), 2);
        data.append(reinterpret_cast<const char *>(&right), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    std::string fmt = u16(1) + u16(2) + u32(rate) + u32(rate * 4) + u16(4) + u16(16);
    return "RIFF" + u32((uint32_t)(4 + 8 + fmt.size() + 8 + data.size())) + "WAVE" + "fmt " + u32(16) + fmt +
           "data" + u32((uint32_t)data.size()) + data;
}

// The sink's file as this process sees it.
inline std::string SinkPath() {
    const char *work = getenv("QUILL_TEST_WORKDIR");
    return work ? std::string("Z:") + work + "/sound.raw" : std::string("sound.raw");
}

inline long SinkSize() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(SinkPath().c_str(), GetFileExInfoStandard, &data)) return 0;
    return (long)data.nFileSizeLow;
}

const double kSinkRate = 48000;
const int kSinkFrameBytes = 8;

// The sink has no clock of its own: Wine's mixer runs through the sounds
// faster than real time when the machine is idle and slower when it is busy.
// A buffer's play cursor is what the mixer has sent to the sink, give or take
// one mixing pass, so tests measure time in the sink's bytes and wait for the
// state they need, never for a fixed time.
const double kMixPassMs = 50;

// Milliseconds of sound the sink got since it held `from` bytes.
inline double SinkMsSince(long from) {
    return (double)(SinkSize() - from) / kSinkFrameBytes / kSinkRate * 1000;
}

// Pumps the program's messages until `done()` holds or `ms` milliseconds have
// passed. Whether it held.
template <typename Done> bool PumpUntil(Done done, DWORD ms = 30000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return done();
        PumpFor(5);
    }
    return true;
}

// Pumps until the sink has got `ms` milliseconds of sound since it held `from` bytes.
inline bool PumpUntilSinkGrows(long from, double ms) {
    return PumpUntil([&] { return SinkMsSince(from) >= ms; });
}

// The same without pumping, for while the window is inactive (the pump then
// holds until it is active again).
inline bool SleepUntilSinkGrows(long from, double ms, DWORD deadline = 30000) {
    DWORD start = GetTickCount();
    while (SinkMsSince(from) < ms) {
        if (GetTickCount() - start > deadline) return false;
        Sleep(5);
    }
    return true;
}

// The sink's samples from byte `from` on, scaled to 16-bit units.
struct Capture {
    std::vector<double> left, right;
};
inline Capture ReadSink(long from) {
    std::string bytes = ReadFileBytes(SinkPath());
    Capture capture;
    for (size_t i = (size_t)from - (size_t)from % kSinkFrameBytes; i + kSinkFrameBytes <= bytes.size();
         i += kSinkFrameBytes) {
        float l, r;
        memcpy(&l, &bytes[i], 4);
        memcpy(&r, &bytes[i + 4], 4);
        capture.left.push_back(l * 32768.0);
        capture.right.push_back(r * 32768.0);
    }
    return capture;
}

// When its mixer falls behind (a busy machine), Wine's audio driver fills the
// sink with whole periods (480 frames) of digital silence, in the middle of a
// sound too. The capture without those stretches: runs of at least a period
// of frames that are exactly 0 on both sides, which no played tone holds.
inline Capture WithoutUnderruns(const Capture &capture) {
    const size_t kPeriod = 480;
    Capture kept;
    size_t n = capture.left.size();
    for (size_t i = 0; i < n;) {
        size_t end = i;
        while (end < n && capture.left[end] == 0 && capture.right[end] == 0) end++;
        if (end - i >= kPeriod) { // the driver's filler
            i = end;
            continue;
        }
        if (end == i) end = i + 1; // a frame of sound
        for (size_t k = i; k < end; k++) {
            kept.left.push_back(capture.left[k]);
            kept.right.push_back(capture.right[k]);
        }
        i = end;
    }
    return kept;
}

// The stretch of a channel where the signal is clearly present: from the
// first to the last sample louder than a tenth of the loudest.
inline std::vector<double> Audible(const std::vector<double> &samples) {
    double peak = 0;
    for (double s : samples) peak = fmax(peak, fabs(s));
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); i++)
        if (fabs(samples[i]) > peak / 10) {
            if (first == samples.size()) first = i;
            last = i;
        }
    if (first >= last) return {};
    return std::vector<double>(samples.begin() + first, samples.begin() + last + 1);
}

inline double Rms(const std::vector<double> &samples) {
    double sum = 0;
    for (double s : samples) sum += s * s;
    return samples.empty() ? 0 : sqrt(sum / samples.size());
}

// Rising zero crossings per sample of a signal.
inline double CrossingsPerSample(const std::vector<double> &samples) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); i++)
        if (samples[i - 1] < 0 && samples[i] >= 0) crossings++;
    return samples.size() > 1 ? (double)crossings / (samples.size() - 1) : 0;
}

// The strength of one frequency in a signal (Goertzel), scaled to the
// amplitude of a sine of that frequency.
inline double ToneAmplitude(const std::vector<double> &samples, double hz, double rate) {
    const double coefficient = 2 * cos(2 * kPi * hz / rate);
    double s1 = 0, s2 = 0;
    for (double x : samples) {
        double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return samples.empty() ? 0 : 2 * sqrt(fmax(power, 0)) / samples.size();
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillSound");
        ASSERT_EQ(LibraryStartup(), 0);
    }
    void TearDown() override { LibraryShutdown(); }
};

#endif

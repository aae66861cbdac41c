// Helpers of the sound decoder tests: WAVE files written byte by byte, and
// one call that runs a file image through OpenDecoder and DecodeAll the way
// the sound loader does, checking that nothing is left allocated.
#ifndef QUILL_TESTS_SOUND_DECODE_FIXTURE_H
#define QUILL_TESTS_SOUND_DECODE_FIXTURE_H

#include <stdint.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_decoder.h"

using namespace quill;

// Folder of the committed sound fixtures, as Wine sees it.
std::string SoundData(const std::string &name);

std::string Le16Bytes(int value);
std::string Le32Bytes(uint32_t value);

// One RIFF chunk; `declared` replaces the body's length in the header when >= 0.
struct WaveChunk {
    std::string id;
    std::string body;
    int64_t declared = -1;
};
// "RIFF" size "WAVE" and the chunks, each odd body followed by a pad byte
// unless `pad` is false.
std::string RiffWave(const std::vector<WaveChunk> &chunks, bool pad = true);
// A fmt body of `length` bytes (14, 16 or 18 and more).
std::string FmtBody(int tag, int channels, int rate, int avgBytes, int blockAlign, int bits, int length = 18);
// A PCM WAVE file: fmt (18 bytes) and data.
std::string PcmWave(int channels, int rate, int bits, const std::string &data);

// Bytes that count up (0, 1, 2, ...), as PCM data.
std::string Ramp(int size);

struct Decoded {
    int opened;     // OpenDecoder's result
    int decoded;    // DecodeAll's result (-1 when not opened)
    int kind;
    WAVEFORMATEX format;
    std::string pcm;
};
// OpenDecoder over a memory stream of `file`, DecodeAll, CloseDecoder. Adds a
// test failure when a tracked block is left behind.
Decoded DecodeFile(const std::string &file, int skipFormats, int oggSampleBytes = 2);

// 16-bit samples of one channel of interleaved 16-bit PCM.
std::vector<double> Channel16(const std::string &pcm, int channels, int channel);
// Frequency of a sine in `samples` (zero crossings over time), in Hz.
double ToneFrequency(const std::vector<double> &samples, int rate);

// The format and data of a PCM WAVE file made by another tool (read here,
// not by the decoder under test).
struct ReferencePcm {
    int channels = 0, rate = 0, bits = 0;
    std::string pcm;
};
ReferencePcm ReadReferenceWave(const std::string &path);

// Largest normalised correlation of two signals over shifts of up to
// `maxShift` samples, and the shift that gave it.
double BestCorrelation(const std::vector<double> &a, const std::vector<double> &b, int maxShift, int *shift = nullptr);

// Loads the ACM entry points for the tests of one test case, as start-up does.
class AcmTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    bool loadedHere = false;
};

#endif

// Helpers of the sound decoder tests (see decode_fixture.h).
#include "sound/decode_fixture.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "common/test_util.h"
#include "sound/sound.h"

#include "file/stream.h"
#include "frame/memory.h"

using namespace quill;

// Joins the fixture folder and `name`, then turns every '/' into '\', so "tone44k.mp3" ends up as
// a path with backslashes throughout.
std::string SoundData(const std::string &name) {
    std::string path = std::string(QUILL_SOUND_DATA) + "/" + name;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string Le16Bytes(int value) {
    std::string s(2, '\0');
    s[0] = (char)(value & 0xFF);
    s[1] = (char)((value >> 8) & 0xFF);
    return s;
}

std::string Le32Bytes(uint32_t value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = (char)((value >> (8 * i)) & 0xFF);
    return s;
}

// Each chunk is its id, a little-endian length (`declared` when >= 0, otherwise the body's size)
// and its body. The pad byte counts in the RIFF size but not in its chunk's length. For example,
// one "data" chunk of 3 bytes with padding gives a RIFF size of 4 + 8 + 3 + 1 = 16.
std::string RiffWave(const std::vector<WaveChunk> &chunks, bool pad) {
    std::string body = "WAVE";
    for (const WaveChunk &c : chunks) {
        body += c.id + Le32Bytes((uint32_t)(c.declared >= 0 ? c.declared : (int64_t)c.body.size())) + c.body;
        if (pad && (c.body.size() & 1)) body += '\0';
    }
    return "RIFF" + Le32Bytes((uint32_t)body.size()) + body;
}

// The fields come to 18 bytes, ending with a zero extra-size word; resize cuts that to 14 or 16,
// or pads with zeros past 18.
std::string FmtBody(int tag, int channels, int rate, int avgBytes, int blockAlign, int bits, int length) {
    std::string s = Le16Bytes(tag) + Le16Bytes(channels) + Le32Bytes((uint32_t)rate) + Le32Bytes((uint32_t)avgBytes) +
                    Le16Bytes(blockAlign) + Le16Bytes(bits) + Le16Bytes(0);
    s.resize((size_t)length, '\0');
    return s;
}

std::string PcmWave(int channels, int rate, int bits, const std::string &data) {
    // Block alignment is the bytes of one frame: 2 channels of 16 bits give 4, so 44100 Hz
    // averages 176400 bytes a second.
    int align = channels * bits / 8;
    return RiffWave({{"fmt ", FmtBody(1, channels, rate, rate * align, align, bits)}, {"data", data}});
}

std::string Ramp(int size) {
    std::string s((size_t)size, '\0');
    // Byte i is the low 8 bits of 7i + i/256. The i/256 term shifts each 256-byte stretch by one,
    // so i = 256 gives 1793, whose low byte is 1 where i = 0 gave 0.
    for (int i = 0; i < size; i++) s[(size_t)i] = (char)(i * 7 + i / 256);
    return s;
}

Decoded DecodeFile(const std::string &file, int skipFormats, int oggSampleBytes) {
    Decoded r;
    memset(&r.format, 0, sizeof r.format);
    r.decoded = -1;
    r.kind = -1;
    // The tracked block count is taken before opening, so the check below sees any block the
    // decoder or DecodeAll left behind.
    int32_t live = TrackedBlockCount();
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(file.data(), (int)file.size());
    SoundDecoder decoder{};
    r.opened = OpenDecoder(&decoder, &stream, skipFormats, oggSampleBytes, 0);
    if (r.opened == 0) {
        r.kind = decoder.kind;
        void *data = nullptr;
        int size = 0;
        r.decoded = DecodeAll(&decoder, &r.format, &data, &size);
        if (r.decoded == 0) {
            r.pcm.assign(static_cast<char *>(data), (size_t)size);
            // The decoded block is copied out and released here so that it does not count as left
            // behind.
            TrackedFree(data);
        }
        EXPECT_EQ(CloseDecoder(&decoder), 0);
    }
    // The stream is closed whether or not the decoder opened, and after CloseDecoder.
    stream.ops.close(stream.handle);
    EXPECT_EQ(TrackedBlockCount(), live) << "tracked memory left after closing";
    return r;
}

std::vector<double> Channel16(const std::string &pcm, int channels, int channel) {
    std::vector<double> out;
    // Starts at the channel's byte offset and steps one whole frame at a time, reading
    // little-endian signed samples. A trailing odd byte is dropped.
    for (size_t i = (size_t)channel * 2; i + 1 < pcm.size(); i += (size_t)channels * 2)
        out.push_back((int16_t)((uint8_t)pcm[i] | (uint8_t)pcm[i + 1] << 8));
    return out;
}

double ToneFrequency(const std::vector<double> &s, int rate) {
    // Rising crossings from below -t to above +t (t a tenth of the peak), so
    // that the near-silence of codec delay does not count, from the first to the last.
    double peak = 0;
    for (double v : s) peak = fabs(v) > peak ? fabs(v) : peak;
    double t = peak / 10;
    int first = -1, last = -1, count = 0;
    bool low = false;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] < -t) low = true;
        if (low && s[i] > t) {
            low = false;
            if (first < 0) first = (int)i;
            last = (int)i;
            count++;
        }
    }
    if (count < 2) return 0;
    // count - 1 whole periods lie between the first and last crossing: 11 crossings 1000 samples
    // apart at 44100 Hz give 441 Hz.
    return (double)(count - 1) * rate / (last - first);
}

ReferencePcm ReadReferenceWave(const std::string &path) {
    ReferencePcm r;
    std::string f = ReadFileBytes(path);
    // Skips the 12-byte RIFF header. The fmt fields are read at fixed offsets into the chunk body,
    // and odd-sized chunks are stepped over with their pad byte.
    size_t pos = 12;
    while (pos + 8 <= f.size()) {
        std::string id = f.substr(pos, 4);
        uint32_t size = (uint8_t)f[pos + 4] | (uint8_t)f[pos + 5] << 8 | (uint8_t)f[pos + 6] << 16 |
                        (uint32_t)(uint8_t)f[pos + 7] << 24;
        if (id == "fmt ") {
            r.channels = (uint8_t)f[pos + 10] | (uint8_t)f[pos + 11] << 8;
            r.rate = (uint8_t)f[pos + 12] | (uint8_t)f[pos + 13] << 8 | (uint8_t)f[pos + 14] << 16;
            r.bits = (uint8_t)f[pos + 22];
        } else if (id == "data") {
            r.pcm = f.substr(pos + 8, size);
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return r;
}

// Shift s pairs a[i] with b[i + s], and only overlapping samples count, normalised by their own
// energies. A silent overlap scores 0, and a starting value of -2 ensures the first shift is
// always kept.
double BestCorrelation(const std::vector<double> &a, const std::vector<double> &b, int maxShift, int *shift) {
    double best = -2;
    for (int s = -maxShift; s <= maxShift; s++) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); i++) {
            long j = (long)i + s;
            if (j < 0 || j >= (long)b.size()) continue;
            ab += a[i] * b[(size_t)j];
            aa += a[i] * a[i];
            bb += b[(size_t)j] * b[(size_t)j];
        }
        double c = aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
        if (c > best) {
            best = c;
            if (shift) *shift = s;
        }
    }
    return best;
}

void AcmTest::SetUp() {
    // loadedHere records that this test started decoding, so TearDown stops only what it started.
    if (gAcm.loaded) return;
    ASSERT_EQ(StartSoundDecoding(), 0);
    loadedHere = true;
}

void AcmTest::TearDown() {
    if (loadedHere) {
        EXPECT_EQ(StopSoundDecoding(), 0);
    }
}

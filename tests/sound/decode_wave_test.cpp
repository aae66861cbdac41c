// PCM WAVE files written byte by byte in the test: the chunk walk, the fmt
// fields, data that is cut short, and the skip flags.
#include <gtest/gtest.h>

#include "sound/decode_fixture.h"

using namespace quill;

namespace {

// Sets skip flags 2, 4 and 8 and leaves flags 1 and 16 clear; every case below expects kind 0 from
// it.
const int kAllButDirectShow = 2 | 4 | 8; // only the plain PCM attempt

// One file that must open, with the format fields and PCM bytes it is expected to give.
struct WaveCase {
    const char *what;
    std::string file;
    int channels, rate, bits;
    std::string pcm; // the bytes expected out
};

TEST(DecodeWave, ChunkLayoutsOpenAndGiveTheirData) {
    const std::string data = Ramp(400);
    // Seven bytes give the LIST chunk an odd size, so the chunk walk must step over its pad byte
    // to reach fact and data.
    const std::string odd = Ramp(7);
    const WaveCase cases[] = {
        {"plain 16-bit stereo", PcmWave(2, 22050, 16, data), 2, 22050, 16, data},
        {"8-bit mono", PcmWave(1, 8000, 8, data), 1, 8000, 8, data},
        {"bext before fmt",
         RiffWave({{"bext", std::string(602, 'b')}, {"fmt ", FmtBody(1, 2, 44100, 176400, 4, 16)}, {"data", data}}),
         2, 44100, 16, data},
        {"odd LIST chunk with its pad byte before data",
         RiffWave({{"fmt ", FmtBody(1, 1, 11025, 22050, 2, 16)}, {"LIST", odd}, {"fact", Le32Bytes(200)},
                   {"data", data}}),
         1, 11025, 16, data},
        // The bits field says 0: the block align of 4 over two channels gives 16.
        {"16-byte fmt", RiffWave({{"fmt ", FmtBody(1, 2, 44100, 176400, 4, 0, 16)}, {"data", data}}), 2, 44100, 16, data},
        // 10 of 1000 bytes are there: two whole 4-byte frames are played.
        {"data chunk larger than the file",
         RiffWave({{"fmt ", FmtBody(1, 2, 44100, 176400, 4, 16)}, {"data", data.substr(0, 10), 1000}}), 2, 44100, 16,
         data.substr(0, 8)},
        // A wrong average rate is not believed.
        {"average bytes of 0", RiffWave({{"fmt ", FmtBody(1, 2, 8000, 0, 4, 16)}, {"data", data}}), 2, 8000, 16, data},
        {"empty data", PcmWave(2, 44100, 16, ""), 2, 44100, 16, ""},
        // PCM has no extra bytes: a stray extra size is not looked at.
        {"extra size past the fmt body",
         RiffWave({{"fmt ", FmtBody(1, 2, 44100, 176400, 4, 16).replace(16, 2, Le16Bytes(40))}, {"data", data}}), 2,
         44100, 16, data},
    };
    // Each case decodes in full through DecodeFile, so a check failing names the case by its what
    // string.
    for (const WaveCase &c : cases) {
        Decoded d = DecodeFile(c.file, kAllButDirectShow);
        ASSERT_EQ(d.opened, 0) << c.what;
        EXPECT_EQ(d.kind, 0) << c.what;
        // Zero here means the whole decode succeeded, not only the open.
        EXPECT_EQ(d.decoded, 0) << c.what;
        EXPECT_EQ(d.format.wFormatTag, 1) << c.what;
        EXPECT_EQ(d.format.nChannels, c.channels) << c.what;
        EXPECT_EQ((int)d.format.nSamplesPerSec, c.rate) << c.what;
        EXPECT_EQ(d.format.wBitsPerSample, c.bits) << c.what;
        // The expected block align and average rate are derived from channels and bits, not read
        // from the file; for plain 16-bit stereo at 22050 Hz that is 4 bytes and 88200 bytes per
        // second, even where the file wrote 0.
        EXPECT_EQ(d.format.nBlockAlign, c.channels * c.bits / 8) << c.what;
        EXPECT_EQ((int)d.format.nAvgBytesPerSec, c.rate * c.channels * c.bits / 8) << c.what;
        EXPECT_EQ(d.format.cbSize, 0) << c.what;
        // Comparing whole strings also catches extra or missing bytes, and the size printed on
        // failure shows which.
        EXPECT_TRUE(d.pcm == c.pcm) << c.what << ": " << d.pcm.size() << " bytes";
    }
}

TEST(DecodeWave, BadLayoutsAndFieldsAreRefused) {
    const std::string data = Ramp(64);
    const std::string fmt = FmtBody(1, 2, 44100, 176400, 4, 16);
    struct Refused {
        const char *what;
        std::string file;
    } cases[] = {
        {"no WAVE id", "RIFF" + Le32Bytes(4) + "AVI "},
        {"no fmt chunk", RiffWave({{"data", data}})},
        {"LIST before fmt", RiffWave({{"LIST", "abcd"}, {"fmt ", fmt}, {"data", data}})},
        {"no data chunk", RiffWave({{"fmt ", fmt}, {"LIST", "abcd"}})},
        {"chunk size past the end", RiffWave({{"fmt ", fmt}, {"LIST", "abcd", 0x7FFFFFF0}, {"data", data}})},
        {"chunk size of 4 GiB - 1", RiffWave({{"fmt ", fmt}, {"LIST", "abcd", 0xFFFFFFFF}, {"data", data}})},
        {"odd chunk without its pad byte", RiffWave({{"fmt ", fmt}, {"LIST", "abc"}, {"data", data}}, false)},
        {"fmt size past the end", RiffWave({{"fmt ", fmt, 5000}})},
        {"fmt of 12 bytes", RiffWave({{"fmt ", fmt.substr(0, 12)}, {"data", data}})},
        {"zero channels", RiffWave({{"fmt ", FmtBody(1, 0, 44100, 176400, 4, 16)}, {"data", data}})},
        {"zero block align", RiffWave({{"fmt ", FmtBody(1, 2, 44100, 176400, 0, 16)}, {"data", data}})},
        {"16-byte fmt, zero channels", RiffWave({{"fmt ", FmtBody(1, 0, 44100, 176400, 4, 16, 16)}, {"data", data}})},
        {"zero rate", RiffWave({{"fmt ", FmtBody(1, 2, 0, 0, 4, 16)}, {"data", data}})},
        {"absurd rate", RiffWave({{"fmt ", FmtBody(1, 2, 2000000000, 0, 4, 16)}, {"data", data}})},
        {"block align not matching", RiffWave({{"fmt ", FmtBody(1, 2, 44100, 176400, 3, 16)}, {"data", data}})},
        {"12 bits", RiffWave({{"fmt ", FmtBody(1, 1, 44100, 88200, 2, 12)}, {"data", data}})},
        {"zero-length file", ""},
    };
    // Each of these must fail at the open, before any data is decoded.
    for (const Refused &c : cases) EXPECT_EQ(DecodeFile(c.file, kAllButDirectShow).opened, -1) << c.what;

    // Cut anywhere in the headers, the file is refused; cut in the data, it
    // gives the whole frames that are there.
    std::string whole = PcmWave(2, 44100, 16, data);
    // Tries every prefix of a valid 16-bit stereo file, from zero bytes up to one byte short of
    // the whole.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        Decoded d = DecodeFile(whole.substr(0, cut), kAllButDirectShow);
        // The bytes in front of the data: everything PcmWave wrote except the 64 data bytes.
        size_t header = whole.size() - data.size();
        if (cut < header) {
            EXPECT_EQ(d.opened, -1) << "cut at " << cut;
        } else {
            ASSERT_EQ(d.opened, 0) << "cut at " << cut;
            // Only whole 4-byte frames are kept: a cut 10 bytes into the data gives (10 / 4) x 4 =
            // 8 bytes, and a cut 3 bytes in gives none.
            EXPECT_TRUE(d.pcm == data.substr(0, (cut - header) / 4 * 4)) << "cut at " << cut;
        }
    }
}

// The flag values are added together, and each one that is set leaves one decoding attempt
// untried.
TEST(DecodeWave, SkipFlagsChooseTheAttempts) {
    std::string file = PcmWave(1, 8000, 16, Ramp(32));
    // With flag 1 clear the file still opens, even though every other attempt except the one
    // behind flag 16 is also allowed.
    EXPECT_EQ(DecodeFile(file, 0 | 16).opened, 0);
    // With all five flags set no attempt is left, so even a valid PCM file is refused.
    EXPECT_EQ(DecodeFile(file, 1 | 2 | 4 | 8 | 16).opened, -1);
}

} // namespace

// A corpus of broken sound files: every one is refused or decodes what is
// really there, without leaving memory behind and without holding much more
// memory than the file's own size.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "file/stream.h"
#include "frame/memory.h"
#include "sound/decode_fixture.h"

using namespace quill;

namespace {

struct Member {
    std::string what;
    std::string file;
};

std::vector<Member> Corpus() {
    std::vector<Member> corpus;
    auto add = [&](const std::string &what, const std::string &file) { corpus.push_back({what, file}); };
    std::string mp3 = ReadFileBytes(SoundData("tone22k.mp3"));
    std::string ima = ReadFileBytes(SoundData("tone_ima.wav"));
    std::string ogg = ReadFileBytes(SoundData("tone44k.ogg"));
    add("empty", "");
    // Cut in every header field: the first frame, the ADPCM WAVE's headers, Ogg's first pages.
    for (size_t cut = 1; cut <= 12; cut++) add("MP3 cut at " + std::to_string(cut), mp3.substr(0, cut));
    for (size_t cut = 1; cut <= 64; cut++) add("IMA WAVE cut at " + std::to_string(cut), ima.substr(0, cut));
    for (size_t cut : {4u, 28u, 58u, 100u, 400u, 3000u}) add("Ogg cut at " + std::to_string(cut), ogg.substr(0, cut));
    // Cut inside and between frames.
    for (size_t cut : {207u, 208u, 209u, 1000u, 4321u}) add("MP3 cut at " + std::to_string(cut), mp3.substr(0, cut));
    // ID3v2 headers: cut, sizes past the end, bytes that are not sync-safe, a footer flag.
    std::string id3 = std::string("ID3\x04\x00\x10\x00\x00\x01\x00", 10) + std::string(128, 'i') +
                      std::string("3DI\x04\x00\x10\x00\x00\x01\x00", 10);
    for (size_t cut = 1; cut < 10; cut++) add("ID3 cut at " + std::to_string(cut), id3.substr(0, cut));
    add("ID3 and frames", id3 + mp3);
    add("ID3 size past the end", std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + mp3);
    add("ID3 size not sync-safe", std::string("ID3\x03\x00\x00\xFF\xFF\xFF\xFF", 10) + mp3);
    add("ID3 and garbage", std::string("ID3\x03\x00\x00\x00\x00\x00\x20", 10) + std::string(2000, '\xA7'));
    add("ID3 and false sync", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + "\xFF\xF0\x00\x00" + mp3);
    // A frame with a refused header after good ones.
    std::string bad = mp3;
    bad.replace(208 * 4 + 2, 1, "\xF0");
    add("bit-rate index 15 in the fifth frame", bad);
    // A lone ID3v1 tag, and one after nothing but garbage.
    add("ID3v1 only", "TAG" + std::string(125, ' '));
    add("garbage and ID3v1", std::string(300, '\x01') + "TAG" + std::string(125, ' '));
    // WAVE sizes past the end of the file.
    std::string fmt = ima.substr(20, 20);
    add("IMA data chunk larger than the file", RiffWave({{"fmt ", fmt}, {"data", ima.substr(60, 300), 0x7FFFFF00}}));
    add("IMA fmt extra size past its body", RiffWave({{"fmt ", fmt.substr(0, 16) + Le16Bytes(30) + fmt.substr(18)},
                                                      {"data", ima.substr(60, 300)}}));
    add("WAVE with a fmt of 4 GiB", RiffWave({{"fmt ", fmt, 0xFFFFFFFF}}));
    // An Ogg Vorbis file whose last page claims 1.6 GB of samples, whole and cut.
    std::string claim = ReadFileBytes(SoundData("granule_claim.ogg"));
    add("Ogg claiming 400000000 samples", claim);
    add("Ogg claiming 400000000 samples, cut", claim.substr(0, claim.size() - 300));
    return corpus;
}

class DecodeHostile : public AcmTest {};

TEST_F(DecodeHostile, EveryMemberIsRefusedOrDecodedSafely) {
    int refused = 0, decoded = 0;
    for (const Member &m : Corpus()) {
        // Everything but DirectShow (its own test starts the library).
        StreamRef stream;
        stream.ops = MemoryStreamOps;
        stream.handle = OpenMemoryStream(m.file.data(), (int)m.file.size());
        int32_t live = TrackedBlockCount(), held = TrackedBytes();
        SoundDecoder d{};
        if (OpenDecoder(&d, &stream, 16, 2, 0) != 0) {
            refused++;
            EXPECT_EQ(TrackedBlockCount(), live) << m.what;
        } else {
            decoded++;
            // The encoded copy and two blocks of at most 1.34 s of 48 kHz stereo.
            EXPECT_LE(TrackedBytes() - held, 2 * (int64_t)m.file.size() + 2 * 257000) << m.what;
            WAVEFORMATEX format;
            void *pcm = nullptr;
            int got = -1;
            ASSERT_EQ(DecodeAll(&d, &format, &pcm, &got), 0) << m.what;
            EXPECT_GE(got, 0) << m.what;
            // What is held is what decoded, whatever size the file claims.
            EXPECT_LE(TrackedBlockSize(pcm), 200 * (int64_t)m.file.size() + 65536) << m.what;
            EXPECT_EQ(got % format.nBlockAlign, 0) << m.what;
            TrackedFree(pcm);
            EXPECT_EQ(CloseDecoder(&d), 0);
            EXPECT_EQ(TrackedBlockCount(), live) << m.what;
        }
        stream.ops.close(stream.handle);
    }
    // Both outcomes occur: cut files still give their whole frames.
    EXPECT_GT(refused, 50);
    EXPECT_GT(decoded, 5);
    EXPECT_EQ(VerifyAllTracked(), 0);
}

} // namespace

// Ogg Vorbis against libvorbisfile called directly, IMA ADPCM WAVE through
// ACM against sox's decoding, the same tone out of Ogg Vorbis and MP3, and
// seeking in every kind of decoder.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include "common/test_util.h"
#include "file/stream.h"
#include "frame/memory.h"
#include "quill.h"
#include "sound/decode_fixture.h"

using namespace quill;

namespace {

// ---- libvorbisfile over a string, without the library ----

struct OggSource {
    const std::string *bytes;
    size_t pos;
};
size_t SourceRead(void *buffer, size_t size, size_t count, void *source) {
    OggSource *s = static_cast<OggSource *>(source);
    size_t n = size * count;
    if (n > s->bytes->size() - s->pos) n = s->bytes->size() - s->pos;
    memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return size ? n / size : 0;
}
int SourceSeek(void *source, ogg_int64_t offset, int origin) {
    OggSource *s = static_cast<OggSource *>(source);
    ogg_int64_t base = origin == 0 ? 0 : origin == 1 ? (ogg_int64_t)s->pos : (ogg_int64_t)s->bytes->size();
    if (base + offset < 0 || base + offset > (ogg_int64_t)s->bytes->size()) return -1;
    s->pos = (size_t)(base + offset);
    return 0;
}
long SourceTell(void *source) { return (long)static_cast<OggSource *>(source)->pos; }

// Every sample libvorbisfile gives for `file`, 16-bit signed or 8-bit unsigned.
std::string VorbisfilePcm(const std::string &file, int sampleBytes, int *channels, int *rate) {
    OggSource source = {&file, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks = {SourceRead, SourceSeek, nullptr, SourceTell};
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return "";
    *channels = ov_info(&vf, -1)->channels;
    *rate = (int)ov_info(&vf, -1)->rate;
    std::string pcm;
    char buffer[4096];
    int section;
    long n;
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, sampleBytes, sampleBytes == 2, &section)) > 0)
        pcm.append(buffer, (size_t)n);
    ov_clear(&vf);
    return pcm;
}

const int kOnlyOgg = 1 | 2 | 8 | 16;

TEST(DecodeOgg, SamplesAreThoseOfLibvorbisfile) {
    std::string ogg = ReadFileBytes(SoundData("tone44k.ogg"));
    ASSERT_FALSE(ogg.empty());
    for (int bytes : {2, 1}) {
        int channels = 0, rate = 0;
        std::string expected = VorbisfilePcm(ogg, bytes, &channels, &rate);
        ASSERT_FALSE(expected.empty());
        Decoded d = DecodeFile(ogg, kOnlyOgg, bytes);
        ASSERT_EQ(d.opened, 0);
        EXPECT_EQ(d.kind, 2);
        EXPECT_EQ(d.format.nChannels, channels);
        EXPECT_EQ((int)d.format.nSamplesPerSec, rate);
        EXPECT_EQ(d.format.wBitsPerSample, 8 * bytes);
        EXPECT_EQ(d.format.nBlockAlign, channels * bytes);
        EXPECT_EQ((int)d.format.nAvgBytesPerSec, channels * bytes * rate);
        EXPECT_EQ(d.pcm.size(), expected.size()) << bytes << "-byte samples";
        EXPECT_TRUE(d.pcm == expected) << bytes << "-byte samples";
    }
}

TEST(DecodeOgg, SkipFlagFourLeavesOggUntried) {
    std::string ogg = ReadFileBytes(SoundData("tone44k.ogg"));
    EXPECT_EQ(DecodeFile(ogg, 1 | 2 | 8 | 16).opened, 0);
    EXPECT_EQ(DecodeFile(ogg, 1 | 2 | 4 | 8 | 16).opened, -1);
}

TEST(DecodeOgg, StreamsThatEndEarlyGiveWhatIsThere) {
    std::string ogg = ReadFileBytes(SoundData("tone44k.ogg"));
    int channels = 0, rate = 0;
    size_t full = VorbisfilePcm(ogg, 2, &channels, &rate).size();
    for (size_t cut : std::vector<size_t>{0, 4, 27, 60, 200, 1000, 3000, ogg.size() - 10}) {
        Decoded d = DecodeFile(ogg.substr(0, cut), kOnlyOgg);
        if (d.opened == 0) {
            EXPECT_LE(d.pcm.size(), full) << "cut at " << cut;
            EXPECT_EQ(d.pcm.size() % 4, 0u) << "cut at " << cut;
        }
    }
    // Headers cut off: refused.
    EXPECT_EQ(DecodeFile(ogg.substr(0, 200), kOnlyOgg).opened, -1);
}

// The last page of granule_claim.ogg claims 400000000 samples (1.6 GB of PCM)
// for two seconds of sound; sox decodes it to 354560 bytes (88640 frames: the
// claim also lifts the trim of the last packet). What decodes is what is
// kept, and the block holding it is sized from it.
TEST(DecodeOgg, ALengthClaimedByTheLastPageIsNotBelieved) {
    std::string ogg = ReadFileBytes(SoundData("granule_claim.ogg"));
    int channels = 0, rate = 0;
    std::string expected = VorbisfilePcm(ogg, 2, &channels, &rate);
    ASSERT_EQ(expected.size(), 354560u);
    int32_t live = TrackedBlockCount();
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(ogg.data(), (int)ogg.size());
    SoundDecoder d{};
    ASSERT_EQ(OpenDecoder(&d, &stream, kOnlyOgg, 2, 0), 0);
    WAVEFORMATEX format;
    void *pcm = nullptr;
    int size = -1;
    ASSERT_EQ(DecodeAll(&d, &format, &pcm, &size), 0);
    EXPECT_EQ(size, 354560);
    EXPECT_TRUE(std::string(static_cast<char *>(pcm), (size_t)(size > 0 ? size : 0)) == expected);
    EXPECT_LE(TrackedBlockSize(pcm), 354560 + 65536);
    TrackedFree(pcm);
    CloseDecoder(&d);
    stream.ops.close(stream.handle);
    EXPECT_EQ(TrackedBlockCount(), live);
}

// The budget for decoded sound (SetSoundDecodeLimit): a sound that decodes to
// exactly the budget is kept, one byte over it is refused with nothing left
// behind, whatever the file claims.
TEST(DecodeBudget, SoundsPastTheBudgetAreRefused) {
    struct BudgetCase {
        const char *what;
        std::string file;
        int skip;
        int bytes; // what the sound decodes to
    } cases[] = {
        {"PCM WAVE", PcmWave(2, 8000, 16, Ramp(40000)), 2 | 4 | 8 | 16, 40000},
        {"Ogg Vorbis claiming 1.6 GB", ReadFileBytes(SoundData("granule_claim.ogg")), kOnlyOgg, 354560},
        {"Ogg Vorbis", ReadFileBytes(SoundData("tone44k.ogg")), kOnlyOgg, 22050 * 4},
    };
    EXPECT_EQ(SetSoundDecodeLimit(0), -1);
    EXPECT_EQ(SetSoundDecodeLimit(-5), -1);
    for (const BudgetCase &c : cases) {
        ASSERT_EQ(SetSoundDecodeLimit(c.bytes), 0);
        Decoded kept = DecodeFile(c.file, c.skip);
        EXPECT_EQ(kept.decoded, 0) << c.what;
        EXPECT_EQ(kept.pcm.size(), (size_t)c.bytes) << c.what;
        ASSERT_EQ(SetSoundDecodeLimit(c.bytes - 1), 0);
        Decoded refused = DecodeFile(c.file, c.skip);
        EXPECT_EQ(refused.opened, 0) << c.what;
        EXPECT_EQ(refused.decoded, -1) << c.what;
    }
    ASSERT_EQ(SetSoundDecodeLimit(268435456), 0);
}

class DecodeAcmFormats : public AcmTest {};

TEST_F(DecodeAcmFormats, ImaAdpcmWaveDecodesAsSoxDecodesIt) {
    struct ImaCase {
        const char *name;
        int channels, rate;
        int samplesPerBlock; // from the fmt chunk: (block - 4 x channels) x 2 / channels + 1
    } cases[] = {
        {"tone_ima", 1, 22050, 505},  // 256-byte blocks
        {"tone_ima96", 2, 96000, 4089}, // 4096-byte blocks, larger than one conversion step
    };
    for (const ImaCase &c : cases) {
        std::string wave = ReadFileBytes(SoundData(std::string(c.name) + ".wav"));
        ReferencePcm ref = ReadReferenceWave(SoundData(std::string(c.name) + ".ref.wav"));
        ASSERT_EQ(ref.channels, c.channels) << c.name;
        Decoded d = DecodeFile(wave, 1 | 4 | 8 | 16);
        ASSERT_EQ(d.opened, 0) << c.name;
        EXPECT_EQ(d.kind, 1) << c.name;
        EXPECT_EQ(d.format.nChannels, c.channels) << c.name;
        EXPECT_EQ((int)d.format.nSamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(d.format.wBitsPerSample, 16) << c.name;
        // Both decoders follow the same published algorithm: the samples agree
        // closely and the lengths to within two ADPCM blocks.
        EXPECT_NEAR((double)d.pcm.size(), (double)ref.pcm.size(), 2.0 * c.samplesPerBlock * 2 * c.channels) << c.name;
        for (int ch = 0; ch < c.channels; ch++) {
            std::vector<double> a = Channel16(d.pcm, c.channels, ch), b = Channel16(ref.pcm, c.channels, ch);
            int shift = 0;
            EXPECT_GT(BestCorrelation(b, a, 20, &shift), 0.999) << c.name << " channel " << ch << " shift " << shift;
        }
        // The plain PCM attempt does not take a compressed file.
        EXPECT_EQ(DecodeFile(wave, 2 | 4 | 8 | 16).opened, -1) << c.name;
    }
}

TEST_F(DecodeAcmFormats, OggAndMp3OfOneToneSoundAlike) {
    for (const char *name : {"tone44k.ogg", "tone44k.mp3"}) {
        Decoded d = DecodeFile(ReadFileBytes(SoundData(name)), 16);
        ASSERT_EQ(d.opened, 0) << name;
        ASSERT_EQ(d.format.nChannels, 2) << name;
        double seconds = (double)d.pcm.size() / d.format.nAvgBytesPerSec;
        // Half a second of 440 Hz; MP3 adds up to two frames of delay and padding.
        EXPECT_NEAR(seconds, 0.5, 0.06) << name;
        for (int ch = 0; ch < 2; ch++)
            EXPECT_NEAR(ToneFrequency(Channel16(d.pcm, 2, ch), (int)d.format.nSamplesPerSec), 440.0, 2.0) << name;
    }
}

// A decoder over a file that stays open for DecodeBlock and SeekDecoder.
struct OpenFile {
    std::string bytes;
    StreamRef stream;
    SoundDecoder decoder{};
    int opened;
    OpenFile(const std::string &file, int skip) : bytes(file) {
        stream.ops = MemoryStreamOps;
        stream.handle = OpenMemoryStream(bytes.data(), (int)bytes.size());
        opened = OpenDecoder(&decoder, &stream, skip, 2, 0);
    }
    ~OpenFile() {
        if (opened == 0) CloseDecoder(&decoder);
        stream.ops.close(stream.handle);
    }
    std::string Read(int count) {
        std::string out((size_t)count, '\0');
        int n = DecodeBlock(&decoder, &out[0], count);
        out.resize(n > 0 ? (size_t)n : 0);
        return out;
    }
};

TEST_F(DecodeAcmFormats, SeekingInEveryKind) {
    struct SeekCase {
        const char *what;
        std::string file;
        int skip;
    } cases[] = {
        {"PCM", PcmWave(2, 8000, 16, Ramp(40000)), 2 | 4 | 8 | 16},
        {"ACM MP3", ReadFileBytes(SoundData("tone22k.mp3")), 1 | 2 | 4 | 16},
        {"Ogg Vorbis", ReadFileBytes(SoundData("tone44k.ogg")), 1 | 2 | 8 | 16},
    };
    for (SeekCase &c : cases) {
        int32_t live = TrackedBlockCount();
        std::string all = DecodeFile(c.file, c.skip).pcm;
        ASSERT_GT(all.size(), 30000u) << c.what;
        {
            OpenFile f(c.file, c.skip);
            ASSERT_EQ(f.opened, 0) << c.what;
            int align = f.decoder.outFormat.nBlockAlign;
            EXPECT_TRUE(f.Read(1000) == all.substr(0, 1000)) << c.what;
            // 10 bytes away from the position: nothing moves.
            SeekDecoder(&f.decoder, (1000 + 10) / align);
            EXPECT_TRUE(f.Read(100) == all.substr(1000, 100)) << c.what;
            SeekDecoder(&f.decoder, (1100 - 10) / align);
            EXPECT_TRUE(f.Read(100) == all.substr(1100, 100)) << c.what;
            // Forward past the current block, then back to the start.
            int ahead = 25000 / align;
            SeekDecoder(&f.decoder, ahead);
            EXPECT_TRUE(f.Read(500) == all.substr((size_t)ahead * align, 500)) << c.what;
            SeekDecoder(&f.decoder, 0);
            EXPECT_TRUE(f.Read(700) == all.substr(0, 700)) << c.what;
            // Read to the end: then 0, and a seek makes it play again.
            std::string rest = f.Read((int)all.size());
            EXPECT_EQ(rest.size(), all.size() - 700) << c.what;
            EXPECT_EQ(f.Read(10).size(), 0u) << c.what;
            SeekDecoder(&f.decoder, 100 / align);
            EXPECT_TRUE(f.Read(64) == all.substr(100, 64)) << c.what;
            // Past the end, however far: nothing to decode, and the way back is open.
            int last = (int)all.size() / align;
            for (int beyond : {last + 1000, 1 << 29, INT_MAX}) {
                SeekDecoder(&f.decoder, beyond);
                EXPECT_EQ(f.Read(4096).size(), 0u) << c.what << " at sample " << beyond;
                EXPECT_GE(f.decoder.outPos, 0) << c.what << " at sample " << beyond;
                SeekDecoder(&f.decoder, 200 / align);
                EXPECT_TRUE(f.Read(64) == all.substr(200, 64)) << c.what << " back from sample " << beyond;
            }
        }
        EXPECT_EQ(TrackedBlockCount(), live) << c.what;
    }
    SoundDecoder closed{};
    char byte;
    EXPECT_EQ(DecodeBlock(&closed, &byte, 1), -1);
    EXPECT_EQ(CloseDecoder(&closed), -1);
}

} // namespace

// MP3 decoding: frame headers against the published tables, the frame scan
// with ID3 tags, and lame-made files decoded through ACM against lame's own
// decoding of them.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "file/stream.h"
#include "frame/memory.h"
#include "sound/decode_fixture.h"
#include "sound/sound.h"
#include "sound/sound_scan.h"

using namespace quill;

namespace {

const int kOnlyMp3Acm = 1 | 2 | 4 | 16;

TEST(DecodeMp3, FrameHeadersFollowTheStandardTables) {
    struct HeaderCase {
        unsigned char bytes[4];
        int result, mpeg1, layer, bitRate, sampleRate, channels, frameBytes, samples;
    } cases[] = {
        // MPEG-2 Layer III, 64 kbit/s at 22050 Hz, mono: 208 bytes, 576 samples; 209 with padding.
        {{0xFF, 0xF3, 0x80, 0xC0}, 0, 0, 3, 64, 22050, 1, 208, 576},
        {{0xFF, 0xF3, 0x82, 0xC0}, 0, 0, 3, 64, 22050, 1, 209, 576},
        // MPEG-1 Layer III, 128 kbit/s at 44100 Hz, joint stereo: 417 bytes, 1152 samples.
        {{0xFF, 0xFB, 0x90, 0x64}, 0, 1, 3, 128, 44100, 2, 417, 1152},
        // MPEG-1 Layer II, 192 kbit/s at 48000 Hz: 576 bytes.
        {{0xFF, 0xFD, 0xA4, 0x00}, 0, 1, 2, 192, 48000, 2, 576, 1152},
        // MPEG-1 Layer I, 384 kbit/s at 32000 Hz: 4 x 144 bytes, 384 samples.
        {{0xFF, 0xFF, 0xC8, 0x00}, 0, 1, 1, 384, 32000, 2, 576, 384},
        // MPEG-2 Layer II, 160 kbit/s at 16000 Hz: 1440 bytes, 1152 samples.
        {{0xFF, 0xF5, 0xE8, 0xC0}, 0, 0, 2, 160, 16000, 1, 1440, 1152},
        {{0xFF, 0xE3, 0x80, 0xC0}, -1, 0, 0, 0, 0, 0, 0, 0}, // MPEG-2.5
        {{0xFF, 0xF9, 0x90, 0x00}, -1, 0, 0, 0, 0, 0, 0, 0}, // layer 00
        {{0xFF, 0xFB, 0x00, 0x00}, -1, 0, 0, 0, 0, 0, 0, 0}, // free format
        {{0xFF, 0xFB, 0xF0, 0x00}, -1, 0, 0, 0, 0, 0, 0, 0}, // bit-rate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, -1, 0, 0, 0, 0, 0, 0, 0}, // sample-rate index 3
        {{0xFE, 0xFB, 0x90, 0x00}, -1, 0, 0, 0, 0, 0, 0, 0}, // no sync
    };
    for (const HeaderCase &c : cases) {
        Mp3FrameHeader h;
        int result = ParseMp3FrameHeader(c.bytes, &h);
        EXPECT_EQ(result, c.result) << std::hex << (int)c.bytes[1] << " " << (int)c.bytes[2];
        if (result != 0 || c.result != 0) continue;
        EXPECT_EQ(h.mpeg1, c.mpeg1);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.bitRate, c.bitRate);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.frameBytes, c.frameBytes);
        EXPECT_EQ(h.samples, c.samples);
    }
}

// An ID3v2.4 tag with a footer in front and an ID3v1 tag behind `mp3`. The
// ID3v1 title holds a frame sync, which a scan into it would take as a frame.
std::string WithTags(const std::string &mp3) {
    std::string body(300, 'x');
    body[100] = '\xFF'; // tags hold any bytes; the scan starts after them
    body[101] = '\xFB';
    int size = (int)body.size();
    std::string syncSafe = {(char)((size >> 21) & 0x7F), (char)((size >> 14) & 0x7F), (char)((size >> 7) & 0x7F),
                            (char)(size & 0x7F)};
    std::string v2 = std::string("ID3\x04\x00\x10", 6) + syncSafe + body + std::string("3DI\x04\x00\x10", 6) + syncSafe;
    std::string v1 = "TAG" + std::string("\xFF\xFB\x90\x64", 4) + std::string(121, ' ');
    return v2 + mp3 + v1;
}

int ScanFrames(const std::string &file, Mp3Frames *frames) {
    StreamRef s;
    s.ops = MemoryStreamOps;
    s.handle = OpenMemoryStream(file.data(), (int)file.size());
    int result = ScanMp3Frames(&s, frames);
    s.ops.close(s.handle);
    return result;
}

TEST(DecodeMp3, TagsAroundTheFramesAreLeftOut) {
    std::string mp3 = ReadFileBytes(SoundData("tone22k.mp3"));
    ASSERT_FALSE(mp3.empty());
    Mp3Frames bare, tagged;
    ASSERT_EQ(ScanFrames(mp3, &bare), 0);
    ASSERT_EQ(ScanFrames(WithTags(mp3), &tagged), 0);
    // The frames start right after the tag, its 10-byte header and its 10-byte footer.
    EXPECT_EQ(tagged.dataPos, 10 + 300 + 10);
    EXPECT_EQ(tagged.dataEnd - tagged.dataPos, (int)mp3.size());
    EXPECT_EQ(tagged.totalSamples, bare.totalSamples);
    // 64 kbit/s at 22050 Hz: every frame holds 208 or 209 bytes and 576 samples.
    EXPECT_GE(bare.totalSamples, (int64_t)mp3.size() / 209 * 576);
    EXPECT_LE(bare.totalSamples, (int64_t)mp3.size() / 208 * 576);
    EXPECT_EQ(bare.totalSamples % 576, 0);

    // The footer is the tag's: its bytes are not scanned (these would stop a scan as a bad header).
    std::string v24 = std::string("ID3\x04\x00\x10\x00\x00\x00\x04", 10) + "body" + std::string(10, '\xFF');
    ASSERT_EQ(ScanFrames(v24 + mp3, &tagged), 0);
    EXPECT_EQ(tagged.dataPos, 10 + 4 + 10);
    // Without the footer flag the same bytes are data, and a bad header.
    v24[5] = 0;
    EXPECT_EQ(ScanFrames(v24 + mp3, &tagged), -1);

    // "ID3" and garbage: no frame; sync bytes with a bad header: refused.
    EXPECT_EQ(ScanFrames(std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + std::string(500, '\x11'), &bare), -1);
    EXPECT_EQ(ScanFrames(std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + "abcde\xFF\xFB\xF0\x00" + mp3, &bare), -1);
    // A tag size past the end of the file.
    EXPECT_EQ(ScanFrames(std::string("ID3\x04\x00\x10\x7F\x7F\x7F\x7F", 10) + mp3, &bare), -1);
    EXPECT_EQ(ScanFrames("", &bare), -1);
}

class DecodeMp3Acm : public AcmTest {};

TEST_F(DecodeMp3Acm, LameFilesDecodeAsLameDecodesThem) {
    struct FileCase {
        const char *name;
        int channels, rate;
    } cases[] = {{"tone22k", 1, 22050}, {"tone44k", 2, 44100}};
    for (const FileCase &c : cases) {
        std::string mp3 = ReadFileBytes(SoundData(std::string(c.name) + ".mp3"));
        ReferencePcm ref = ReadReferenceWave(SoundData(std::string(c.name) + ".ref.wav"));
        ASSERT_EQ(ref.channels, c.channels) << c.name;
        Decoded d = DecodeFile(mp3, kOnlyMp3Acm);
        ASSERT_EQ(d.opened, 0) << c.name;
        EXPECT_EQ(d.kind, 1) << c.name;
        EXPECT_EQ(d.format.wFormatTag, 1) << c.name;
        EXPECT_EQ(d.format.nChannels, c.channels) << c.name;
        EXPECT_EQ((int)d.format.nSamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(d.format.wBitsPerSample, 16) << c.name;
        // lame leaves out the decoder delay and the last frame's padding; the
        // frames themselves are the same sound.
        int blockAlign = 2 * c.channels;
        int samples = (int)d.pcm.size() / blockAlign, refSamples = (int)ref.pcm.size() / blockAlign;
        EXPECT_NEAR(samples, refSamples, 2 * 1152) << c.name;
        for (int ch = 0; ch < c.channels; ch++) {
            int shift = 0;
            double r = BestCorrelation(Channel16(ref.pcm, c.channels, ch), Channel16(d.pcm, c.channels, ch), 1200,
                                       &shift);
            EXPECT_GT(r, 0.99) << c.name << " channel " << ch << " shift " << shift;
        }

        // The same frames inside ID3v2.4 (with footer) and ID3v1 tags give the same sound.
        Decoded tagged = DecodeFile(WithTags(mp3), kOnlyMp3Acm);
        ASSERT_EQ(tagged.opened, 0) << c.name;
        EXPECT_TRUE(tagged.pcm == d.pcm) << c.name;
    }
}

// A short file at a low bit rate: eleven 36-byte frames (72000 x 8 kbit/s /
// 16000 Hz) of 576 samples. lame's decoding of it leaves out its 529 samples
// of decoder delay; the converter's must hold every frame's samples, the
// last ones too.
TEST_F(DecodeMp3Acm, ShortLowRateFileKeepsItsLastFrames) {
    std::string mp3 = ReadFileBytes(SoundData("tone16k8.mp3"));
    ReferencePcm ref = ReadReferenceWave(SoundData("tone16k8.ref.wav"));
    ASSERT_EQ(mp3.size(), 11 * 36u);
    ASSERT_EQ(ref.pcm.size() / 2, 11 * 576u - 529);
    Decoded d = DecodeFile(mp3, kOnlyMp3Acm);
    ASSERT_EQ(d.opened, 0);
    ASSERT_EQ(d.format.nChannels, 1);
    ASSERT_EQ((int)d.format.nSamplesPerSec, 16000);
    EXPECT_EQ(d.pcm.size() / 2, 11 * 576u);
    int shift = 0;
    EXPECT_GT(BestCorrelation(Channel16(ref.pcm, 1, 0), Channel16(d.pcm, 1, 0), 1200, &shift), 0.99) << shift;
}

} // namespace

namespace {

TEST(DecodeAcmEntryPoints, LoadedOnceAndNeededByBothAcmAttempts) {
    ASSERT_EQ(gAcm.loaded, 0);
    std::string mp3 = ReadFileBytes(SoundData("tone22k.mp3"));
    std::string ima = ReadFileBytes(SoundData("tone_ima.wav"));
    EXPECT_EQ(StopSoundDecoding(), -1);
    EXPECT_EQ(DecodeFile(mp3, 16).opened, -1);
    EXPECT_EQ(DecodeFile(ima, 16).opened, -1);
    ASSERT_EQ(StartSoundDecoding(), 0);
    EXPECT_EQ(StartSoundDecoding(), -1);
    EXPECT_EQ(DecodeFile(mp3, 16).kind, 1);
    EXPECT_EQ(DecodeFile(ima, 16).kind, 1);
    EXPECT_EQ(StopSoundDecoding(), 0);
    EXPECT_EQ(StopSoundDecoding(), -1);
    EXPECT_EQ(gAcm.acmStreamConvert, nullptr);
}

} // namespace

// MP3 through the DirectShow graph (skip flag 8 leaves ACM out), with the
// library started as a program starts it: COM, the window and its pump.
//
// Wine's DirectShow on these machines has no MPEG splitter that works (its
// splitters need GStreamer plugins that are not installed), so building the
// graph fails there: these tests check that failure path, its log line and
// that nothing is left behind. Where the graph can be built, the decoded
// sound is checked against lame's decoding instead.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "frame/memory.h"
#include "quill.h"
#include "sound/decode_fixture.h"

namespace {

class DecodeDirectShow : public AcmTest {
  protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillSoundDecoding");
        ASSERT_EQ(LibraryStartup(), 0);
        AcmTest::SetUp();
    }
    void TearDown() override {
        AcmTest::TearDown();
        LibraryShutdown();
    }
    static int CountLines(const std::string &text) {
        int n = 0;
        for (const LogLine &line : ReadLog())
            for (size_t at = line.text.find(text); at != std::string::npos; at = line.text.find(text, at + 1)) n++;
        return n;
    }
};

const char kGraphFailed[] = "グラフの構築に失敗しました";

TEST_F(DecodeDirectShow, Mp3DecodesOrFailsWithItsLogLine) {
    ReferencePcm ref = ReadReferenceWave(SoundData("tone44k.ref.wav"));
    int before = CountLines(kGraphFailed);
    Decoded d = DecodeFile(ReadFileBytes(SoundData("tone44k.mp3")), 1 | 2 | 4 | 8);
    if (d.opened == 0) {
        EXPECT_EQ(d.kind, 3);
        EXPECT_EQ(d.format.nChannels, 2);
        EXPECT_EQ((int)d.format.nSamplesPerSec, 44100);
        EXPECT_GT(BestCorrelation(Channel16(ref.pcm, 2, 0), Channel16(d.pcm, 2, 0), 1200), 0.99);
    } else {
        EXPECT_EQ(CountLines(kGraphFailed), before + 1);
    }
    EXPECT_EQ(CountDirectShowFilters(), 0) << "filters of ours left alive";
}

TEST_F(DecodeDirectShow, Id3AndGarbageFailsEveryAttempt) {
    std::string garbage = std::string("ID3\x03\x00\x00\x00\x00\x02\x00", 10) + std::string(300, '\x5A') +
                          std::string("\xFF\xFB\xF0\x00junk", 8) + std::string(500, '\x11');
    int before = CountLines(kGraphFailed);
    for (const std::string &file : {garbage, garbage.substr(0, 3), garbage.substr(0, 12)}) {
        Decoded d = DecodeFile(file, 0);
        EXPECT_EQ(d.opened, -1) << file.size() << " bytes";
    }
    // Only the DirectShow attempt writes to the log, once per file.
    EXPECT_EQ(CountLines(kGraphFailed), before + 3);
    EXPECT_EQ(CountDirectShowFilters(), 0);
}

} // namespace

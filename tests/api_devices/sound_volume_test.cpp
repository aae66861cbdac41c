// Volume and playback rate as heard: a tone played at several volumes, its
// level in the captured sound against the decibels the volume stands for,
// and played at twice its rate.
#include "sound/playback_fixture.h"

#include <initializer_list>

#include "common/test_util.h"
#include "quill.h"

namespace {

int OpenTone(const char *name, double hz, double seconds) {
    WriteFileBytes(name, MakeToneWave(hz, hz, seconds));
    return OpenSoundMem(name, 1, -1);
}

// What reached the sink while the sound played, without the driver's filler.
Capture PlayAndCapture(int sound) {
    long from = SinkSize();
    EXPECT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
    EXPECT_TRUE(PumpUntil([&] { return IsSoundMemPlaying(sound) != 1; })) << "the sound did not end";
    EXPECT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
    return WithoutUnderruns(ReadSink(from));
}

// The amplitude ratio of a level of hundredths of a decibel.
double RatioOfHundredthsOfDb(double db) { return pow(10.0, db / 2000.0); }

TEST_F(SoundTest, VolumeScalesTheLevelByItsDecibels) {
    int tone = OpenTone("tone.wav", 440, 0.5);
    ASSERT_NE(tone, -1);
    EXPECT_EQ(GetSoundMemVolume(tone), 255);
    double full = Rms(Audible(PlayAndCapture(tone).left));
    ASSERT_GT(full, 12000 / sqrt(2.0) * 0.9);
    for (int volume : {200, 128, 64, 20}) {
        SCOPED_TRACE(volume);
        ASSERT_EQ(SetSoundMemVolume(volume, tone), 0);
        EXPECT_EQ(GetSoundMemVolume(tone), volume);
        double level = Rms(Audible(PlayAndCapture(tone).left));
        // The documented mapping: 2000 log10(volume / 255) hundredths of a decibel, rounded.
        double db = floor(2000.0 * log10(volume / 255.0) + 0.5);
        EXPECT_NEAR(level / full, RatioOfHundredthsOfDb(db), RatioOfHundredthsOfDb(db) * 0.05);
    }
    ASSERT_EQ(SetSoundMemVolume(0, tone), 0);
    EXPECT_EQ(GetSoundMemVolume(tone), 0);
    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return IsSoundMemPlaying(tone) != 1; }));
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
    Capture silent = ReadSink(from);
    EXPECT_LT(Rms(silent.left), 1.0) << "volume 0 is silence";
    // Clamped, and kept for later starts.
    SetSoundMemVolume(400, tone);
    EXPECT_EQ(GetSoundMemVolume(tone), 255);
    SetSoundMemVolume(-3, tone);
    EXPECT_EQ(GetSoundMemVolume(tone), 0);
}

TEST_F(SoundTest, DoubleRatePlaysAnOctaveHigherInHalfTheTime) {
    int tone = OpenTone("rate.wav", 440, 1.0);
    ASSERT_NE(tone, -1);
    EXPECT_EQ(GetSoundMemFrequency(tone), 44100);
    ASSERT_EQ(SetSoundMemFrequency(88200, tone), 0);
    EXPECT_EQ(GetSoundMemFrequency(tone), 88200);
    std::vector<double> heard = Audible(PlayAndCapture(tone).left);
    ASSERT_GT(heard.size(), 0u);
    EXPECT_NEAR(CrossingsPerSample(heard) * kSinkRate, 880, 880 * 0.01);
    EXPECT_NEAR(heard.size() / kSinkRate, 0.5, 0.05);
    ASSERT_EQ(SetSoundMemFrequency(0, tone), 0);
    EXPECT_EQ(GetSoundMemFrequency(tone), 44100);
    heard = Audible(PlayAndCapture(tone).left);
    EXPECT_NEAR(CrossingsPerSample(heard) * kSinkRate, 440, 440 * 0.01);
}

TEST_F(SoundTest, BadHandlesAndRatesFail) {
    int tone = OpenTone("bad.wav", 440, 0.1);
    ASSERT_NE(tone, -1);
    EXPECT_EQ(SetSoundMemFrequency(99, tone), -1);
    EXPECT_EQ(SetSoundMemFrequency(200001, tone), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "再生周波数の値が範囲外です : 200001"), 0);
    EXPECT_EQ(GetSoundMemFrequency(tone), 44100);
    ASSERT_EQ(FreeSoundMem(tone), 0);
    EXPECT_EQ(SetSoundMemVolume(100, tone), -1);
    EXPECT_EQ(GetSoundMemVolume(tone), -1);
    EXPECT_EQ(SetSoundMemFrequency(22050, tone), -1);
    EXPECT_EQ(GetSoundMemFrequency(tone), -1);
}

} // namespace

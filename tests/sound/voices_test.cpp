// A sound of three buffers started four times, heard in what reached the
// sound card: its voices overlap, the fourth start takes the first voice
// again (restarting it, or leaving it be), the play time follows the latest
// voice, and a window deactivation in the middle pauses every voice where it
// is. The sound is a steady level (every sample 3000), so that the sink's
// level is 3000 times the number of voices playing, whatever their phase.
#include "sound/playback_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "window/window.h"

using namespace quill;

namespace {

const int kVoiceLevel = 3000;
const double kSoundMs = 4000;

// A PCM WAVE file of 16-bit stereo samples all of one value.
std::string MakeLevelWave(int16_t level, double seconds, int rate = 44100) {
    const int frames = (int)(seconds * rate);
    std::string data;
    for (int i = 0; i < 2 * frames; i++) data.append(reinterpret_cast<const char *>(&level), 2);
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    std::string fmt = u16(1) + u16(2) + u32(rate) + u32(rate * 4) + u16(4) + u16(16);
    return "RIFF" + u32((uint32_t)(4 + 8 + fmt.size() + 8 + data.size())) + "WAVE" + "fmt " + u32(16) + fmt +
           "data" + u32((uint32_t)data.size()) + data;
}

// A stretch of the sink where a number of voices played, and how long.
struct Stretch {
    int voices;
    double ms;
};

// The sink's left channel cut into 5 ms windows, each read as a number of
// voices when its mean lies within a fifth of a voice of one; windows between
// (the resampler's ripple at a step) count for nothing, and stretches shorter
// than 30 ms (a mixing pass that caught a start or a pause half done) join
// their neighbours.
std::vector<Stretch> VoiceStretches(const std::vector<double> &left) {
    const size_t window = (size_t)(kSinkRate * 5 / 1000);
    std::vector<Stretch> stretches;
    for (size_t at = 0; at + window <= left.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; i++) sum += left[i];
        const double voices = sum / window / kVoiceLevel;
        const int n = (int)lround(voices);
        if (fabs(voices - n) > 0.2) continue;
        if (!stretches.empty() && stretches.back().voices == n) stretches.back().ms += 5;
        else stretches.push_back({n, 5});
    }
    std::vector<Stretch> joined;
    for (const Stretch &s : stretches) {
        if (s.voices == 0) continue; // silence before and after
        if (s.ms < 30) continue;
        if (!joined.empty() && joined.back().voices == s.voices) joined.back().ms += s.ms;
        else joined.push_back(s);
    }
    return joined;
}

std::string Describe(const std::vector<Stretch> &stretches) {
    std::string text;
    for (const Stretch &s : stretches) text += std::to_string(s.voices) + " voices " + std::to_string((int)s.ms) + " ms; ";
    return text;
}

class SoundVoices : public SoundTest {};

// The starts are spaced by the play time of the voice each made (the sound's
// own time, which the sink keeps): 300 ms, 900 ms, then 1500 ms before the
// fourth start. Voice A starts first, B second, C third; each lasts the
// sound's 4000 ms unless restarted. From the starts, worked by hand:
//   restarted A: 1 voice 300, 2 voices 900, 3 voices 4000 - 900 (until B
//     ends), 2 voices 900 (until C ends), 1 voice 1500 (the restarted A);
//   A left be:   1 voice 300, 2 voices 900, 3 voices 4000 - 1200 (until A
//     ends), 2 voices 300 (until B ends), 1 voice 900 (until C ends).
// In the first run the window is deactivated for a while as the restarted A
// plays alone: the pause takes nothing from it.
TEST_F(SoundVoices, ThreeBuffersStartedFourTimesOverlapInTurn) {
    WriteFileBytes("level.wav", MakeLevelWave(kVoiceLevel, kSoundMs / 1000));
    for (int restart = 1; restart >= 0; restart--) {
        SCOPED_TRACE(restart ? "fourth start from the top" : "fourth start leaving the voice be");
        int sound = OpenSoundMem("level.wav", 3, -1);
        ASSERT_NE(sound, -1);
        const long from = SinkSize();
        const int gaps[3] = {300, 900, 1500};
        for (int start = 0; start < 3; start++) {
            const long before = SinkSize();
            ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
            EXPECT_LE(GetSoundMemPlayTime(sound), SinkMsSince(before) + kMixPassMs) << "start " << start;
            ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(sound) >= gaps[start]; }, 60000));
        }
        const long beforeFourth = SinkSize();
        const int played = GetSoundMemPlayTime(sound); // C's, as the fourth start comes
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, restart), 0);
        if (restart) {
            EXPECT_LE(GetSoundMemPlayTime(sound), SinkMsSince(beforeFourth) + kMixPassMs) << "the first voice restarted";
        } else {
            // The first voice plays on: the play time is its own, past all
            // three gaps, less a mixer pass at each of the two later starts
            // (each voice's cursor moves a pass at a time, in its own step).
            EXPECT_GE(GetSoundMemPlayTime(sound), 300 + 900 + 1500 - 2 * kMixPassMs);
        }
        EXPECT_EQ(IsSoundMemPlaying(sound), 1);
        if (restart) {
            // Once B and C have ended (C's end is 4000 - played into the
            // restarted A), the window goes inactive for a while.
            ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(sound) >= kSoundMs - played + 200; }, 60000));
            HandleActivation(WA_INACTIVE, 0);
            EXPECT_EQ(IsSoundMemPlaying(sound), 0) << "the voice pauses with the window";
            const int pausedAt = GetSoundMemPlayTime(sound);
            ASSERT_TRUE(SleepUntilSinkGrows(SinkSize(), 300));
            EXPECT_EQ(GetSoundMemPlayTime(sound), pausedAt);
            HandleActivation(WA_ACTIVE, 0);
            EXPECT_EQ(IsSoundMemPlaying(sound), 1) << "and plays on with it";
        }
        ASSERT_TRUE(PumpUntil([&] { return IsSoundMemPlaying(sound) == 0; }, 60000)) << "the voices did not end";
        ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
        const std::vector<Stretch> heard = VoiceStretches(WithoutUnderruns(ReadSink(from)).left);
        SCOPED_TRACE(Describe(heard));
        ASSERT_EQ(heard.size(), 5u);
        const int voices[5] = {1, 2, 3, 2, 1};
        for (int i = 0; i < 5; i++) EXPECT_EQ(heard[i].voices, voices[i]) << "stretch " << i;
        // Stretches that start or end with a start are known to a mixing
        // pass; those between two ends of voices to the resampler's ripple.
        const double pass = kMixPassMs + 10;
        EXPECT_GE(heard[0].ms, gaps[0] - pass) << "B starts as A has played 300 ms";
        EXPECT_GE(heard[1].ms, gaps[1] - pass) << "C starts as B has played 900 ms";
        if (restart) {
            EXPECT_NEAR(heard[1].ms + heard[2].ms, kSoundMs, 20) << "B lasts the whole sound";
            EXPECT_NEAR(heard[3].ms, heard[1].ms, 20) << "C ends as long after B as it started";
            // The restarted A ends last, the pause taking nothing from it.
            EXPECT_GE(heard[4].ms, played - 20);
            EXPECT_LE(heard[4].ms, played + 200);
        } else {
            EXPECT_NEAR(heard[0].ms + heard[1].ms + heard[2].ms, kSoundMs, 20) << "A lasts the whole sound";
            EXPECT_NEAR(heard[3].ms, heard[0].ms, 20) << "B ends as long after A as it started";
            EXPECT_NEAR(heard[4].ms, heard[1].ms, 20) << "C ends as long after B as it started";
        }
        EXPECT_EQ(FreeSoundMem(sound), 0);
    }
}

} // namespace

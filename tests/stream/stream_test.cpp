// Stream sounds as a program meets them: what reaches the sound card (the test
// harness's file sink) when a stream plays once, loops, halts and continues,
// plays several segments or shares a ring; the log lines of refused segments;
// long MP3 files made by sox and lame at set-up; memory while a 60-minute
// sound plays; and the refill keeping up under load and on one processor.
#include "sound/playback_fixture.h"

#include <psapi.h>

#include <functional>
#include <utility>

#include "frame/memory.h"
#include "sound/sound_device.h"

using namespace quill;

namespace {

const double kAmplitude = 12000;

std::string DataPath(const char *name) { return std::string(QUILL_STREAM_DATA) + "/" + name; }

// A 16-bit WAVE file of consecutive sine pieces (frequency, seconds), the
// phase running on from piece to piece, the same on both channels (or one).
std::string MakePiecesWave(const std::vector<std::pair<double, double>> &pieces, int rate = 44100,
                           int channels = 2) {
    std::string data;
    double phase = 0;
    for (const auto &piece : pieces) {
        const int frames = (int)lround(piece.second * rate);
        for (int i = 0; i < frames; i++) {
            int16_t v = (int16_t)lround(kAmplitude * sin(phase));
            for (int c = 0; c < channels; c++) data.append(reinterpret_cast<const char *>(&v), 2);
            phase += 2 * kPi * piece.first / rate;
            if (phase > 2 * kPi) phase -= 2 * kPi;
        }
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    std::string fmt = u16(1) + u16((uint16_t)channels) + u32(rate) + u32(rate * 2 * channels) +
                      u16((uint16_t)(2 * channels)) + u16(16);
    return "RIFF" + u32((uint32_t)(4 + 8 + fmt.size() + 8 + data.size())) + "WAVE" + "fmt " + u32(16) + fmt +
           "data" + u32((uint32_t)data.size()) + data;
}

// A stream sound of one file, read from the file while it plays.
int OpenStream(const char *name, const std::string &wave, int sourceKind = QUILL_STREAM_FILE) {
    WriteFileBytes(name, wave);
    int sound = CreateStreamSoundMem();
    if (sound == -1 || AddStreamSegment(sound, name, 0, sourceKind, -1) != 0) return -1;
    return sound;
}

SoundRecord *Record(int handle) {
    return reinterpret_cast<SoundRecord *>(LookupHandleAny(&gSound.soundTable, handle));
}

// Where the signal is clearly present: first and last sample louder than a
// tenth of the loudest (n, n when there is none).
std::pair<size_t, size_t> AudibleRange(const std::vector<double> &samples) {
    double peak = 0;
    for (double s : samples) peak = fmax(peak, fabs(s));
    size_t first = samples.size(), last = samples.size();
    for (size_t i = 0; i < samples.size(); i++)
        if (peak > 0 && fabs(samples[i]) > peak / 10) {
            if (first == samples.size()) first = i;
            last = i;
        }
    return {first, last};
}

// How well the played part of a capture follows one sine of `hz`: each sample
// against the two before it (a sine obeys x[n+1] = 2 cos(w) x[n] - x[n-1]), so
// a gap, a jump back or stale data shows as a large deviation. The driver's
// filler (whole periods of exact zeros) splits the capture into stretches,
// each checked on its own without its first and last 5 ms.
struct SineCheck {
    double worst = 0;    // largest deviation, in sample units
    size_t worstAt = 0;  // its frame in the capture
    size_t checked = 0;  // frames checked
    int zeroRuns = 0;    // runs of 8 or more exact zeros shorter than the driver's period
};
SineCheck CheckSine(const Capture &capture, double hz) {
    SineCheck result;
    const std::vector<double> &x = capture.left;
    auto range = AudibleRange(x);
    if (range.first >= range.second) return result;
    const double c = 2 * cos(2 * kPi * hz / kSinkRate);
    const size_t edge = (size_t)(kSinkRate * 0.005);
    size_t start = range.first;
    for (size_t i = range.first; i <= range.second + 1; i++) {
        size_t end = i;
        if (i <= range.second) {
            while (end <= range.second && x[end] == 0 && capture.right[end] == 0) end++;
            if (end - i < 8) continue;
            if (end - i < 480) {
                result.zeroRuns++;
                i = end;
                continue;
            }
        }
        // A stretch [start, i) ends here.
        for (size_t n = start + edge; n + edge < i && n + 1 < x.size(); n++) {
            double deviation = fabs(x[n + 1] - c * x[n] + x[n - 1]);
            if (deviation > result.worst) {
                result.worst = deviation;
                result.worstAt = n;
            }
            result.checked++;
        }
        start = end;
        i = end;
    }
    return result;
}

// A deviation this large is a jump no resampled sine makes (a sine of this
// amplitude moves by about 1000 per sample at 1 kHz).
const double kLargestSineDeviation = 0.02 * kAmplitude;

// Frequency of the audible stretch from `from` seconds on, `seconds` long.
double FrequencyAt(const std::vector<double> &heard, double from, double seconds) {
    size_t a = (size_t)(from * kSinkRate), b = (size_t)((from + seconds) * kSinkRate);
    if (b > heard.size()) b = heard.size();
    if (a >= b) return 0;
    return CrossingsPerSample(std::vector<double>(heard.begin() + a, heard.begin() + b)) * kSinkRate;
}

class StreamTest : public SoundTest {};

// Played once: the tone, then silence, and the ring stops soon after the end;
// a new start plays it from its beginning again.
TEST_F(StreamTest, PlayedOnceEndsWithSilenceStopsAndStartsAgainFromTheBeginning) {
    // 1 s of 500 Hz then 1 s of 1000 Hz: the first half tells where it started.
    int sound = OpenStream("once.wav", MakePiecesWave({{500, 1.0}, {1000, 1.0}}));
    ASSERT_NE(sound, -1);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, round == 0 ? 1 : 0), 0);
        EXPECT_EQ(IsStreamPlaying(sound), 1);
        ASSERT_TRUE(PumpUntil([&] { return IsStreamPlaying(sound) == 0; })) << "the stream did not stop";
        // The 2 s of data end where the ring started (it is one second long):
        // the stopped ring's cursor is how much silence played after them.
        DWORD cursor = 0, writeCursor = 0;
        GetSoundBufPosition(&Record(sound)->buffers[0], &cursor, &writeCursor);
        EXPECT_LT(cursor / 176400.0, 0.125 + 0.06) << "the ring played on after the end of the data";
        EXPECT_EQ(IsSoundMemPlaying(sound), 0);
        EXPECT_EQ(GetSoundMemPlayTime(sound), 0);
        ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 3 * kMixPassMs));
        Capture capture = ReadSink(from);
        auto range = AudibleRange(capture.left);
        ASSERT_LT(range.first, range.second);
        // After the data (and the last quiet part of its last period): silence,
        // not what the ring held before.
        const size_t quiet = range.second + (size_t)(kSinkRate * 0.005);
        ASSERT_LT(quiet, capture.left.size());
        std::vector<double> after(capture.left.begin() + quiet, capture.left.end());
        ASSERT_GT(after.size(), (size_t)(kSinkRate * 0.05));
        EXPECT_LT(Rms(after), 1.0);
        Capture heard = WithoutUnderruns(capture);
        std::vector<double> tone = Audible(heard.left);
        EXPECT_NEAR(tone.size() / kSinkRate, 2.0, 0.05);
        EXPECT_NEAR(FrequencyAt(tone, 0.1, 0.8), 500, 5) << "it did not start from the beginning";
        EXPECT_NEAR(FrequencyAt(tone, 1.1, 0.8), 1000, 10);
        SineCheck first = CheckSine(capture, 500);
        EXPECT_EQ(first.zeroRuns, 0);
    }
}

// Looping: the waveform runs on across every loop point without a gap or a
// click, and the play time falls back at each loop, never past the length.
TEST_F(StreamTest, LoopRunsOnAcrossTheLoopPointAndItsPlayTimeFallsBack) {
    // 441 Hz fits 882 whole periods into the 2 s, so the loop itself is seamless.
    int sound = OpenStream("loop.wav", MakePiecesWave({{441, 2.0}}));
    ASSERT_NE(sound, -1);
    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_LOOP, 1), 0);
    // The play time at each poll, and how far the mixer got meanwhile (which,
    // give or take a mixing pass, is how far the play cursor moved).
    int falls = 0, highest = 0, last = -1;
    long lastSink = 0;
    EXPECT_TRUE(PumpUntil([&] {
        long sink = SinkSize();
        int t = GetSoundMemPlayTime(sound);
        if (last >= 0 && t < last) {
            falls++;
            // Back to the start of the sound, plus what played after the loop point.
            double expected = last + SinkMsSince(lastSink) - 2000;
            EXPECT_NEAR(t, expected, 3 * kMixPassMs) << "fall " << falls << " from " << last;
        }
        highest = t > highest ? t : highest;
        last = t;
        lastSink = sink;
        return falls >= 3;
    }, 60000));
    EXPECT_LE(highest, 2000);
    EXPECT_EQ(IsStreamPlaying(sound), 1);
    ASSERT_EQ(HaltSoundMem(sound), 0);
    EXPECT_EQ(IsStreamPlaying(sound), 0);
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 3 * kMixPassMs));
    Capture capture = ReadSink(from);
    SineCheck check = CheckSine(capture, 441);
    // Three loops were heard, nearly all of them checked.
    EXPECT_GT(check.checked / kSinkRate, 5.0);
    EXPECT_LT(check.worst, kLargestSineDeviation) << "a jump at " << check.worstAt / kSinkRate << " s";
    EXPECT_EQ(check.zeroRuns, 0);
}

// The segments play one after another, each as often as its loop count says.
TEST_F(StreamTest, SegmentsPlayInTurnAndAFourthOrAnotherFormatIsRefused) {
    WriteFileBytes("a.wav", MakePiecesWave({{500, 0.4}}));
    WriteFileBytes("b.wav", MakePiecesWave({{1000, 0.4}}));
    WriteFileBytes("c.wav", MakePiecesWave({{1500, 0.4}}));
    WriteFileBytes("slow.wav", MakePiecesWave({{500, 0.4}}, 22050));
    int sound = CreateStreamSoundMem();
    ASSERT_NE(sound, -1);
    ASSERT_EQ(AddStreamSegment(sound, "a.wav", 0, QUILL_STREAM_DECODED, -1), 0);
    ASSERT_EQ(AddStreamSegment(sound, "b.wav", 1, QUILL_STREAM_MEMORY, -1), 0);
    // Another format is refused, and leaves the sound as it was.
    EXPECT_EQ(AddStreamSegment(sound, "slow.wav", 0, QUILL_STREAM_FILE, -1), -1);
    ASSERT_EQ(AddStreamSegment(sound, "c.wav", 0, QUILL_STREAM_FILE, -1), 0);
    EXPECT_EQ(AddStreamSegment(sound, "a.wav", 0, QUILL_STREAM_FILE, -1), -1);
    std::vector<LogLine> log = ReadLog();
    EXPECT_NE(FindLogLine(log, "フォーマットの違う音声データは同時に使うことは出来ません"), -1);
    EXPECT_NE(FindLogLine(log, "ストリーム風サウンドの制御データ領域がいっぱいです"), -1);

    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return IsStreamPlaying(sound) == 0; }));
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 3 * kMixPassMs));
    std::vector<double> tone = Audible(WithoutUnderruns(ReadSink(from)).left);
    // a, b twice, c: 1.6 s.
    EXPECT_NEAR(tone.size() / kSinkRate, 1.6, 0.05);
    const double expected[] = {500, 1000, 1000, 1500};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(FrequencyAt(tone, 0.4 * i + 0.05, 0.3), expected[i], 15) << i;
    // Adding to a playing stream is refused.
    ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_LOOP, 1), 0);
    EXPECT_EQ(AddStreamSegmentMem(sound, "RIFF", 4, 0, QUILL_STREAM_MEMORY, -1), -1);
    EXPECT_NE(FindLogLine(ReadLog(), "既に再生中のストリームサウンドデータにデータを追加しようとしました"), -1);
}

// An intro played once and a segment that loops for ever: the loop goes on
// after the intro, and a start from the beginning plays the intro again.
TEST_F(StreamTest, IntroThenEndlessLoopStartsAgainWithTheIntro) {
    WriteFileBytes("intro.wav", MakePiecesWave({{330, 1.0}}));
    WriteFileBytes("loop.wav", MakePiecesWave({{660, 1.0}}));
    int sound = CreateStreamSoundMem();
    ASSERT_EQ(AddStreamSegment(sound, "intro.wav", 0, QUILL_STREAM_FILE, -1), 0);
    ASSERT_EQ(AddStreamSegment(sound, "loop.wav", -1, QUILL_STREAM_FILE, -1), 0);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
        ASSERT_TRUE(PumpUntilSinkGrows(from, 3500));
        EXPECT_EQ(IsStreamPlaying(sound), 1) << "the loop ended";
        ASSERT_EQ(HaltSoundMem(sound), 0);
        std::vector<double> heard = Audible(WithoutUnderruns(ReadSink(from)).left);
        EXPECT_NEAR(FrequencyAt(heard, 0.05, 0.9), 330, 5);
        for (double at = 1.05; at < 3.0; at += 1.0) EXPECT_NEAR(FrequencyAt(heard, at, 0.9), 660, 10) << at;
    }
}

// Halted, a stream continues where it stopped with fromStart 0 and starts
// again with fromStart 1.
TEST_F(StreamTest, HaltedStreamContinuesOrRestarts) {
    // Two seconds each of 400, 800 and 1200 Hz.
    int sound = OpenStream("steps.wav", MakePiecesWave({{400, 2.0}, {800, 2.0}, {1200, 2.0}}));
    ASSERT_NE(sound, -1);
    struct Case {
        int fromStart;
        double hz; // heard first after the new start
    } cases[] = {{0, 800}, {1, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fromStart);
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
        ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(sound) >= 2600; }));
        ASSERT_EQ(HaltSoundMem(sound), 0);
        int halted = GetSoundMemPlayTime(sound);
        ASSERT_LT(halted, 3600) << "halted too late to tell";
        EXPECT_EQ(IsStreamPlaying(sound), 0);
        ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 3 * kMixPassMs));
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, c.fromStart), 0);
        EXPECT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 0), -1) << "fromStart 0 on a playing stream";
        ASSERT_TRUE(PumpUntilSinkGrows(from, 600));
        std::vector<double> heard = Audible(WithoutUnderruns(ReadSink(from)).left);
        EXPECT_NEAR(FrequencyAt(heard, 0.02, 0.3), c.hz, 10);
        if (c.fromStart == 0) {
            EXPECT_GE(GetSoundMemPlayTime(sound), halted);
        }
        ASSERT_EQ(HaltSoundMem(sound), 0);
    }
}

// A sound over 180 seconds loads as a stream of its file image; one under it
// as a normal sound.
TEST_F(StreamTest, LongMp3BecomesAStreamOfOneSegment) {
    struct Case {
        const char *file;
        int kind;
    } cases[] = {{"tone179s.mp3", 0}, {"tone200s.mp3", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        int sound = OpenSoundMem(DataPath(c.file).c_str(), 1, -1);
        ASSERT_NE(sound, -1);
        SoundRecord *record = Record(sound);
        EXPECT_EQ(record->kind, c.kind);
        if (c.kind == 1) {
            EXPECT_EQ(record->stream.segmentCount, 1);
            EXPECT_EQ(record->stream.segments[0].sourceKind, 2);
            EXPECT_NEAR(record->stream.totalSamples / 22050.0, 200, 0.2);
        }
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
        EXPECT_TRUE(PumpUntilSinkGrows(from, 1000));
        EXPECT_EQ(IsSoundMemPlaying(sound), 1);
        std::vector<double> heard = Audible(WithoutUnderruns(ReadSink(from)).left);
        EXPECT_NEAR(ToneAmplitude(heard, 440, kSinkRate), 0.5 * 32768, 0.1 * 32768);
        EXPECT_EQ(FreeSoundMem(sound), 0);
    }
}

// Two streams of one format share one ring: the one started last plays. The
// ring's owner, deleted first, stays usable until its sharer goes too. A
// share handle of another format gives a ring of its own.
TEST_F(StreamTest, StreamsShareOneRing) {
    WriteFileBytes("low.wav", MakePiecesWave({{500, 2.0}}));
    WriteFileBytes("high.wav", MakePiecesWave({{1500, 2.0}}));
    WriteFileBytes("slow.wav", MakePiecesWave({{1000, 2.0}}, 22050));
    int first = CreateStreamSoundMem(), second = CreateStreamSoundMem(), other = CreateStreamSoundMem();
    ASSERT_EQ(AddStreamSegment(first, "low.wav", 0, QUILL_STREAM_FILE, -1), 0);
    ASSERT_EQ(AddStreamSegment(second, "high.wav", 0, QUILL_STREAM_FILE, first), 0);
    ASSERT_EQ(AddStreamSegment(other, "slow.wav", 0, QUILL_STREAM_FILE, first), 0);
    EXPECT_EQ(Record(second)->stream.sharedFrom, first);
    EXPECT_FALSE(Record(second)->buffers[0].created);
    EXPECT_EQ(Record(other)->stream.sharedFrom, -1);
    EXPECT_TRUE(Record(other)->buffers[0].created);

    ASSERT_EQ(StartSoundMem(first, QUILL_PLAY_LOOP, 1), 0);
    ASSERT_EQ(StartSoundMem(other, QUILL_PLAY_LOOP, 1), 0);
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 300));
    ASSERT_EQ(StartSoundMem(second, QUILL_PLAY_LOOP, 1), 0);
    EXPECT_EQ(IsStreamPlaying(first), 0);
    EXPECT_EQ(IsStreamPlaying(second), 1);
    EXPECT_EQ(IsStreamPlaying(other), 1);
    // From a mixing pass after the switch on: the second and the other, not the first.
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
    long from = SinkSize();
    ASSERT_TRUE(PumpUntilSinkGrows(from, 1500));
    std::vector<double> heard = WithoutUnderruns(ReadSink(from)).left;
    EXPECT_GT(ToneAmplitude(heard, 1500, kSinkRate), 0.8 * kAmplitude);
    EXPECT_GT(ToneAmplitude(heard, 1000, kSinkRate), 0.8 * kAmplitude);
    EXPECT_LT(ToneAmplitude(heard, 500, kSinkRate), 0.02 * kAmplitude);

    // The owner deleted while its ring is shared: its handle still answers.
    EXPECT_EQ(FreeSoundMem(first), 0);
    EXPECT_EQ(IsSoundMemPlaying(first), 0);
    EXPECT_EQ(IsStreamPlaying(second), 1);
    EXPECT_EQ(StartSoundMem(first, QUILL_PLAY_LOOP, 1), 0);
    EXPECT_EQ(IsStreamPlaying(first), 1);
    EXPECT_EQ(IsStreamPlaying(second), 0);
    // The sharer deleted: both are gone.
    EXPECT_EQ(FreeSoundMem(second), 0);
    EXPECT_EQ(IsSoundMemPlaying(second), -1);
    EXPECT_EQ(IsSoundMemPlaying(first), -1);
    EXPECT_EQ(IsStreamPlaying(other), 1);
    EXPECT_EQ(FreeSoundMem(other), 0);
}

// A 60-minute MP3 read from its file plays with little memory: the sound
// takes less than 2 MB of tracked memory.
TEST_F(StreamTest, SixtyMinuteMp3PlaysWithLittleMemory) {
    PROCESS_MEMORY_COUNTERS before{};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    ASSERT_EQ(SetCreateSoundDataType(QUILL_STREAM_FILE), 0);
    const int32_t startTracked = TrackedBytes();
    int sound = OpenSoundMem(DataPath("tone60min.mp3").c_str(), 1, -1);
    ASSERT_EQ(SetCreateSoundDataType(0), 0);
    ASSERT_NE(sound, -1);
    EXPECT_NEAR(Record(sound)->stream.totalSamples / 22050.0, 3600, 1);
    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
    int32_t mostTracked = 0;
    EXPECT_TRUE(PumpUntil([&] {
        mostTracked = TrackedBytes() > mostTracked ? TrackedBytes() : mostTracked;
        return SinkMsSince(from) >= 10000;
    }, 120000));
    // What the library holds for its window and device besides is the same
    // with or without the sound.
    EXPECT_LT(mostTracked - startTracked, 2 << 20);
    EXPECT_EQ(IsStreamPlaying(sound), 1);
    EXPECT_GE(GetSoundMemPlayTime(sound), 5000);
    PROCESS_MEMORY_COUNTERS after{};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    // The file is 14 MB and decodes to 150 MB: nothing near either is held.
    EXPECT_LT((double)after.WorkingSetSize - (double)before.WorkingSetSize, 8.0 * (1 << 20));
    std::vector<double> heard = Audible(WithoutUnderruns(ReadSink(from)).left);
    EXPECT_GT(heard.size() / kSinkRate, 8.0);
    EXPECT_NEAR(ToneAmplitude(heard, 440, kSinkRate), 0.5 * 32768, 0.1 * 32768);
    EXPECT_EQ(FreeSoundMem(sound), 0);
}

// 440.5 Hz: the ring is one second long, so data a second old is half a
// period out of step, and a refill that fell behind shows as a jump.
const double kOffRingHz = 440.5;

// The refill keeps up while the main thread draws 10000 boxes a frame.
TEST_F(StreamTest, RefillKeepsUpWhileTheMainThreadDraws) {
    int sound = OpenStream("busy.wav", MakePiecesWave({{kOffRingHz, 6.0}}));
    ASSERT_NE(sound, -1);
    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
    DWORD start = GetTickCount();
    int frames = 0;
    while (IsStreamPlaying(sound) == 1 && GetTickCount() - start < 120000) {
        ClearScreen(NULL);
        for (int i = 0; i < 10000; i++) {
            int x = (i * 37 + frames * 5) % 600, y = (i * 53) % 440;
            PaintBox(x, y, x + 40, y + 40, MakeColorCode(i & 255, (i >> 3) & 255, 128), 1);
        }
        PresentScreen();
        PumpMessages();
        frames++;
    }
    EXPECT_EQ(IsStreamPlaying(sound), 0) << "still playing after the deadline";
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 3 * kMixPassMs));
    Capture capture = ReadSink(from);
    SineCheck check = CheckSine(capture, kOffRingHz);
    EXPECT_GT(check.checked / kSinkRate, 5.0);
    EXPECT_LT(check.worst, kLargestSineDeviation) << "a jump at " << check.worstAt / kSinkRate << " s";
    EXPECT_EQ(check.zeroRuns, 0);
    EXPECT_NEAR(Audible(WithoutUnderruns(capture).left).size() / kSinkRate, 6.0, 0.05);
    RecordProperty("frames", frames);
}

} // namespace

// On one processor there is no refill thread: a program that pumps every 16 ms
// keeps the stream going. CTest runs this scenario as a program of its own
// (stream_one_processor), with a sound card of its own; it checks its own
// capture and prints what it found. The refill tops the ring up to 0.375 s
// ahead of the cursor, so a pump that comes more than about 0.3 s late (a
// machine too busy to run the program) cannot be kept up with: such a play is
// tried again, and the first one pumped on time is judged.
QUILL_CHILD_SCENARIO(stream_on_one_processor) {
    if (!SetProcessAffinityMask(GetCurrentProcess(), 1)) return 20;
    ChangeWindowMode(1);
    SetWindowCaption("QuillStreamOne");
    if (LibraryStartup() != 0) return 10;
    int code = gSound.refillThread ? 11 : 0;
    int sound = code ? -1 : OpenStream("one.wav", MakePiecesWave({{kOffRingHz, 4.0}}));
    if (!code && sound == -1) code = 12;
    const DWORD kLatestPump = 300;
    DWORD longestGap = 0;
    long from = 0;
    DWORD deadline = GetTickCount() + 100000;
    for (int attempt = 1; !code; attempt++) {
        from = SinkSize();
        if (StartSoundMem(sound, QUILL_PLAY_BACK, 1) != 0) code = 13;
        DWORD start = GetTickCount(), lastPump = start;
        longestGap = 0;
        while (!code && IsStreamPlaying(sound) == 1) {
            if (GetTickCount() - start > 60000) code = 14;
            PumpMessages();
            DWORD now = GetTickCount();
            if (now - lastPump > longestGap) longestGap = now - lastPump;
            lastPump = now;
            Sleep(16);
        }
        PumpFor(300);
        printf("play %d: longest pump gap %lu ms\n", attempt, (unsigned long)longestGap);
        if (longestGap <= kLatestPump) break;
        if (GetTickCount() > deadline) code = 17; // never pumped on time
    }
    LibraryShutdown();
    if (code) return code;
    Capture capture = ReadSink(from);
    SineCheck check = CheckSine(capture, kOffRingHz);
    double heard = Audible(WithoutUnderruns(capture).left).size() / kSinkRate;
    printf("checked %.2f s, worst deviation %.1f at %.3f s, zero runs %d, heard %.2f s\n", check.checked / kSinkRate,
           check.worst, check.worstAt / kSinkRate, check.zeroRuns, heard);
    if (check.checked / kSinkRate < 3.0 || fabs(heard - 4.0) > 0.05) return 15;
    if (check.worst >= kLargestSineDeviation || check.zeroRuns) return 16;
    return 0;
}

// Sound handles as a program meets them: what reaches the sound card (the
// test harness's file sink), the play rules of the handle calls, window
// activation, the device report in the log and the state after shut-down.
#include "sound/playback_fixture.h"

#include <tlhelp32.h>

#include <initializer_list>

#include "sound/decode_fixture.h"
#include "sound/sound.h"
#include "sound/sound_device.h"
#include "window/window.h"

using namespace quill;

namespace {

int OpenTone(const char *name, double leftHz, double rightHz, double seconds, int buffers = 1) {
    WriteFileBytes(name, MakeToneWave(leftHz, rightHz, seconds));
    return OpenSoundMem(name, buffers, -1);
}

SoundRecord *Record(int handle) {
    return reinterpret_cast<SoundRecord *>(LookupHandleAny(&gSound.soundTable, handle));
}

bool AllEnded(std::initializer_list<int> sounds) {
    for (int sound : sounds)
        if (IsSoundMemPlaying(sound) == 1) return false;
    return true;
}

// Plays `play` and returns what reached the sink until the sounds have ended
// and the mixer's last pass is in the sink, without the driver's filler.
template <typename Play> Capture CaptureUntilEnded(Play play, std::initializer_list<int> sounds) {
    long from = SinkSize();
    play();
    EXPECT_TRUE(PumpUntil([&] { return AllEnded(sounds); })) << "the sounds did not end";
    EXPECT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
    return WithoutUnderruns(ReadSink(from));
}

// The play cursor of each buffer of a sound, in bytes.
std::vector<DWORD> Cursors(int sound) {
    std::vector<DWORD> cursors;
    for (SoundBuf &buf : Record(sound)->buffers) {
        DWORD play = 0, write = 0;
        if (buf.created) GetSoundBufPosition(&buf, &play, &write);
        cursors.push_back(play);
    }
    return cursors;
}

// The status bits of each buffer of a sound (0 for a slot without one).
std::vector<DWORD> Statuses(int sound) {
    std::vector<DWORD> statuses;
    for (SoundBuf &buf : Record(sound)->buffers) {
        DWORD status = 0;
        if (buf.created) GetSoundBufStatus(&buf, &status);
        statuses.push_back(status);
    }
    return statuses;
}

} // namespace

TEST_F(SoundTest, ToneReachesTheSinkAtItsFrequencyAndLength) {
    int tone = OpenTone("tone.wav", 440, 440, 1.0);
    ASSERT_NE(tone, -1);
    Capture capture = CaptureUntilEnded([&] { ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0); }, {tone});
    std::vector<double> heard = Audible(capture.left);
    ASSERT_GT(heard.size(), 0u);
    EXPECT_NEAR(CrossingsPerSample(heard) * kSinkRate, 440, 440 * 0.01);
    EXPECT_NEAR(heard.size() / kSinkRate, 1.0, 0.05);
    EXPECT_NEAR(Rms(heard), 12000 / sqrt(2.0), 12000 * 0.05);
}

// Pan is in hundredths of a decibel: the far channel is attenuated by |pan| / 100 dB.
TEST_F(SoundTest, PanAttenuatesTheOtherChannel) {
    struct Case {
        int pan;
        double leftOverRight; // amplitude ratio, 0 meaning the right channel is silent
    } cases[] = {{-10000, 0}, {-300, pow(10, 300 / 2000.0)}, {0, 1}, {600, 1 / pow(10, 600 / 2000.0)}};
    int tone = OpenTone("pan.wav", 440, 440, 0.5);
    ASSERT_NE(tone, -1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pan);
        ASSERT_EQ(SetSoundMemPan(c.pan, tone), 0);
        Capture capture = CaptureUntilEnded([&] { ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0); }, {tone});
        double left = Rms(Audible(capture.left));
        double right = Rms(capture.right);
        if (c.leftOverRight == 0) {
            EXPECT_GT(left, 12000 / sqrt(2.0) * 0.9);
            EXPECT_LT(right, 1);
        } else {
            right = Rms(Audible(capture.right));
            ASSERT_GT(right, 0);
            EXPECT_NEAR(left / right, c.leftOverRight, c.leftOverRight * 0.05);
        }
    }
}

// Looping, so that the two play together however long the second start takes.
TEST_F(SoundTest, TwoSoundsPlayAtOnce) {
    int low = OpenTone("low.wav", 440, 440, 1.0);
    int high = OpenTone("high.wav", 1000, 1000, 1.0);
    ASSERT_NE(low, -1);
    ASSERT_NE(high, -1);
    ASSERT_EQ(StartSoundMem(low, QUILL_PLAY_LOOP, 1), 0);
    ASSERT_EQ(StartSoundMem(high, QUILL_PLAY_LOOP, 1), 0);
    // What the mixer sends from here on holds both (but for a pass begun
    // before the second start).
    long from = SinkSize();
    // Played until the sink holds enough sound besides the driver's filler
    // (the read is only tried once the sink has grown as much).
    const size_t skip = (size_t)(kSinkRate * 2 * kMixPassMs / 1000);
    const size_t wanted = skip + (size_t)kSinkRate / 2;
    std::vector<double> left;
    EXPECT_TRUE(PumpUntil([&] {
        if (SinkMsSince(from) < 2 * kMixPassMs + 500) return false;
        left = WithoutUnderruns(ReadSink(from)).left;
        return left.size() >= wanted;
    }));
    EXPECT_EQ(HaltSoundMem(low), 0);
    EXPECT_EQ(HaltSoundMem(high), 0);
    // Half a second holds both tones at nearly their own amplitude, and
    // nothing at a frequency neither has.
    ASSERT_GE(left.size(), wanted);
    std::vector<double> both(left.begin() + skip, left.begin() + skip + (size_t)kSinkRate / 2);
    EXPECT_NEAR(ToneAmplitude(both, 440, kSinkRate), 12000, 12000 * 0.1);
    EXPECT_NEAR(ToneAmplitude(both, 1000, kSinkRate), 12000, 12000 * 0.1);
    EXPECT_LT(ToneAmplitude(both, 700, kSinkRate), 12000 * 0.05);
}

TEST_F(SoundTest, BufferCountsAreClampedAndZeroBuffersCannotPlay) {
    WriteFileBytes("count.wav", MakeToneWave(440, 440, 0.1));
    struct Case {
        int asked, made;
    } cases[] = {{15, 10}, {10, 10}, {3, 3}, {1, 1}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        int sound = OpenSoundMem("count.wav", c.asked, -1);
        ASSERT_NE(sound, -1);
        EXPECT_EQ(Record(sound)->bufferCount, c.made);
        EXPECT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), c.made ? 0 : -1);
        EXPECT_EQ(FreeSoundMem(sound), 0);
        EXPECT_EQ(IsSoundMemPlaying(sound), -1);
    }
}

TEST_F(SoundTest, StartHaltAndContinue) {
    // Long enough to play on through every step however fast the mixer runs.
    int tone = OpenTone("long.wav", 440, 440, 30.0);
    ASSERT_NE(tone, -1);
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(tone) > 400; }));
    int before = GetSoundMemPlayTime(tone);
    // Starting a playing one-buffer sound with fromStart 0 leaves it playing on.
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 0), 0);
    EXPECT_GE(GetSoundMemPlayTime(tone), before);
    EXPECT_EQ(IsSoundMemPlaying(tone), 1);

    // Halted, it stays where it was while the mixer goes on, and fromStart 0
    // continues from there: it gets no further than what the mixer sent meanwhile.
    EXPECT_EQ(HaltSoundMem(tone), 0);
    EXPECT_EQ(IsSoundMemPlaying(tone), 0);
    int halted = GetSoundMemPlayTime(tone);
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 300));
    EXPECT_EQ(GetSoundMemPlayTime(tone), halted);
    long from = SinkSize();
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 0), 0);
    int continued = GetSoundMemPlayTime(tone);
    EXPECT_GE(continued, halted);
    EXPECT_LE(continued, halted + SinkMsSince(from) + kMixPassMs);

    // fromStart 1 goes back to the beginning.
    ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(tone) > halted + 400; }));
    from = SinkSize();
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    EXPECT_LE(GetSoundMemPlayTime(tone), SinkMsSince(from) + kMixPassMs);
    EXPECT_EQ(HaltSoundMem(tone), 0);
}

// The play time is that of the voice the latest start played. A sound of
// three buffers started four times plays its voices in turn (the fourth start
// takes the first voice again); each start's voice begins at 0 while the
// earlier ones play on further along.
TEST_F(SoundTest, PlayTimeFollowsTheLatestVoice) {
    int tone = OpenTone("voices.wav", 440, 440, 30.0, 3);
    ASSERT_NE(tone, -1);
    for (int start = 0; start < 4; start++) {
        SCOPED_TRACE(start);
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
        EXPECT_LE(GetSoundMemPlayTime(tone), SinkMsSince(from) + kMixPassMs);
        EXPECT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(tone) > 600; }, 20000));
    }
    EXPECT_EQ(HaltSoundMem(tone), 0);
}

TEST_F(SoundTest, PanIsClampedAndKept) {
    int tone = OpenTone("clamp.wav", 440, 440, 0.1);
    ASSERT_NE(tone, -1);
    struct Case {
        int asked, stored;
    } cases[] = {{20000, 10000}, {-20000, -10000}, {-300, -300}, {10000, 10000}};
    for (const Case &c : cases) {
        EXPECT_EQ(SetSoundMemPan(c.asked, tone), 0);
        EXPECT_EQ(Record(tone)->pan, c.stored);
    }
}

// The sink has no clock of its own, so the tests check what was played, not
// how long it took: when the wait ends, the whole sound has gone to the sink.
TEST_F(SoundTest, NormalPlayWaitsForTheEnd) {
    int tone = OpenTone("wait.wav", 440, 440, 3.0);
    ASSERT_NE(tone, -1);
    long from = SinkSize();
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_NORMAL, 1), 0);
    EXPECT_GE(SinkMsSince(from), 3000 - kMixPassMs);
    EXPECT_EQ(IsSoundMemPlaying(tone), 0);
    ASSERT_TRUE(PumpUntilSinkGrows(SinkSize(), 2 * kMixPassMs));
    EXPECT_NEAR(Audible(WithoutUnderruns(ReadSink(from)).left).size() / kSinkRate, 3.0, 0.1);
}

// The wait of a normal play ends when the window is closed.
volatile LONG gClosePosted = 0;
DWORD WINAPI CloseWindowSoon(LPVOID window) {
    Sleep(500);
    InterlockedExchange(&gClosePosted, 1);
    PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

QUILL_CHILD_SCENARIO(normal_play_ends_with_the_window) {
    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 10;
    // A minute of sound: it plays on long after the window is closed.
    WriteFileBytes("close.wav", MakeToneWave(440, 440, 60.0, 22050));
    int tone = OpenSoundMem("close.wav", 1, -1);
    if (tone == -1) return 11;
    HWND window = MainWindow();
    HANDLE closer = CreateThread(nullptr, 0, CloseWindowSoon, window, 0, nullptr);
    StartSoundMem(tone, QUILL_PLAY_NORMAL, 1);
    // The wait ended with the close, not with the sound: that stands (paused
    // with the window, or playing) part of the way through.
    bool afterClose = gClosePosted != 0;
    int at = GetSoundMemPlayTime(tone);
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    LibraryShutdown();
    return !afterClose ? 12 : at <= 0 ? 13 : 0;
}

TEST(SoundWindow, NormalPlayEndsWhenTheWindowCloses) {
    ChildResult r = RunChild("normal_play_ends_with_the_window", "close_during_play");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "12: the wait ended before the window was closed, 13: at the sound's end";
}

TEST_F(SoundTest, DeactivationPausesWhatPlaysAndActivationResumesIt) {
    int once = OpenTone("once.wav", 440, 440, 5.0);
    int loop = OpenTone("loop.wav", 1000, 1000, 0.3);
    int idle = OpenTone("idle.wav", 700, 700, 0.3);
    ASSERT_NE(once, -1);
    ASSERT_NE(loop, -1);
    ASSERT_NE(idle, -1);
    ASSERT_EQ(StartSoundMem(once, QUILL_PLAY_BACK, 1), 0);
    ASSERT_EQ(StartSoundMem(loop, QUILL_PLAY_LOOP, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(once) > 200; }));

    HandleActivation(WA_INACTIVE, 0);
    EXPECT_EQ(IsSoundMemPlaying(once), 0);
    EXPECT_EQ(IsSoundMemPlaying(loop), 0);
    int pausedAt = GetSoundMemPlayTime(once);
    ASSERT_TRUE(SleepUntilSinkGrows(SinkSize(), 300));
    EXPECT_EQ(GetSoundMemPlayTime(once), pausedAt);

    HandleActivation(WA_ACTIVE, 0);
    EXPECT_EQ(IsSoundMemPlaying(once), 1);
    EXPECT_EQ(IsSoundMemPlaying(loop), 1);
    EXPECT_EQ(IsSoundMemPlaying(idle), 0);
    // After the once-only sound has ended, many lengths of the loop later,
    // the loop still plays.
    EXPECT_TRUE(PumpUntil([&] { return IsSoundMemPlaying(once) == 0; }));
    EXPECT_EQ(IsSoundMemPlaying(loop), 1);
    EXPECT_EQ(HaltSoundMem(loop), 0);
}

// Every voice of a sound pauses with the window and comes back as it was:
// the looping one looping, the one played once not, each from where it
// stopped, and the buffer that was not playing stays silent.
TEST_F(SoundTest, DeactivationPausesEveryVoiceOfASound) {
    int tone = OpenTone("voices.wav", 440, 440, 30.0, 3);
    ASSERT_NE(tone, -1);
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_LOOP, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(tone) > 300; }));
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetSoundMemPlayTime(tone) > 300; }));
    std::vector<DWORD> before = Statuses(tone);
    int playing = 0, looping = 0;
    for (DWORD status : before) {
        playing += (status & DSBSTATUS_PLAYING) ? 1 : 0;
        looping += (status & DSBSTATUS_LOOPING) ? 1 : 0;
    }
    ASSERT_EQ(playing, 2);
    ASSERT_EQ(looping, 1);

    HandleActivation(WA_INACTIVE, 0);
    EXPECT_EQ(IsSoundMemPlaying(tone), 0);
    std::vector<DWORD> paused = Cursors(tone);
    // While the window is inactive the sink gets silence and no voice moves.
    long from = SinkSize();
    ASSERT_TRUE(SleepUntilSinkGrows(from, 2 * kMixPassMs + 300));
    std::vector<double> left = ReadSink(from).left;
    left.erase(left.begin(), left.begin() + (size_t)(kSinkRate * 2 * kMixPassMs / 1000));
    EXPECT_LT(Rms(left), 1);
    EXPECT_TRUE(Cursors(tone) == paused);

    from = SinkSize();
    HandleActivation(WA_ACTIVE, 0);
    std::vector<DWORD> resumed = Cursors(tone);
    double mixed = SinkMsSince(from) + kMixPassMs;
    EXPECT_TRUE(Statuses(tone) == before);
    for (int i = 0; i < kMaxSoundBuffers; i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(resumed[i], paused[i]);
        EXPECT_LE(resumed[i], paused[i] + mixed * 4 * 44100 / 1000);
    }
    EXPECT_EQ(HaltSoundMem(tone), 0);
}

// DirectSound makes no buffer of fewer than 4 bytes: sounds shorter than
// that load and play all the same, as silence or as their one sample. At the
// sink's own rate the sample reaches it as it is (a mono sample on both sides).
TEST_F(SoundTest, SoundsOfFewerThanFourBytesLoadAndPlay) {
    struct TinyCase {
        const char *what;
        int channels, bits;
        std::string data;
        double peak;
    } cases[] = {
        {"empty data chunk", 2, 16, "", 0},
        {"one 16-bit mono sample", 1, 16, Le16Bytes(16384), 16384},
        {"one 8-bit mono sample", 1, 8, "\xC0", 16384},
        {"one 8-bit stereo frame", 2, 8, "\xC0\xC0", 16384},
    };
    for (const TinyCase &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes("tiny.wav", PcmWave(c.channels, (int)kSinkRate, c.bits, c.data));
        int sound = OpenSoundMem("tiny.wav", 2, -1);
        ASSERT_NE(sound, -1);
        Capture capture = CaptureUntilEnded([&] { ASSERT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0); }, {sound});
        double peak = 0;
        for (double v : capture.left) peak = fmax(peak, fabs(v));
        for (double v : capture.right) peak = fmax(peak, fabs(v));
        EXPECT_NEAR(peak, c.peak, 16384 * 0.02);
        EXPECT_EQ(GetSoundMemPlayTime(sound), 0);
        EXPECT_EQ(FreeSoundMem(sound), 0);
    }
}

TEST_F(SoundTest, BadHandlesAndBadFilesFail) {
    WriteFileBytes("empty.wav", "");
    WriteFileBytes("noise.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    EXPECT_EQ(OpenSoundMem("missing.wav", 1, -1), -1);
    EXPECT_EQ(OpenSoundMem("empty.wav", 1, -1), -1);
    EXPECT_EQ(OpenSoundMem("noise.wav", 1, -1), -1);
    for (int bad : {-1, 0, 12345, (int)HandleTypeBits(HANDLE_GRAPH) | 1}) {
        EXPECT_EQ(StartSoundMem(bad, QUILL_PLAY_BACK, 1), -1);
        EXPECT_EQ(HaltSoundMem(bad), -1);
        EXPECT_EQ(SetSoundMemPan(0, bad), -1);
        EXPECT_EQ(IsSoundMemPlaying(bad), -1);
        EXPECT_EQ(GetSoundMemPlayTime(bad), -1);
        EXPECT_EQ(FreeSoundMem(bad), -1);
    }
    std::vector<LogLine> log = ReadLog();
    EXPECT_NE(FindLogLine(log, "右記のファイルのオープンに失敗しました：missing.wav"), -1);
    EXPECT_NE(FindLogLine(log, "右記の音声ファイルのロードに失敗しました_1：missing.wav"), -1);
    int failed = FindLogLine(log, "音声ファイルのＰＣＭへの変換に失敗しました");
    EXPECT_NE(failed, -1);
    EXPECT_NE(FindLogLine(log, "右記の音声ファイルのロードに失敗しました_2：empty.wav", failed), -1);

    // One second of 16-bit stereo at 44100 Hz is 176400 bytes: one frame
    // less than that as the budget refuses it, and says why.
    WriteFileBytes("budget.wav", MakeToneWave(440, 440, 1.0));
    ASSERT_EQ(SetSoundDecodeLimit(176400 - 4), 0);
    EXPECT_EQ(OpenSoundMem("budget.wav", 1, -1), -1);
    ASSERT_EQ(SetSoundDecodeLimit(176400), 0);
    int kept = OpenSoundMem("budget.wav", 1, -1);
    EXPECT_NE(kept, -1);
    EXPECT_EQ(Record(kept)->pcmSize, 176400);
    ASSERT_EQ(SetSoundDecodeLimit(268435456), 0);
    log = ReadLog();
    int past = FindLogLine(log, "音声データが展開後の大きさの上限 176396 バイトを超えています：budget.wav");
    EXPECT_NE(past, -1);
    EXPECT_EQ(FindLogLine(log, "音声ファイルを格納するメモリ領域の確保に失敗しました", past), -1)
        << "a sound past the budget is not a lack of memory";
    EXPECT_NE(FindLogLine(log, "右記の音声ファイルのロードに失敗しました_2：budget.wav", past), -1);
}

// A sound of more than three minutes (in whole seconds) becomes a stream
// sound of its file image; one of three minutes and a half second is loaded whole.
TEST_F(SoundTest, LongSoundBecomesAStream) {
    WriteFileBytes("long181.wav", MakeToneWave(440, 440, 181.5, 8000));
    WriteFileBytes("long180.wav", MakeToneWave(440, 440, 180.5, 8000));
    int longer = OpenSoundMem("long181.wav", 1, -1);
    int shorter = OpenSoundMem("long180.wav", 1, -1);
    ASSERT_NE(longer, -1);
    ASSERT_NE(shorter, -1);
    EXPECT_EQ(Record(shorter)->kind, 0);
    EXPECT_EQ(Record(shorter)->pcmSize, 180 * 8000 * 4 + 4000 * 4);
    EXPECT_EQ(Record(longer)->kind, 1);
    EXPECT_EQ(Record(longer)->pcmData, nullptr);
    EXPECT_EQ(Record(longer)->stream.segmentCount, 1);
    EXPECT_EQ(Record(longer)->stream.segments[0].sourceKind, 2);
    EXPECT_EQ(StartSoundMem(longer, QUILL_PLAY_BACK, 1), 0);
    EXPECT_EQ(IsSoundMemPlaying(longer), 1);
}

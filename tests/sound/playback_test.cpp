// Sound handles as a program meets them: what reaches the sound card (the
// test harness's file sink), the play rules of the handle calls, window
// activation, the device report in the log and the state after shut-down.
#include "sound/playback_fixture.h"

#include <tlhelp32.h>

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

// Plays `play` and returns what reached the sink while the program pumped for
// `ms` milliseconds afterwards.
template <typename Play> Capture CaptureWhile(Play play, DWORD ms) {
    long from = SinkSize();
    play();
    PumpFor(ms);
    return ReadSink(from);
}

} // namespace

TEST_F(SoundTest, ToneReachesTheSinkAtItsFrequencyAndLength) {
    int tone = OpenTone("tone.wav", 440, 440, 1.0);
    ASSERT_NE(tone, -1);
    Capture capture = CaptureWhile([&] { ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0); }, 1800);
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
        Capture capture = CaptureWhile([&] { ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0); }, 900);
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

TEST_F(SoundTest, TwoSoundsPlayAtOnce) {
    int low = OpenTone("low.wav", 440, 440, 1.0);
    int high = OpenTone("high.wav", 1000, 1000, 1.0);
    ASSERT_NE(low, -1);
    ASSERT_NE(high, -1);
    Capture capture = CaptureWhile(
        [&] {
            ASSERT_EQ(StartSoundMem(low, QUILL_PLAY_BACK, 1), 0);
            ASSERT_EQ(StartSoundMem(high, QUILL_PLAY_BACK, 1), 0);
        },
        1800);
    std::vector<double> heard = Audible(capture.left);
    ASSERT_GT(heard.size(), kSinkRate / 2);
    // The middle half second holds both tones at nearly their own amplitude,
    // and nothing at a frequency neither has.
    std::vector<double> middle(heard.begin() + heard.size() / 4, heard.begin() + heard.size() / 4 + (size_t)kSinkRate / 2);
    EXPECT_NEAR(ToneAmplitude(middle, 440, kSinkRate), 12000, 12000 * 0.1);
    EXPECT_NEAR(ToneAmplitude(middle, 1000, kSinkRate), 12000, 12000 * 0.1);
    EXPECT_LT(ToneAmplitude(middle, 700, kSinkRate), 12000 * 0.05);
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
    int tone = OpenTone("long.wav", 440, 440, 3.0);
    ASSERT_NE(tone, -1);
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    PumpFor(600);
    int before = GetSoundMemPlayTime(tone);
    EXPECT_GT(before, 400);
    // Starting a playing one-buffer sound with fromStart 0 leaves it playing on.
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 0), 0);
    EXPECT_GE(GetSoundMemPlayTime(tone), before);
    EXPECT_EQ(IsSoundMemPlaying(tone), 1);

    // Halted, it stays where it was, and fromStart 0 continues from there.
    EXPECT_EQ(HaltSoundMem(tone), 0);
    EXPECT_EQ(IsSoundMemPlaying(tone), 0);
    int halted = GetSoundMemPlayTime(tone);
    PumpFor(300);
    EXPECT_EQ(GetSoundMemPlayTime(tone), halted);
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 0), 0);
    EXPECT_GE(GetSoundMemPlayTime(tone), halted);
    EXPECT_LT(GetSoundMemPlayTime(tone), halted + 300);

    // fromStart 1 goes back to the beginning.
    EXPECT_EQ(StartSoundMem(tone, QUILL_PLAY_BACK, 1), 0);
    EXPECT_LT(GetSoundMemPlayTime(tone), 300);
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

// The sink has no clock of its own, so Wine's mixer runs through a buffer
// faster than real time: the tests check what was played, not how long it took.
TEST_F(SoundTest, NormalPlayWaitsForTheEnd) {
    int tone = OpenTone("wait.wav", 440, 440, 3.0);
    ASSERT_NE(tone, -1);
    long from = SinkSize();
    DWORD start = GetTickCount();
    ASSERT_EQ(StartSoundMem(tone, QUILL_PLAY_NORMAL, 1), 0);
    EXPECT_GE(GetTickCount() - start, 300u);
    EXPECT_EQ(IsSoundMemPlaying(tone), 0);
    PumpFor(100);
    EXPECT_NEAR(Audible(ReadSink(from).left).size() / kSinkRate, 3.0, 0.1);
}

// The wait of a normal play ends when the window is closed.
DWORD WINAPI CloseWindowSoon(LPVOID window) {
    Sleep(500);
    PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

QUILL_CHILD_SCENARIO(normal_play_ends_with_the_window) {
    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 10;
    WriteFileBytes("close.wav", MakeToneWave(440, 440, 30.0));
    int tone = OpenSoundMem("close.wav", 1, -1);
    if (tone == -1) return 11;
    HWND window = MainWindow();
    HANDLE closer = CreateThread(nullptr, 0, CloseWindowSoon, window, 0, nullptr);
    DWORD start = GetTickCount();
    StartSoundMem(tone, QUILL_PLAY_NORMAL, 1);
    DWORD took = GetTickCount() - start;
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    LibraryShutdown();
    return took >= 400 && took < 2500 ? 0 : 12;
}

TEST(SoundWindow, NormalPlayEndsWhenTheWindowCloses) {
    ChildResult r = RunChild("normal_play_ends_with_the_window", "close_during_play");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(SoundTest, DeactivationPausesWhatPlaysAndActivationResumesIt) {
    int once = OpenTone("once.wav", 440, 440, 1.5);
    int loop = OpenTone("loop.wav", 1000, 1000, 0.3);
    int idle = OpenTone("idle.wav", 700, 700, 0.3);
    ASSERT_NE(once, -1);
    ASSERT_NE(loop, -1);
    ASSERT_NE(idle, -1);
    ASSERT_EQ(StartSoundMem(once, QUILL_PLAY_BACK, 1), 0);
    ASSERT_EQ(StartSoundMem(loop, QUILL_PLAY_LOOP, 1), 0);
    PumpFor(200);

    HandleActivation(WA_INACTIVE, 0);
    EXPECT_EQ(IsSoundMemPlaying(once), 0);
    EXPECT_EQ(IsSoundMemPlaying(loop), 0);
    int pausedAt = GetSoundMemPlayTime(once);
    Sleep(300);
    EXPECT_EQ(GetSoundMemPlayTime(once), pausedAt);

    HandleActivation(WA_ACTIVE, 0);
    EXPECT_EQ(IsSoundMemPlaying(once), 1);
    EXPECT_EQ(IsSoundMemPlaying(loop), 1);
    EXPECT_EQ(IsSoundMemPlaying(idle), 0);
    // Long after the once-only sound and many lengths of the loop, the loop
    // still plays.
    PumpFor(1800);
    EXPECT_EQ(IsSoundMemPlaying(once), 0);
    EXPECT_EQ(IsSoundMemPlaying(loop), 1);
    EXPECT_EQ(HaltSoundMem(loop), 0);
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
}

// A sound of more than three minutes is still loaded whole (there are no
// stream sounds yet), and the log says so.
TEST_F(SoundTest, LongSoundLoadsWholeAndSaysSo) {
    WriteFileBytes("long181.wav", MakeToneWave(440, 440, 181.5, 8000));
    WriteFileBytes("long180.wav", MakeToneWave(440, 440, 180.5, 8000));
    int longer = OpenSoundMem("long181.wav", 1, -1);
    int shorter = OpenSoundMem("long180.wav", 1, -1);
    ASSERT_NE(longer, -1);
    ASSERT_NE(shorter, -1);
    EXPECT_EQ(Record(longer)->pcmSize, 181 * 8000 * 4 + 4000 * 4);
    std::vector<LogLine> log = ReadLog();
    const char *said = "180秒を超える音声ですが、ストリーム再生に対応していないため通常のサウンドとしてロードします：";
    EXPECT_NE(FindLogLine(log, std::string(said) + "long181.wav"), -1);
    EXPECT_EQ(FindLogLine(log, std::string(said) + "long180.wav"), -1);
    EXPECT_EQ(StartSoundMem(longer, QUILL_PLAY_BACK, 1), 0);
    EXPECT_EQ(IsSoundMemPlaying(longer), 1);
}

// The sound device's life: its report in the log, a second start, a machine
// without a sound card, and what is left after shut-down.
#include "sound/playback_fixture.h"

#include "frame/memory.h"
#include "sound/sound.h"
#include "sound/sound_device.h"

using namespace quill;

namespace {

// The line's tab depth relative to the first line of the report.
struct ReportLine {
    const char *text;
    int depth;
    bool prefix; // the text only begins the line
};

bool Matches(const LogLine &line, const ReportLine &want) {
    return want.prefix ? line.text.compare(0, strlen(want.text), want.text) == 0 : line.text == want.text;
}

} // namespace

TEST_F(SoundTest, DeviceReportIsIndented) {
    const ReportLine expected[] = {
        {"DirectSound の初期化を行います", 0, false},
        {"DirectSound インターフェースの取得を行います....  成功", 0, false},
        {"引き続きインターフェースの初期化処理...  成功", 0, false},
        {"DirectSound デバイスを列挙します", 1, false},
        {"モジュール名:", 2, true},
        {"最大サンプリングレート:", 1, true},
        {"利用可能サンプリング精度", 1, false},
        {" プライマリ １６bit = ", 1, true},
        {"利用可能チャンネル", 1, false},
        {" プライマリ MONO = ", 1, true},
        {"DirectSound の初期化は正常に終了しました", 0, false},
    };
    std::vector<LogLine> log = ReadLog();
    int at = FindLogLine(log, expected[0].text);
    ASSERT_NE(at, -1);
    const int base = log[at].tabs;
    for (const ReportLine &want : expected) {
        SCOPED_TRACE(want.text);
        while (at < (int)log.size() && !Matches(log[at], want)) at++;
        ASSERT_LT(at, (int)log.size());
        EXPECT_EQ(log[at].tabs - base, want.depth);
    }
    // The report names each rate in kHz with two decimals.
    int rates = FindLogLine(log, expected[0].text);
    while (rates < (int)log.size() && log[rates].text.find("最大サンプリングレート:") != 0) rates++;
    ASSERT_LT(rates, (int)log.size());
    EXPECT_NE(log[rates].text.find("KHz 最小サンプリングレート:"), std::string::npos);
    EXPECT_NE(log[rates + 1].text.find("総サウンドメモリ領域:"), std::string::npos);
}

TEST_F(SoundTest, SecondStartChangesNothing) {
    WriteFileBytes("kept.wav", MakeToneWave(440, 440, 0.3));
    int sound = OpenSoundMem("kept.wav", 2, -1);
    ASSERT_NE(sound, -1);
    IDirectSound *device = gSound.directSound;
    HANDLE thread = gSound.refillThread;
    size_t logSize = ReadFileBytes("Log.txt").size();

    EXPECT_EQ(StartSoundDevice(), -1);
    EXPECT_EQ(gSound.directSound, device);
    EXPECT_EQ(gSound.refillThread, thread);
    EXPECT_EQ(ReadFileBytes("Log.txt").size(), logSize);
    EXPECT_EQ(StartSoundMem(sound, QUILL_PLAY_BACK, 1), 0);
    EXPECT_EQ(IsSoundMemPlaying(sound), 1);
}

// After shut-down the refill thread has ended, no tracked block of the sound
// subsystem is left, and the sink got nothing after the device went.
QUILL_CHILD_SCENARIO(sound_shutdown_leaves_nothing) {
    int blocksBefore = TrackedBlockCount();
    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 10;
    if (!gSound.refillThread) return 11; // the test machines have more than one processor
    DWORD threadId = gSound.refillThreadId;
    WriteFileBytes("a.wav", MakeToneWave(440, 440, 2.0));
    int looping = OpenSoundMem("a.wav", 3, -1);
    int once = OpenSoundMem("a.wav", 1, -1);
    if (looping == -1 || once == -1) return 12;
    StartSoundMem(looping, QUILL_PLAY_LOOP, 1);
    StartSoundMem(once, QUILL_PLAY_BACK, 1);
    PumpFor(100);
    LibraryShutdown();
    if (gSound.directSound || gSound.primaryBuffer || gSound.silentBuffer || gSound.refillThread) return 13;
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    if (thread) {
        DWORD state = WaitForSingleObject(thread, 0);
        CloseHandle(thread);
        if (state != WAIT_OBJECT_0) return 14;
    }
    if (TrackedBlockCount() != blocksBefore) return 15;
    std::vector<LogLine> log = ReadLog();
    if (FindLogLine(log, "DirectSound の終了処理は正常に終了しました") == -1) return 16;
    return 0;
}

TEST(SoundShutdown, LeavesNoThreadMemoryOrDevice) {
    ChildResult r = RunChild("sound_shutdown_leaves_nothing", "shutdown");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
}

// Without a sound card the library still starts, says why in the log, and
// every sound call fails. CTest runs this scenario as a program of its own
// with an empty sound configuration (sound_without_card).
QUILL_CHILD_SCENARIO(no_sound_card) {
    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 10;
    WriteFileBytes("t.wav", MakeToneWave(440, 440, 0.2));
    int sound = OpenSoundMem("t.wav", 1, -1);
    int failures = (sound == -1) + (StartSoundMem(sound, QUILL_PLAY_BACK, 1) == -1) + (HaltSoundMem(sound) == -1) +
                   (SetSoundMemPan(0, sound) == -1) + (IsSoundMemPlaying(sound) == -1) +
                   (GetSoundMemPlayTime(sound) == -1) + (FreeSoundMem(sound) == -1);
    PumpFor(100);
    LibraryShutdown();
    if (failures != 7) return 11;
    std::vector<LogLine> log = ReadLog();
    int start = FindLogLine(log, "DirectSound の初期化を行います");
    if (start == -1) return 12;
    // Either the interface or its initialisation is refused, depending on
    // where the system notices that there is no card.
    if (FindLogLine(log, "DirectSound インターフェースの取得を行います....  DirectSoundインターフェースの作成に失敗しました",
                    start) == -1 &&
        FindLogLine(log, "引き続きインターフェースの初期化処理...  初期化に失敗しました", start) == -1)
        return 13;
    if (FindLogLine(log, "DirectSound の初期化は正常に終了しました", start) != -1) return 14;
    return 0;
}

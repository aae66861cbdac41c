// Background loading as a program meets it: graphs and sounds loaded with
// asynchronous loading on must draw and play as the same files loaded in the
// call, with every device call made on the main thread; queued loads run in
// their order, can be cancelled, and never outlive the library.
#include <gtest/gtest.h>

#include <d3dcommon.h>
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "frame/deferred.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/device_calls.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "quill.h"
#include "sound/playback_fixture.h"
#include "sound/sound_device.h"

using namespace quill;

namespace {

// ---- Fixtures made here ----

void Put16(std::string &s, size_t at, uint32_t v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)((v >> 8) & 0xFF);
}
void Put32(std::string &s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

const int kPictureWidth = 48, kPictureHeight = 40;

// Picture n: a pattern of its own without black pixels, 0x00RRGGBB.
uint32_t PictureColour(int n, int x, int y) {
    return (uint32_t)((x * 5 + n * 3) & 0xFF) << 16 | (uint32_t)((y * 6 + n * 11) & 0xFF) << 8 |
           ((uint32_t)(((x ^ y) + n * 29 + 1) & 0x7F) + 0x40);
}

std::string MakeBmp24(int n) {
    const int rowBytes = (kPictureWidth * 3 + 3) / 4 * 4;
    const uint32_t dataSize = (uint32_t)(rowBytes * kPictureHeight);
    std::string file(54 + dataSize, '\0');
    file[0] = 'B', file[1] = 'M';
    Put32(file, 2, 54 + dataSize);
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, kPictureWidth);
    Put32(file, 22, kPictureHeight);
    Put16(file, 26, 1);
    Put16(file, 28, 24);
    Put32(file, 34, dataSize);
    for (int y = 0; y < kPictureHeight; y++)
        for (int x = 0; x < kPictureWidth; x++) {
            size_t at = 54 + (size_t)(kPictureHeight - 1 - y) * rowBytes + x * 3;
            uint32_t c = PictureColour(n, x, y);
            file[at] = (char)(c & 0xFF);
            file[at + 1] = (char)((c >> 8) & 0xFF);
            file[at + 2] = (char)(c >> 16);
        }
    return file;
}


// Sound n: a 16-bit stereo tone of its own frequency; its data chunk's bytes.
double ToneHz(int n) { return 400 + 150 * n; }

std::string ToneData(int n) {
    const int rate = 44100, frames = rate / 4;
    std::string data;
    for (int i = 0; i < frames; i++) {
        int16_t v = (int16_t)lround(10000 * sin(2 * kPi * ToneHz(n) * i / rate));
        data.append(reinterpret_cast<const char *>(&v), 2);
        data.append(reinterpret_cast<const char *>(&v), 2);
    }
    return data;
}

std::string MakeWave(const std::string &data) {
    std::string fmt(16, '\0');
    Put16(fmt, 0, 1);
    Put16(fmt, 2, 2);
    Put32(fmt, 4, 44100);
    Put32(fmt, 8, 44100 * 4);
    Put16(fmt, 12, 4);
    Put16(fmt, 14, 16);
    std::string head = "RIFF....WAVEfmt ....";
    Put32(head, 4, (uint32_t)(4 + 8 + 16 + 8 + data.size()));
    Put32(head, 16, 16);
    std::string dataHead = "data....";
    Put32(dataHead, 4, (uint32_t)data.size());
    return head + fmt + dataHead + data;
}

std::string PictureName(int n) { return "picture" + std::to_string(n) + ".bmp"; }
std::string SoundName(int n) { return "tone" + std::to_string(n) + ".wav"; }

// Pumps until no load is pending or the deadline passes. Whether none is.
bool PumpUntilLoaded(DWORD ms = 120000) {
    DWORD start = GetTickCount();
    while (GetAsyncLoadCount() != 0) {
        if (GetTickCount() - start > ms) return false;
        PumpMessages();
        Sleep(1);
    }
    return true;
}

// ---- Threads seen by the device calls ----

CRITICAL_SECTION gSeenLock;
std::set<DWORD> *gSeenThreads;

void NoteDeviceThread(DWORD id) {
    EnterCriticalSection(&gSeenLock);
    gSeenThreads->insert(id);
    LeaveCriticalSection(&gSeenLock);
}

class AsyncLoading : public ::testing::Test {
protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillLoading");
        ASSERT_EQ(LibraryStartup(), 0);
        SelectDrawTarget(QUILL_BACK_SCREEN);
    }
    void TearDown() override {
        gDeviceCallHookForTest = nullptr;
        SetUseAsyncLoad(0);
        LibraryShutdown();
    }
};

// What a graph shows: drawn alone at the corner of a cleared back screen and
// read back, 0x00RRGGBB rows.
std::vector<uint32_t> DrawnPixels(int graph) {
    ClearScreen(nullptr);
    PaintGraph(0, 0, graph, 0);
    RasterImage shot;
    RECT rect = {0, 0, kPictureWidth, kPictureHeight};
    std::vector<uint32_t> pixels;
    if (OpenDrawTargetPixels(&rect, &shot, QUILL_BACK_SCREEN, 1, 0) != 0) return pixels;
    for (int y = 0; y < kPictureHeight; y++)
        for (int x = 0; x < kPictureWidth; x++)
            pixels.push_back(reinterpret_cast<uint32_t *>(shot.pixels + y * shot.pitch)[x] & 0xFFFFFF);
    CloseDrawTargetPixels();
    return pixels;
}

TEST_F(AsyncLoading, FiftyGraphsAndTenSoundsMatchLoadsDoneInTheCall) {
    for (int n = 0; n < 50; n++) WriteFileBytes(PictureName(n), MakeBmp24(n));
    for (int n = 0; n < 10; n++) WriteFileBytes(SoundName(n), MakeWave(ToneData(n)));

    int syncGraphs[50], asyncGraphs[50], syncSounds[10], asyncSounds[10];
    for (int n = 0; n < 50; n++) ASSERT_NE(syncGraphs[n] = LoadGraphFromFile(PictureName(n).c_str(), 0), -1);
    for (int n = 0; n < 10; n++) ASSERT_NE(syncSounds[n] = OpenSoundMem(SoundName(n).c_str(), 1, -1), -1);

    std::set<DWORD> seen;
    InitializeCriticalSection(&gSeenLock);
    gSeenThreads = &seen;
    gDeviceCallHookForTest = NoteDeviceThread;
    SetUseAsyncLoad(1);
    for (int n = 0; n < 50; n++) ASSERT_NE(asyncGraphs[n] = LoadGraphFromFile(PictureName(n).c_str(), 0), -1);
    for (int n = 0; n < 10; n++) ASSERT_NE(asyncSounds[n] = OpenSoundMem(SoundName(n).c_str(), 1, -1), -1);
    // A graph's textures are made inside the pump: none can be whole yet.
    EXPECT_GE(GetAsyncLoadCount(), 50);
    int width = 0, height = 0;
    EXPECT_EQ(GraphSize(asyncGraphs[49], &width, &height), -1) << "a graph still loading is refused";
    ASSERT_TRUE(PumpUntilLoaded()) << GetAsyncLoadCount() << " loads still pending";
    gDeviceCallHookForTest = nullptr;
    SetUseAsyncLoad(0);
    DeleteCriticalSection(&gSeenLock);

    EXPECT_EQ(seen, std::set<DWORD>{GetCurrentThreadId()}) << "every device call runs on the main thread";

    for (int n = 0; n < 50; n++) {
        ASSERT_EQ(GraphSize(asyncGraphs[n], &width, &height), 0) << n;
        EXPECT_EQ(width, kPictureWidth);
        EXPECT_EQ(height, kPictureHeight);
        std::vector<uint32_t> sync = DrawnPixels(syncGraphs[n]), async = DrawnPixels(asyncGraphs[n]);
        ASSERT_EQ(async.size(), (size_t)(kPictureWidth * kPictureHeight)) << n;
        EXPECT_EQ(async, sync) << "picture " << n;
        int wrong = 0;
        for (int y = 0; y < kPictureHeight; y++)
            for (int x = 0; x < kPictureWidth; x++) wrong += async[y * kPictureWidth + x] != PictureColour(n, x, y);
        EXPECT_EQ(wrong, 0) << "picture " << n;
    }

    for (int n = 0; n < 10; n++) {
        SoundRecord *sync = reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, syncSounds[n]));
        SoundRecord *async = reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, asyncSounds[n]));
        ASSERT_TRUE(sync && async) << n;
        std::string data = ToneData(n);
        ASSERT_EQ(async->pcmSize, (int)data.size()) << n;
        EXPECT_EQ(memcmp(async->pcmData, data.data(), data.size()), 0) << "sound " << n;
        EXPECT_EQ(std::string((const char *)async->pcmData, async->pcmSize),
                  std::string((const char *)sync->pcmData, sync->pcmSize));
        EXPECT_EQ(async->bufferCount, sync->bufferCount);
    }
}

// Which of the ten tones the sink got loudest from byte `from` on (32-bit
// float stereo frames), once a fifth of a second of sound has arrived; -1 when none did.
int LoudestTone(long from) {
    DWORD start = GetTickCount();
    std::vector<double> left;
    while (GetTickCount() - start < 30000) {
        std::string bytes = ReadFileBytes(SinkPath());
        left.clear();
        for (size_t i = (size_t)from; i + 8 <= bytes.size(); i += 8) {
            float l;
            memcpy(&l, &bytes[i], 4);
            if (l != 0) left.push_back(l * 32768.0);
        }
        size_t loud = 0;
        for (double s : left) loud += fabs(s) > 1000;
        if (loud > 48000 / 5) break;
        PumpMessages();
        Sleep(20);
    }
    int best = -1;
    double bestAmplitude = 1000;
    for (int n = 0; n < 10; n++) {
        double a = ToneAmplitude(left, ToneHz(n), kSinkRate);
        if (a > bestAmplitude) best = n, bestAmplitude = a;
    }
    return best;
}

// Each sound loaded in the background plays its own tone.
TEST_F(AsyncLoading, SoundsLoadedInTheBackgroundPlayTheirTones) {
    for (int n = 0; n < 10; n++) WriteFileBytes(SoundName(n), MakeWave(ToneData(n)));
    SetUseAsyncLoad(1);
    int sounds[10];
    for (int n = 0; n < 10; n++) ASSERT_NE(sounds[n] = OpenSoundMem(SoundName(n).c_str(), 1, -1), -1);
    EXPECT_EQ(StartSoundMem(sounds[9], QUILL_PLAY_BACK, 1), -1) << "a sound still loading cannot play";
    ASSERT_TRUE(PumpUntilLoaded());
    for (int n : {0, 4, 9}) {
        long from = SinkSize();
        ASSERT_EQ(StartSoundMem(sounds[n], QUILL_PLAY_NORMAL, 1), 0);
        EXPECT_EQ(LoudestTone(from), n);
    }
}


// What a text shows in the top-left 200 x 40 pixels of a cleared back screen.
std::vector<uint32_t> DrawnText(int font) {
    ClearScreen(nullptr);
    DrawStringWithFont(0, 0, "Quill \x8A\xBF\x8E\x9A", MakeColorCode(255, 255, 255), font, 0, 0);
    RasterImage shot;
    RECT rect = {0, 0, 200, 40};
    std::vector<uint32_t> pixels;
    if (OpenDrawTargetPixels(&rect, &shot, QUILL_BACK_SCREEN, 1, 0) != 0) return pixels;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) pixels.push_back(reinterpret_cast<uint32_t *>(shot.pixels + y * shot.pitch)[x] & 0xFFFFFF);
    CloseDrawTargetPixels();
    return pixels;
}

// A font and a pixel shader made in the background: the font draws as one
// made in the call, the shader can be selected, and their device objects (the
// glyph cache texture, the shader) were made on the main thread.
TEST_F(AsyncLoading, FontsAndShadersMadeInTheBackground) {
    std::vector<uint8_t> code = AssembleWithSystem("ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
    ASSERT_FALSE(code.empty()) << "no shader assembler";
    int syncFont = CreateFontToHandle(nullptr, 24, 4, 0, -1, -1, 0, -1);
    ASSERT_NE(syncFont, -1);

    std::set<DWORD> seen;
    InitializeCriticalSection(&gSeenLock);
    gSeenThreads = &seen;
    gDeviceCallHookForTest = NoteDeviceThread;
    SetUseAsyncLoad(1);
    int font = CreateFontToHandle(nullptr, 24, 4, 0, -1, -1, 0, -1);
    int shader = CreateShader(0, code.data(), (int)code.size());
    SetUseAsyncLoad(0);
    ASSERT_NE(font, -1);
    ASSERT_NE(shader, -1);
    EXPECT_EQ(ValidFontHandle(font), 0) << "a font still loading is not usable";
    ASSERT_TRUE(PumpUntilLoaded());
    gDeviceCallHookForTest = nullptr;
    DeleteCriticalSection(&gSeenLock);
    EXPECT_EQ(seen, std::set<DWORD>{GetCurrentThreadId()});

    EXPECT_EQ(ValidFontHandle(font), 1);
    std::vector<uint32_t> sync = DrawnText(syncFont), async = DrawnText(font);
    ASSERT_EQ(async.size(), 200u * 40u);
    EXPECT_EQ(async, sync);
    int lit = 0;
    for (uint32_t p : async) lit += p != 0;
    EXPECT_GT(lit, 100) << "the text was drawn";
    EXPECT_EQ(SelectPixelShader(shader), 0);
    EXPECT_EQ(SelectPixelShader(0), 0);
}

// A graph deleted while a loading thread has it waits for the load and goes whole.
TEST_F(AsyncLoading, DeletingAGraphWhoseLoadRunsWaitsForIt) {
    for (int n = 0; n < 4; n++) WriteFileBytes(PictureName(n), MakeBmp24(n));
    // One load in the call first, so that memory kept between loads is there before counting.
    FreeGraph(LoadGraphFromFile(PictureName(0).c_str(), 0));
    int32_t before = TrackedBlockCount();
    SetUseAsyncLoad(1);
    int graphs[4];
    for (int n = 0; n < 4; n++) ASSERT_NE(graphs[n] = LoadGraphFromFile(PictureName(n).c_str(), 0), -1);
    // Without a pump the first load stops at its device work: it has been taken.
    DWORD start = GetTickCount();
    while (MainThreadRequestsWaiting() == 0 && GetTickCount() - start < 60000) Sleep(1);
    ASSERT_GT(MainThreadRequestsWaiting(), 0);
    for (int n = 0; n < 4; n++) EXPECT_EQ(FreeGraph(graphs[n]), 0) << n;
    for (int n = 0; n < 4; n++) EXPECT_EQ(FreeGraph(graphs[n]), -1) << n;
    ASSERT_TRUE(PumpUntilLoaded());
    EXPECT_EQ(TrackedBlockCount(), before) << "requests and records are all freed";
}

// ---- Children ----

QUILL_CHILD_SCENARIO(misused_device_call) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillLoadingMisuse");
    if (LibraryStartup() != 0) return 2;
    IDirect3DTexture9 *texture = nullptr;
    DeviceCreateTexture(gGraphics.device, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, 1);
    return 3; // not reached: the call ends the program
}

// A load that holds its worker until the loading threads are told to end or
// the test lets it go.
volatile LONG gBlockersRunning = 0;
HANDLE gReleaseBlockers = nullptr;

void BlockingWork(LoadRequest *) {
    InterlockedIncrement(&gBlockersRunning);
    while (!LoadThreadsEnding() && WaitForSingleObject(gReleaseBlockers, 1) == WAIT_TIMEOUT) {}
}

void NoWork(LoadRequest *) {}

// Occupies every worker that may run: the loads queued after these (in a
// later millisecond, so that they are younger) are never taken.
void QueueBlockers() {
    gReleaseBlockers = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint32_t last = 0;
    for (int i = 0; i < kLoadThreadSlots; i++) {
        LoadRequest *r = AllocLoadRequest(0);
        r->work = BlockingWork;
        EnqueueLoadRequest(r, "Blocker");
        last = r->created;
    }
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000 &&
           (gBlockersRunning == 0 || gBlockersRunning != RunningLoadWorkers() || (uint32_t)ReadMilliClock() == last))
        Sleep(1);
}

QUILL_CHILD_SCENARIO(too_many_loads) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillLoadingOverflow");
    if (LibraryStartup() != 0) return 2;
    QueueBlockers();
    for (int i = kLoadThreadSlots; i <= kLoadSlots; i++) {
        LoadRequest *r = AllocLoadRequest(0);
        if (!r) return 4;
        r->work = NoWork;
        EnqueueLoadRequest(r, "Filler");
    }
    return 3; // not reached: the last one ends the program
}

// Loads that note when they run and how many ran at once.
CRITICAL_SECTION gOrderLock;
std::vector<std::string> gOrder;
volatile LONG gRunningNow = 0, gMostAtOnce = 0;

void NotedWork(LoadRequest *r) {
    LONG now = InterlockedIncrement(&gRunningNow);
    if (now > gMostAtOnce) InterlockedExchange(&gMostAtOnce, now);
    EnterCriticalSection(&gOrderLock);
    gOrder.push_back(r->name);
    LeaveCriticalSection(&gOrderLock);
    Sleep(20);
    InterlockedDecrement(&gRunningNow);
}

LoadRequest *QueueNoted(const char *name) {
    LoadRequest *r = AllocLoadRequest(0);
    r->work = NotedWork;
    EnqueueLoadRequest(r, name);
    return r;
}

bool PumpUntilNoLoads() {
    DWORD start = GetTickCount();
    while (LoadRequestsQueued() != 0) {
        if (GetTickCount() - start > 60000) return false;
        PumpMessages();
        Sleep(1);
    }
    return true;
}

// On one processor: one worker runs at a time, loads still finish, the
// higher slot of two loads queued in one millisecond runs first, and a graph
// deleted before its load starts is never loaded. Exit code 0, or the number
// of the check that failed.
QUILL_CHILD_SCENARIO(one_processor) {
    if (!SetProcessAffinityMask(GetCurrentProcess(), 1)) return 20;
    InitializeCriticalSection(&gOrderLock);
    ChangeWindowMode(1);
    SetWindowCaption("QuillLoadingOneProcessor");
    if (LibraryStartup() != 0) return 2;
    if (LoadThreadsWanted() != 1) return 10;
    for (int i = 0; i < 8; i++) QueueNoted("Alone");
    if (!PumpUntilNoLoads()) return 11;
    if (gMostAtOnce != 1 || gOrder.size() != 8) return 12;

    // The one worker is held while the next loads are queued.
    gOrder.clear();
    LoadRequest *blocker = AllocLoadRequest(0);
    blocker->work = BlockingWork;
    gReleaseBlockers = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EnqueueLoadRequest(blocker, "Blocker");
    DWORD start = GetTickCount();
    while (gBlockersRunning == 0 && GetTickCount() - start < 60000) PumpMessages();
    if (gBlockersRunning == 0) return 13;
    LoadRequest *a = nullptr, *b = nullptr;
    for (int attempt = 0; attempt < 1000; attempt++) {
        a = QueueNoted("Lower");
        b = QueueNoted("Higher");
        if (a->created == b->created) break;
        RemoveLoadRequest(b->slot, 1);
        RemoveLoadRequest(a->slot, 1);
        a = b = nullptr;
    }
    if (!a || b->slot <= a->slot) return 14;
    WriteFileBytes("never.bmp", MakeBmp24(1));
    long decodes = gGraphDecodeCount;
    SetUseAsyncLoad(1);
    int never = LoadGraphFromFile("never.bmp", 0);
    SetUseAsyncLoad(0);
    if (never == -1) return 15;
    if (FreeGraph(never) != 0) return 16;
    SetEvent(gReleaseBlockers);
    if (!PumpUntilNoLoads()) return 17;
    if (gOrder != std::vector<std::string>{"Higher", "Lower"}) return 18;
    if (gGraphDecodeCount != decodes) return 19;
    LibraryShutdown();
    return TrackedBlockCount() == 0 ? 0 : 21;
}

// Shut-down with loads queued and running ends every loading thread and
// leaves nothing allocated. Exit code: the blocks left, 100 for a failed start.
QUILL_CHILD_SCENARIO(shutdown_with_loads) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillLoadingShutdown");
    if (LibraryStartup() != 0) return 100;
    for (int n = 0; n < 20; n++) WriteFileBytes(PictureName(n), MakeBmp24(n));
    for (int n = 0; n < 5; n++) WriteFileBytes(SoundName(n), MakeWave(ToneData(n)));
    SetUseAsyncLoad(1);
    for (int n = 0; n < 20; n++) LoadGraphFromFile(PictureName(n).c_str(), 0);
    for (int n = 0; n < 5; n++) OpenSoundMem(SoundName(n).c_str(), 1, -1);
    PumpMessages();
    if (GetAsyncLoadCount() == 0) return 101;
    LibraryShutdown();
    return TrackedBlockCount();
}

// Device work that takes the main thread a while (a third of a millisecond).
int32_t SlowMainWork(MainThreadRequest *) {
    int64_t start = ReadMicroClock(0);
    while (ReadMicroClock(0) - start < 300) {}
    return 7;
}

volatile LONG gWrongResults = 0;

// A load with two pieces of device work, one after the other.
void TwoStepWork(LoadRequest *) {
    for (int step = 0; step < 2; step++) {
        MainThreadRequest call = {};
        call.function = SlowMainWork;
        if (RunOnMainThread(&call) != 7) InterlockedIncrement(&gWrongResults);
    }
}

// A main loop that pumps only now and then (a frame at a time) while many
// loads need it: every loading thread ends up waiting for the main thread,
// and each one served queues its next device work at once, while the pump
// is still serving the others. Every load must still finish, each request
// with its own result. Exit code 0, 1 for a wrong result, 2 for loads left.
QUILL_CHILD_SCENARIO(busy_main_thread) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillLoadingBusyMain");
    if (LibraryStartup() != 0) return 100;
    for (int n = 0; n < 200; n++) {
        LoadRequest *r = AllocLoadRequest(0);
        r->work = TwoStepWork;
        EnqueueLoadRequest(r, "TwoSteps");
    }
    DWORD start = GetTickCount();
    while (LoadRequestsQueued() != 0 && GetTickCount() - start < 100000) {
        PumpMessages();
        Sleep(30);
    }
    int left = LoadRequestsQueued();
    LibraryShutdown();
    return gWrongResults ? 1 : left ? 2 : 0;
}

TEST(LoadingChildren, OneProcessorAndShutdown) {
    for (const char *scenario : {"one_processor", "shutdown_with_loads", "busy_main_thread"}) {
        ChildResult r = RunChild(scenario, scenario, 120000);
        EXPECT_FALSE(r.timedOut) << scenario;
        EXPECT_EQ(r.exitCode, 0u) << scenario;
    }
}

TEST(LoadingLimits, MisuseAndOverflowEndTheProgramWithTheirMessage) {
    const struct {
        const char *scenario, *message;
    } cases[] = {
        {"misused_device_call", "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"},
        {"too_many_loads", "非同期読み込みデータの数が許容量を越えました終了します"},
    };
    for (const auto &c : cases) {
        ChildResult r = RunChild(c.scenario, c.scenario, 120000);
        EXPECT_FALSE(r.timedOut) << c.scenario;
        EXPECT_EQ(r.exitCode, 0xFFFFFFFFu) << c.scenario;
        std::vector<LogLine> log = ReadLog(std::string(c.scenario) + "/Log.txt");
        EXPECT_NE(FindLogLine(log, c.message), -1) << c.scenario;
    }
}

} // namespace

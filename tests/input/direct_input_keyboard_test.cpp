// The keyboard read through DirectInput (versions 7 and 8) with real keys, and
// the once-per-tick refresh on both keyboard paths.
#include "input_fixture.h"

#include "frame/call_guard.h"
#include "frame/system_dll.h"
#include "input/direct_input.h"
#include "fake_direct_input.h"

using namespace quill;

namespace {

struct Version {
    const char *name;
    CreateDirectInputFn create;
    int version8;
};
const Version kVersions[] = {{"version 7", CreateDirectInputThroughCom, 0}, {"version 8", CreateWithoutVersion7, 1}};

class DirectInputKeyboard : public InputTest, public testing::WithParamInterface<Version> {};

// Keys the game reads, held as a player holds them and seen through IsKeyDown
// alone: on this path a key query refreshes the table itself.
TEST_P(DirectInputKeyboard, RealKeysAreSeenDownAndReleased) {
    Start(GetParam().create, kOsWindowsXP);
    ASSERT_TRUE(gInput.keyboard != nullptr);
    ASSERT_EQ(gInput.version8, GetParam().version8);
    SetForegroundWindow(MainWindow());
    Pump();
    struct Key {
        WORD virtualKey;
        int scan;
    } keys[] = {{VK_ESCAPE, 1}, {VK_LEFT, 203}, {VK_RIGHT, 205}, {VK_UP, 200}, {VK_DOWN, 208},
                {VK_SPACE, 57}, {'Z', 44},      {'X', 45}};
    for (const Key &k : keys) {
        ASSERT_EQ(IsKeyDown(k.scan), 0) << k.scan;
        SendKey(k.virtualKey, false);
        bool down = false;
        for (int t = 0; t < 100 && !down; t++) {
            Sleep(2);
            down = IsKeyDown(k.scan) == 1;
        }
        // While it is held, only this key is down.
        int others = 0;
        for (int scan = 0; scan < 256; scan++)
            if (scan != k.scan && IsKeyDown(scan)) others++;
        Sleep(200);
        SendKey(k.virtualKey, true);
        bool released = false;
        for (int t = 0; t < 100 && !released; t++) {
            Sleep(2);
            released = IsKeyDown(k.scan) == 0;
        }
        EXPECT_TRUE(down) << GetParam().name << ": scan " << k.scan << " not seen down";
        EXPECT_EQ(others, 0) << GetParam().name << ": other keys down with scan " << k.scan;
        EXPECT_TRUE(released) << GetParam().name << ": scan " << k.scan << " not seen released";
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, DirectInputKeyboard, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<Version> &info) { return std::string(info.param.version8 ? "Eight" : "Seven"); });

struct Path {
    const char *name;
    int osCode;
    bool insideGuard; // the Windows path refreshes only for the thread inside the call guard
};

class RefreshPerTick : public InputTest, public testing::WithParamInterface<Path> {};

TEST_P(RefreshPerTick, TwoQueriesInOneTickRefreshOnce) {
    Start(CreateDirectInputThroughCom, GetParam().osCode);
    if (GetParam().insideGuard) EnterCallGuard();
    // The device's event, when the system signals it, forces one more refresh
    // within a tick (seen once on a busy machine); so a tick with two
    // refreshes is allowed once, but not as the rule.
    // Each attempt starts as a tick begins, and the attempts go on for as long
    // as it takes to see five ticks that hold both queries (on a busy machine
    // the two seldom fall within one).
    int checked = 0, once = 0;
    for (DWORD start = GetTickCount(); checked < 5 && GetTickCount() - start < 30000;) {
        const DWORD last = gSys.timeGetTime();
        while (gSys.timeGetTime() == last) {
        }
        uint32_t before = gInput.refreshCount;
        DWORD t0 = gSys.timeGetTime();
        IsKeyDown(57);
        IsKeyDown(57);
        DWORD t1 = gSys.timeGetTime();
        if (t0 != t1) continue; // the tick moved on between the calls: try again
        const uint32_t refreshes = gInput.refreshCount - before;
        EXPECT_GE(refreshes, 1u) << GetParam().name;
        EXPECT_LE(refreshes, 2u) << GetParam().name;
        if (refreshes == 1) once++;
        checked++;
    }
    EXPECT_GE(once, checked - 1) << GetParam().name << ": two queries in one tick refresh once";
    // A query in the next tick refreshes again.
    uint32_t before = gInput.refreshCount;
    Sleep(2);
    IsKeyDown(57);
    EXPECT_GE(gInput.refreshCount - before, 1u) << GetParam().name;
    if (GetParam().insideGuard) LeaveCallGuard();
    EXPECT_EQ(checked, 5) << "never two queries within one tick";
}

const Path kPaths[] = {{"DirectInput", kOsWindowsXP, false}, {"Windows", kOsWindowsVista, true}};
INSTANTIATE_TEST_SUITE_P(Paths, RefreshPerTick, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path> &info) { return std::string(info.param.name); });

} // namespace

// Whole runs of the game's WinMain inside a child process, ended each way a
// player ends it: Escape, closing the window and the natural end of the game.
// None may leave tracked memory behind.
#include <gtest/gtest.h>

#include <thread>

#include "common/test_util.h"
#include "frame/memory.h"
#include "world.h"

using namespace quill;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

const char *const kCaption = "球に当たれ！スペースでジャンプ！z,xで雪発射！";

// Waits for the game's window and then for play: the first frame has been
// played once the frame count has moved. On a busy machine start-up goes on
// for many seconds after the window shows, so no fixed wait would do.
HWND WaitForPlay() {
    HWND window = nullptr;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) {
        if (!window) window = FindWindowA(kCaption, nullptr);
        if (window && !IsWindow(window)) break; // the game has ended
        if (window && gGame.frameCount > 0) break;
        Sleep(50);
    }
    return window;
}

void PressEscapeWhenPlaying() {
    HWND window = WaitForPlay();
    const DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < 60000) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = VK_ESCAPE;
        SendInput(1, &in, sizeof in);
        Sleep(200);
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
        Sleep(300);
    }
}

void CloseWhenPlaying() {
    HWND window = WaitForPlay();
    PostMessageA(window, WM_CLOSE, 0, 0);
}

// Exit code: the number of live blocks after the run, or 100 when WinMain failed.
int RunGame(void (*player)()) {
    SetCurrentDirectoryA(QUILL_GAME_FOLDER);
    std::thread playing(player);
    char noArguments[] = "";
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, SW_SHOWNORMAL);
    playing.join();
    if (result != 0) return 100;
    return TrackedBlockCount(); // live blocks after LibraryShutdown
}

QUILL_CHILD_SCENARIO(game_escape) { return RunGame(PressEscapeWhenPlaying); }

QUILL_CHILD_SCENARIO(game_close) { return RunGame(CloseWhenPlaying); }

// The power is spent on the first frame: the whole game-over sequence runs.
QUILL_CHILD_SCENARIO(game_over) {
    gGame.spentPower = 88;
    return RunGame([] {});
}

TEST(GameRun, EveryEndingLeavesNothingAllocated) {
    for (const char *ending : {"game_escape", "game_close", "game_over"}) {
        ChildResult r = RunChild(ending, ending, 120000);
        EXPECT_FALSE(r.timedOut) << ending;
        EXPECT_EQ(r.exitCode, 0u) << ending << ": 100 means WinMain failed; otherwise the number of live blocks";
    }
}

} // namespace

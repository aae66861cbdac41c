// A whole run of the game's WinMain inside a child process, ended with a real
// Escape key: it must leave no tracked memory behind.
#include <gtest/gtest.h>

#include <thread>

#include "common/test_util.h"
#include "frame/memory.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

const char *const kCaption = "球に当たれ！スペースでジャンプ！z,xで雪発射！";

void PressEscapeWhenPlaying() {
    HWND window = nullptr;
    for (int i = 0; i < 200 && !window; i++) {
        Sleep(50);
        window = FindWindowA(kCaption, nullptr);
    }
    Sleep(2500); // past the start banner
    for (int attempt = 0; attempt < 20 && IsWindow(window); attempt++) {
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

QUILL_CHILD_SCENARIO(game_run) {
    std::thread presser(PressEscapeWhenPlaying);
    char noArguments[] = "";
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, SW_SHOWNORMAL);
    presser.join();
    if (result != 0) return 100;
    return gTracked.count; // live blocks after LibraryShutdown
}

TEST(GameRun, EscapeEndsTheGameWithNothingLeftAllocated) {
    ChildResult r = RunChild("game_run", "game_run", 60000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "100: WinMain failed; otherwise the number of live blocks";
}

} // namespace

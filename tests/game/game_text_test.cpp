// The game's texts as the player sees them: the start banner and the
// game-over lines are taken from the screen while the game's WinMain runs (a
// child process; the power is spent, so the game ends on its first frame, at
// 10 points in stage 50: a score of 50 x 5000 + 10 x 112 = 251120, rank S),
// then the library is started again and draws the texts that are due on the
// back screen as the reference, and the two pictures must show the same text
// in the same colours.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "graphics/screen.h"
#include "world.h"
#include "quill.h"

using namespace quill;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

const char *const kCaption = "球に当たれ！スペースでジャンプ！z,xで雪発射！";
typedef std::vector<uint32_t> Picture; // 640 x 480, 0x00RRGGBB

// Same text in the same colours: the same pixels are lit, and each lit pixel
// has the reference's colour within the rounding of a 16-bit screen.
bool SameText(const Picture &shot, const Picture &reference) {
    size_t lit = 0;
    for (size_t i = 0; i < reference.size(); i++) {
        const uint32_t a = shot[i], b = reference[i];
        if ((a != 0) != (b != 0)) return false;
        if (!b) continue;
        lit++;
        for (int s = 0; s < 24; s += 8)
            if (abs((int)(a >> s & 0xFF) - (int)(b >> s & 0xFF)) > 8) return false;
    }
    return lit > 100;
}

// Screenshots of each phase of the run: the banner, the game-over score
// before the count-down, and the final rank. A phase keeps its last 12
// different pictures: on a busy machine the window shows long before the
// banner is drawn, and the pictures of the empty window must not crowd the
// banner out.
std::vector<Picture> gShots[3];
std::atomic<bool> gStop(false);

// Few points, so that the count-down between the two game-over screens is short.
const int kPoints = 10, kStage = 50;

int Phase() { return gGame.finalScore == 0 ? 0 : gGame.point == kPoints ? 1 : gGame.point < 0 ? 2 : -1; }

void TakeShots() {
    HWND window = nullptr;
    for (int i = 0; i < 2400 && !window && !gStop; i++) {
        Sleep(25);
        window = FindWindowA(kCaption, nullptr);
    }
    while (!gStop && IsWindow(window)) {
        const int phase = Phase();
        if (phase >= 0) {
            Picture p = CaptureClientArea(window);
            std::vector<Picture> &shots = gShots[phase];
            // The phase may have moved on while the picture was taken.
            if (Phase() == phase && (shots.empty() || shots.back() != p)) {
                if (shots.size() == 12) shots.erase(shots.begin());
                shots.push_back(std::move(p));
            }
        }
        Sleep(150);
    }
}

Picture DrawReference(int phase) {
    SelectDrawTarget(QUILL_BACK_SCREEN);
    ClearScreen(nullptr);
    if (phase == 0) {
        PaintText(250, 208, " Go MoFuRiN!", MakeColorCode(250, 250, 250), 0);
        PaintText(250, 240, "　****　　", MakeColorCode(250, 250, 250), 0);
    } else if (phase == 1) {
        PaintText(250, 208, "Game Over!!!", MakeColorCode(250, 250, 250), 0);
        PaintFormattedText(250, 240, MakeColorCode(255, 250, 250), "%s", "POINT:10  STAGE:50!");
    } else {
        PaintText(250, 208, "[得点][ランク]", MakeColorCode(250, 250, 250), 0);
        PaintFormattedText(250, 240, MakeColorCode(255, 250, 250), "%s", "251120点! S");
        PaintFormattedText(250, 272, MakeColorCode(255, 250, 250), "%s", "すごい！どんどん行こう！");
    }
    Picture p;
    RasterImage image;
    if (OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0) != 0) return p;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            p.push_back(reinterpret_cast<const uint32_t *>(image.pixels + (size_t)y * image.pitch)[x] & 0xFFFFFF);
    CloseDrawTargetPixels();
    return p;
}

// Exit code: 0 when every phase was seen as the reference draws it; 10 + the
// first phase that was not; 100 when WinMain failed.
QUILL_CHILD_SCENARIO(game_texts) {
    SetCurrentDirectoryA(QUILL_GAME_FOLDER);
    gGame.point = kPoints;
    gGame.stage = kStage;
    gGame.spentPower = 88;
    std::thread shooter(TakeShots);
    char noArguments[] = "";
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, SW_SHOWNORMAL);
    gStop = true;
    shooter.join();
    if (result != 0) return 100;

    ChangeWindowMode(1);
    if (LibraryStartup() != 0) return 101;
    int failed = 0;
    for (int phase = 0; phase < 3 && !failed; phase++) {
        const Picture reference = DrawReference(phase);
        bool seen = false;
        for (const Picture &shot : gShots[phase]) seen = seen || SameText(shot, reference);
        if (!seen) failed = 10 + phase;
    }
    LibraryShutdown();
    return failed;
}

TEST(GameTexts, BannerAndGameOverLinesAppearWhereAndAsTheReferenceDrawsThem) {
    ChildResult r = RunChild("game_texts", "game_texts", 120000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u) << "10: the start banner, 11: the game-over score, 12: the rank lines were not seen";
}

} // namespace

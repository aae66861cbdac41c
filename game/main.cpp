// The snowman game: configures and starts the library, loads its pictures and
// sounds, runs the frame loop until Escape, a closed window or the end of the
// game, then shows the score.
#include <quill/quill.h>

#include "score.h"
#include "world.h"

namespace {

// DirectInput scan codes of the keys the game reads.
const int kKeyEscape = 1, kKeyLeft = 203, kKeyRight = 205, kKeySpace = 57, kKeyZ = 44, kKeyX = 45;

void ShowGameOverTexts() {
    PaintText(250, 208, "Game Over!!!", MakeColorCode(250, 250, 250), 0);
    PaintFormattedText(250, 240, MakeColorCode(255, 250, 250), "POINT:%d  STAGE:%d!", gGame.point, gGame.stage);
}

int GameOver(int hitSound, int music) {
    GameState &g = gGame;
    SetSoundMemPan(400, hitSound);
    g.finalScore = FinalScore(g.stage, g.point);
    char rank = RankLetter(g.finalScore);
    HaltSoundMem(music);
    ShowGameOverTexts();
    SleepFor(1500);
    if (g.point >= 0) {
        do {
            ClearScreen(nullptr);
            ShowGameOverTexts();
            SleepFor(5);
            g.point -= 2;
        } while (g.point >= 0);
    }
    ClearScreen(nullptr);
    StartSoundMem(hitSound, QUILL_PLAY_BACK, 1);
    PaintText(250, 208, "[得点][ランク]", MakeColorCode(250, 250, 250), 0);
    PaintFormattedText(250, 240, MakeColorCode(255, 250, 250), "%d点! %c", g.finalScore, rank);
    if (const char *comment = RankComment(rank)) PaintFormattedText(250, 272, MakeColorCode(255, 250, 250), comment);
    SleepFor(8000);
    LibraryShutdown();
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    GameState &g = gGame;

    ChangeWindowMode(1);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    SetWindowCaption("球に当たれ！スペースでジャンプ！z,xで雪発射！");
    SetLogFileEnabled(0);
    if (LibraryStartup() == -1) return -1;

    int pictureA = LoadGraphFromFile("image/test.jpg", 0);
    int pictureB = LoadGraphFromFile("image/test2.jpg", 0);
    int hitSound = OpenSoundMem("music/bokoatari.mp3", 3, -1);
    int music = OpenSoundMem("music/bgm2.mp3", 3, -1);
    int cheerSound = OpenSoundMem("music/test.mp3", 3, -1);
    int damageSound = OpenSoundMem("music/bokodame.mp3", 3, -1);
    SetSoundMemPan(-300, music);
    SetSoundMemPan(-300, hitSound);
    StartSoundMem(music, QUILL_PLAY_LOOP, 1);

    PaintText(250, 208, " Go MoFuRiN!", MakeColorCode(250, 250, 250), 0);
    PaintText(250, 240, "　****　　", MakeColorCode(250, 250, 250), 0);
    SleepFor(1600);

    while (!IsKeyDown(kKeyEscape)) {
        PresentScreen();
        ClearScreen(nullptr);

        if (IsKeyDown(kKeyLeft)) g.player.x -= 6;
        if (IsKeyDown(kKeyRight)) g.player.x += 6;
        if (IsKeyDown(kKeySpace)) g.jumping = true;

        if (!g.throwing && (IsKeyDown(kKeyZ) || IsKeyDown(kKeyX))) g.throwing = true;
        if (g.throwing) StartThrowIfIdle();

        ApplyStandLevelRules();

        if (g.spentPower >= 88 || g.point == 3000) return GameOver(hitSound, music);

        if (g.point > 30000) {
            g.stage += 1;
            g.point = 7777;
        }
        if (g.point % 500 == 0 && g.point > 400) {
            StartSoundMem(cheerSound, QUILL_PLAY_BACK, 1);
            static const int offsets[5][2] = {{50, 30}, {70, 50}, {90, 70}, {110, 90}, {130, 110}};
            for (const auto &at : offsets) PaintFormattedText(at[0], at[1], MakeColorCode(255, 250, 250), g.cheerText);
        }
        if (g.jumping) StepJump();
        if (g.frameCount % 180 == 0) SteerChaser();
        CheckPlayerContacts(hitSound, damageSound);
        UpdateAndDrawScene(pictureA, pictureB);
        SleepFor(14);
        if (PumpMessages() == -1) {
            LibraryShutdown();
            return 0;
        }
        g.frameCount += 1;
    }
    LibraryShutdown();
    return 0;
}

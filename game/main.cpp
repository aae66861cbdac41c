// The snowman game: configures and starts the library, loads its pictures and
// sounds, runs the frame loop until Escape, a closed window or the end of the
// game, then shows the score.
#include <quill/quill.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "score.h"
#include "world.h"

namespace {

unsigned int Colour(Rgb c) { return MakeColorCode(c.r, c.g, c.b); }

// The world's frames drawn and played through the library.
class LibraryOutput : public WorldOutput {
  public:
    int pictures[2] = {-1, -1}; // A, B
    int sounds[4] = {-1, -1, -1, -1}; // by GameSound

    void Picture(int x, int y, int srcX, int srcY, int width, int height, int picture) override {
        PaintGraphRect(x, y, srcX, srcY, width, height, pictures[picture], 1, 0);
    }
    void Text(int x, int y, Rgb colour, const char *format, int a, int b) override {
        PaintFormattedText(x, y, Colour(colour), format, a, b);
    }
    void Box(int x1, int y1, int x2, int y2, Rgb colour, bool filled) override {
        PaintBox(x1, y1, x2, y2, Colour(colour), filled);
    }
    void Circle(int x, int y, int radius, Rgb colour, bool filled) override {
        PaintCircle(x, y, radius, Colour(colour), filled);
    }
    void Oval(int x, int y, int radiusX, int radiusY, Rgb colour, bool filled) override {
        PaintOval(x, y, radiusX, radiusY, Colour(colour), filled);
    }
    void Pixel(int x, int y, Rgb colour) override { PaintPixel(x, y, Colour(colour)); }
    void Sound(GameSound sound) override { StartSoundMem(sounds[sound], QUILL_PLAY_BACK, 1); }
};

// When the environment setting QUILL_GAME_REPORT names a file, the game writes
// there how long the start banner was shown, the keys each frame of play acted
// on and, when play ends, its average frame time. The times are the library's
// clock, so a watcher can judge them apart from how long start-up took.
class FrameReport {
  public:
    // Made as the banner is drawn.
    FrameReport() {
        const char *path = getenv("QUILL_GAME_REPORT");
        if (path && *path) file_ = fopen(path, "w");
        start_ = ReadMicroClock(0);
    }
    ~FrameReport() { Finish(); }

    // The banner's wait is over: play starts now.
    void PlayBegins() {
        const int64_t now = ReadMicroClock(0);
        if (file_) {
            fprintf(file_, "banner shown for %d ms\n", (int)((now - start_) / 1000));
            fflush(file_);
        }
        start_ = now;
    }

    void Frame(int frame, const FrameKeys &k) {
        frames_++;
        if (!file_) return;
        fprintf(file_, "frame %d keys %d%d%d%d\n", frame, k.left, k.right, k.jump, k.throwKey);
        fflush(file_); // a watcher reads the frames while the game runs
    }

    void Finish() {
        if (!file_) return;
        const double ms = (ReadMicroClock(0) - start_) / 1000.0;
        fprintf(file_, "average frame time %.2f ms over %d frames\n", frames_ ? ms / frames_ : 0.0, frames_);
        fclose(file_);
        file_ = nullptr;
    }

  private:
    FILE *file_ = nullptr;
    int64_t start_; // microseconds: the banner's drawing, then the start of play
    int frames_ = 0;
};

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
    if (const char *comment = RankComment(rank)) PaintFormattedText(250, 272, MakeColorCode(255, 250, 250), "%s", comment);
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
    // QUILL_GAME_SOFTWARE=1 plays in the library's software mode, as on a
    // machine without Direct3D; a start-up that did not get it ends with -1.
    const char *software = getenv("QUILL_GAME_SOFTWARE");
    const bool wantSoftware = software && strcmp(software, "1") == 0;
    if (wantSoftware) SetSoftwareRendering(1);
    if (LibraryStartup() == -1) return -1;
    if (wantSoftware && GetSoftwareRendering() != 1) {
        LibraryShutdown();
        return -1;
    }

    LibraryOutput out;
    out.pictures[0] = LoadGraphFromFile("image/test.jpg", 0);
    out.pictures[1] = LoadGraphFromFile("image/test2.jpg", 0);
    static const char *const kSoundFiles[] = {"music/bokoatari.mp3", "music/bgm2.mp3", "music/test.mp3",
                                              "music/bokodame.mp3"};
    for (int i = 0; i < 4; i++) out.sounds[i] = OpenSoundMem(kSoundFiles[i], 3, -1);
    const int hitSound = out.sounds[kHitSound], music = out.sounds[kMusic];
    SetSoundMemPan(-300, music);
    SetSoundMemPan(-300, hitSound);
    StartSoundMem(music, QUILL_PLAY_LOOP, 1);

    FrameReport report;
    PaintText(250, 208, " Go MoFuRiN!", MakeColorCode(250, 250, 250), 0);
    PaintText(250, 240, "　****　　", MakeColorCode(250, 250, 250), 0);
    SleepFor(1600);
    report.PlayBegins();

    while (!IsKeyDown(QUILL_KEY_ESCAPE)) {
        PresentScreen();
        ClearScreen(nullptr);
        const FrameKeys keys = {IsKeyDown(QUILL_KEY_LEFT) != 0, IsKeyDown(QUILL_KEY_RIGHT) != 0,
                                IsKeyDown(QUILL_KEY_SPACE) != 0,
                                IsKeyDown(QUILL_KEY_Z) != 0 || IsKeyDown(QUILL_KEY_X) != 0};
        if (RunFrame(g, keys, out)) {
            report.Finish();
            return GameOver(hitSound, music);
        }
        report.Frame(g.frameCount, keys);
        SleepFor(14);
        if (PumpMessages() == -1) break;
        g.frameCount += 1;
    }
    report.Finish();
    LibraryShutdown();
    return 0;
}

// Quill example: sound.
//
// Space plays a short chime. The cursor keys Left and Right move its pan
// (where it sounds between the left and the right speaker), Down puts it back
// in the middle. Escape ends the program.
// The program's working folder must hold resources/chime.wav.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32);
    SetWindowCaption("Quill example: sound");
    if (LibraryStartup() == -1) return 1;

    // WAVE, Ogg Vorbis and MP3 files open the same way; the sound is decoded
    // whole. Two buffers let a second press start it again over the first.
    int chime = OpenSoundMem("resources/chime.wav", 2, -1);
    if (chime == -1) {
        LibraryShutdown();
        return 2;                          // no such file, or no sound device (see Log.txt)
    }

    const unsigned int white = MakeColorCode(255, 255, 255);
    const unsigned int black = MakeColorCode(0, 0, 0);
    const unsigned int orange = MakeColorCode(255, 150, 0);
    int pan = 0;                           // hundredths of a decibel, -10000 .. 10000
    int spaceWasDown = 0;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        if (IsKeyDown(QUILL_KEY_LEFT)) pan = -10000;
        if (IsKeyDown(QUILL_KEY_RIGHT)) pan = 10000;
        if (IsKeyDown(QUILL_KEY_DOWN)) pan = 0;
        // Start once per press, not once per frame while the key is held.
        int spaceDown = IsKeyDown(QUILL_KEY_SPACE);
        if (spaceDown && !spaceWasDown) {
            SetSoundMemPan(pan, chime);
            StartSoundMem(chime, QUILL_PLAY_BACK, 1);  // returns at once
        }
        spaceWasDown = spaceDown;

        ClearScreen(NULL);
        PaintText(40, 40, "Space: play   Left / Right / Down: pan   Escape: end", white, black);
        PaintFormattedText(40, 80, white, "pan %d", pan);
        // A marker that shows the pan: left edge, middle or right edge.
        int x = 320 + pan * 280 / 10000;
        PaintBox(x - 20, 200, x + 20, 240, orange, 1);
        if (IsSoundMemPlaying(chime) == 1) PaintCircle(320, 320, 30, orange, 1);
        PresentScreen();
        SleepFor(16);
    }
    FreeSoundMem(chime);
    LibraryShutdown();
    return 0;
}

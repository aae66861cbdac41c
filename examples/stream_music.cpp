// Quill example: music as a stream sound.
//
// Music is played from a small ring buffer that the library refills while it
// plays, so a piece of any length takes little memory. This one has two
// parts: an intro played once, then a part that loops for ever without a gap.
// Space halts the music and starts it again where it stopped; Enter starts it
// from the beginning. Escape ends the program.
// The program's working folder must hold resources/intro.ogg and
// resources/loop.ogg.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32);
    SetWindowCaption("Quill example: stream music");
    if (LibraryStartup() == -1) return 1;

    // One stream sound, two segments read from their files while they play:
    // the intro once (loop count 0), then the loop for ever (-1).
    int music = CreateStreamSoundMem();
    if (music == -1 || AddStreamSegment(music, "resources/intro.ogg", 0, QUILL_STREAM_FILE, -1) == -1 ||
        AddStreamSegment(music, "resources/loop.ogg", -1, QUILL_STREAM_FILE, -1) == -1) {
        LibraryShutdown();
        return 2;                          // missing files, or no sound device (see Log.txt)
    }
    StartSoundMem(music, QUILL_PLAY_BACK, 1);

    const unsigned int white = MakeColorCode(255, 255, 255);
    const unsigned int black = MakeColorCode(0, 0, 0);
    const unsigned int green = MakeColorCode(0, 200, 80);
    int spaceWasDown = 0, enterWasDown = 0;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        int spaceDown = IsKeyDown(QUILL_KEY_SPACE), enterDown = IsKeyDown(QUILL_KEY_ENTER);
        if (spaceDown && !spaceWasDown) {
            if (IsStreamPlaying(music) == 1)
                HaltSoundMem(music);
            else
                StartSoundMem(music, QUILL_PLAY_BACK, 0);  // on from where it stopped
        }
        if (enterDown && !enterWasDown) StartSoundMem(music, QUILL_PLAY_BACK, 1);
        spaceWasDown = spaceDown;
        enterWasDown = enterDown;

        ClearScreen(NULL);
        PaintText(40, 40, "Space: halt / continue   Enter: from the start   Escape: end", white, black);
        // The play time counts from the start of the latest pass through the loop.
        int ms = GetSoundMemPlayTime(music);
        PaintFormattedText(40, 80, white, "%d.%03d s", ms / 1000, ms % 1000);
        if (IsStreamPlaying(music) == 1) PaintBox(40, 200, 40 + (ms / 20) % 560, 240, green, 1);
        PresentScreen();
        SleepFor(16);
    }
    FreeSoundMem(music);
    LibraryShutdown();
    return 0;
}

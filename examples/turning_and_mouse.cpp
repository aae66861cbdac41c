// Quill example: turning, mouse and volume.
//
// The picture in the middle turns a quarter clockwise each time Space is
// pressed (once per press, however long the key is held). A left click puts
// a yellow marker where the cursor is; the mouse wheel sets the chime's
// volume (the green bar) and Enter plays it. Escape ends the program.
// The program's working folder must hold resources/picture.png and
// resources/chime.wav.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32);
    SetWindowCaption("Quill example: turning, mouse and volume");
    if (LibraryStartup() == -1) return 1;

    int picture = LoadGraphFromFile("resources/picture.png", 0);
    int chime = OpenSoundMem("resources/chime.wav", 2, -1);
    if (picture == -1 || chime == -1) {
        LibraryShutdown();
        return 2;                          // a file is missing, or no sound device (see Log.txt)
    }

    const unsigned int white = MakeColorCode(255, 255, 255);
    const unsigned int black = MakeColorCode(0, 0, 0);
    const unsigned int yellow = MakeColorCode(255, 255, 0);
    const unsigned int green = MakeColorCode(0, 200, 0);
    const double quarter = 3.14159265358979323846 / 2;
    int quarters = 0;                      // turns of the picture, clockwise
    int volume = 255;                      // 0 (silent) .. 255 (as recorded)
    int markerX = -1, markerY = -1;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        // Key edges: true once per press.
        if (IsKeyPressed(QUILL_KEY_SPACE)) quarters = (quarters + 1) % 4;
        if (IsKeyPressed(QUILL_KEY_ENTER)) StartSoundMem(chime, QUILL_PLAY_BACK, 1);
        // Every click since the last frame; the last left click places the marker.
        int button, x, y;
        while (ReadMouseClick(&button, &x, &y))
            if (button == QUILL_MOUSE_LEFT) markerX = x, markerY = y;
        // A notch of the wheel is an eighth of the full volume.
        int notches = ReadMouseWheel();
        if (notches) {
            volume += notches * 32;
            if (volume < 0) volume = 0;
            if (volume > 255) volume = 255;
            SetSoundMemVolume(volume, chime);
        }

        ClearScreen(NULL);
        PaintText(20, 20, "Space: turn   click: marker   wheel: volume   Enter: chime   Escape: end", white, black);
        // The picture (64 x 48) at twice its size, turned about its centre.
        PaintGraphRotated(320, 200, 32, 24, 2.0, quarters * quarter, picture, 0, 0);
        if (markerX >= 0) PaintBox(markerX - 3, markerY - 3, markerX + 4, markerY + 4, yellow, 1);
        if (GetMouseButtons() & QUILL_MOUSE_LEFT) PaintCircle(600, 440, 10, yellow, 0);
        PaintBox(20, 450, 20 + volume, 462, green, 1);
        PaintBox(19, 449, 277, 463, white, 0);
        PresentScreen();
        WaitNextFrame(60);
    }
    FreeSoundMem(chime);
    LibraryShutdown();
    return 0;
}

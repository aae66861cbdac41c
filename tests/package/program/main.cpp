// A program outside Quill's tree: a window with a green box and a caption in
// Japanese and French, until Escape is pressed. Its strings are UTF-8 (the
// compiler's default), which the library is told before start-up.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SetUtf8Strings(1);
    ChangeWindowMode(1);
    SetScreenMode(320, 240, 32);
    SetWindowCaption("外のプログラム Café");
    if (LibraryStartup() == -1) return 1;
    const unsigned int green = MakeColorCode(0, 200, 0);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    int frames = 0;
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        ClearScreen(NULL);
        PaintBox(100, 80, 220, 160, green, 1);
        PresentScreen();
        SleepFor(16);
        // Left alone for a minute, it gives up with a code the test reports.
        if (++frames > 3600) {
            LibraryShutdown();
            return 3;
        }
    }
    LibraryShutdown();
    return 0;
}

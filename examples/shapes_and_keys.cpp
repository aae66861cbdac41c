// Quill example: shapes and keys.
//
// A yellow box that the cursor keys move around a 640 x 480 window, over a few
// other shapes. Escape (or closing the window) ends the program.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Settings are made before start-up; start-up reads them.
    ChangeWindowMode(1);                    // a window, not full screen
    SetScreenMode(640, 480, 32);            // 32 bits: colours are exact
    SetWindowCaption("Quill example: shapes and keys");
    if (LibraryStartup() == -1) return 1;   // Log.txt says why

    // Colour codes depend on the screen's depth, so make them after start-up.
    const unsigned int yellow = MakeColorCode(255, 255, 0);
    const unsigned int blue = MakeColorCode(40, 60, 200);
    const unsigned int green = MakeColorCode(0, 160, 0);
    const unsigned int white = MakeColorCode(255, 255, 255);

    SelectDrawTarget(QUILL_BACK_SCREEN);    // draw unseen, show with PresentScreen
    int x = 290, y = 210;                   // the box's top-left corner
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        if (IsKeyDown(QUILL_KEY_LEFT)) x -= 4;
        if (IsKeyDown(QUILL_KEY_RIGHT)) x += 4;
        if (IsKeyDown(QUILL_KEY_UP)) y -= 4;
        if (IsKeyDown(QUILL_KEY_DOWN)) y += 4;
        if (x < 0) x = 0;
        if (x > 640 - 60) x = 640 - 60;
        if (y < 0) y = 0;
        if (y > 480 - 60) y = 480 - 60;

        ClearScreen(NULL);
        PaintBox(20, 20, 620, 460, blue, 0);       // outline; right and bottom edges exclusive
        PaintCircle(100, 380, 40, green, 1);       // filled circle of radius 40
        PaintOval(540, 380, 60, 25, white, 0);     // outlined ellipse
        for (int i = 0; i < 600; i += 6) PaintPixel(20 + i, 470, white);
        PaintBox(x, y, x + 60, y + 60, yellow, 1); // the box: pixels x .. x + 59
        PresentScreen();
        SleepFor(16);                              // about 60 frames a second
    }
    LibraryShutdown();
    return 0;
}

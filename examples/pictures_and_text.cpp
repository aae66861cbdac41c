// Quill example: pictures and text.
//
// Loads a picture from a file and draws it whole, stretched to twice its size,
// and mirrored, with a line of text under each. Escape ends the program.
// The program's working folder must hold resources/picture.png.
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32);
    SetWindowCaption("Quill example: pictures and text");
    if (LibraryStartup() == -1) return 1;

    // BMP, JPEG, PNG, TGA and DDS files load the same way. A missing file
    // gives -1 and a line in Log.txt.
    int picture = LoadGraphFromFile("resources/picture.png", 0);
    if (picture == -1) {
        LibraryShutdown();
        return 2;
    }
    int width = 0, height = 0;
    GraphSize(picture, &width, &height);

    const unsigned int white = MakeColorCode(255, 255, 255);
    const unsigned int black = MakeColorCode(0, 0, 0);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        ClearScreen(NULL);
        // Whole, unscaled, top-left corner at (40, 60).
        PaintGraph(40, 60, picture, 0);
        // Stretched onto (200, 60)-(200 + 2w, 60 + 2h); the right and bottom
        // corners are exclusive.
        PaintGraphStretched(200, 60, 200 + 2 * width, 60 + 2 * height, picture, 0);
        // Mirrored left to right: the last argument of PaintGraphRect.
        PaintGraphRect(440, 60, 0, 0, width, height, picture, 0, 1);

        PaintText(40, 300, "whole", white, black);
        PaintText(200, 300, "stretched", white, black);
        PaintText(440, 300, "mirrored", white, black);
        PaintFormattedText(40, 340, white, "The picture is %d x %d pixels. Escape ends.", width, height);
        PresentScreen();
        SleepFor(16);
    }
    FreeGraph(picture);
    LibraryShutdown();
    return 0;
}

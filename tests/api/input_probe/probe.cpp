// A program that writes down what it sees of the mouse and the keys, frame by
// frame, into "events.txt": key edges of A and Space (with the key table's
// answer at that moment), the buttons held when they change, the wheel's
// notches and every logged click. Escape ends it. Driven from outside with
// real input by input_test.sh.
#include <stdio.h>

#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetWindowCaption("Quill api input probe");
    if (LibraryStartup() == -1) return 1;
    FILE *out = fopen("events.txt", "wb");
    if (!out) return 2;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    SetBackgroundColor(0, 90, 0);
    const int keys[2] = {QUILL_KEY_A, QUILL_KEY_SPACE};
    int buttons = 0, frame = 0;
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        frame++;
        char table[256];
        ReadKeyTable(table);
        for (int key : keys) {
            if (IsKeyPressed(key)) fprintf(out, "pressed %d table %d frame %d\n", key, table[key], frame);
            if (IsKeyReleased(key)) fprintf(out, "released %d table %d frame %d\n", key, table[key], frame);
        }
        int now = GetMouseButtons();
        if (now != buttons) fprintf(out, "buttons %d\n", now);
        buttons = now;
        int wheel = ReadMouseWheel();
        if (wheel) fprintf(out, "wheel %d\n", wheel);
        int button, x, y;
        while (ReadMouseClick(&button, &x, &y)) fprintf(out, "click %d %d %d left %d\n", button, x, y, CountMouseClicks());
        fflush(out);
        ClearScreen(NULL);
        PaintBox(0, 0, 20, 20, MakeColorCode(255, 255, 0), 1);
        PresentScreen();
        SleepFor(10);
    }
    fprintf(out, "end\n");
    fclose(out);
    LibraryShutdown();
    return 0;
}

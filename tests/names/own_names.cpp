// A program that names its own functions and variables the way the library
// names its internal ones, as a user's game may. It must link against the
// library, start it, draw and end with exit code 0, and its own definitions
// must stay its own.
#include <quill/quill.h>

#include <stdlib.h>

// The same names as the library's internals, with other meanings.
int ScreenWidth() { return 11; }
int ScreenHeight() { return 12; }
void FlushBatch() {}
int gCache = 13;
int gWindow = 14;
int gGraphics = 15;
int gBatch = 16;
int gTracked = 17;
int gSound = 18;
int LookupHandle(int handle) { return handle + 1; }
int StartGraphics() { return 19; }
int PumpPass() { return 20; }
void *TrackedAlloc(int size) { return malloc((size_t)size); }
int RefillPass() { return 21; }

int main() {
    ChangeWindowMode(1);
    SetLogFileEnabled(0);
    if (LibraryStartup() != 0) return 1;
    int drawn = PaintBox(10, 10, 50, 50, MakeColorCode(255, 0, 0), 1);
    int shown = PresentScreen();
    PumpMessages();
    LibraryShutdown();
    if (drawn != 0 || shown != 0) return 2;
    void *block = TrackedAlloc(8);
    free(block);
    const int sum = ScreenWidth() + ScreenHeight() + gCache + gWindow + gGraphics + gBatch + gTracked + gSound +
                    LookupHandle(0) + StartGraphics() + PumpPass() + RefillPass();
    FlushBatch();
    return sum == 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 1 + 19 + 20 + 21 ? 0 : 3;
}

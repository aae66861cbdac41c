// The requested screen mode and the desktop's display modes.
#include "graphics/graphics.h"

ScreenSettings gScreen = {0, 0, 0, 0, 0, 0, 1, 1, 1.0, 1.0};

int ScreenWidth() { return gScreen.width ? gScreen.width : 640; }

int ScreenHeight() { return gScreen.height ? gScreen.height : 480; }

// The display-mode list is not built yet: no mode is known, so a full-screen
// request falls back to window mode.
int HasDisplayMode(int, int, int) { return 0; }

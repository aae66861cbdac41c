// The Direct3D 9 device.
//
// The device is not built yet: start-up makes no device and every drawing call fails.
#include "graphics/graphics.h"

int StartGraphics() { return 0; }

int StopGraphics() { return 0; }

int ApplyScreenMode() { return -1; }

int IsHardwareMode() { return 0; }

int IsGraphicsDeviceLost() { return 0; }

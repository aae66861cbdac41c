// Colour values in the screen's pixel layout.
//
// The screen's layout is known only once the device exists; without one every
// colour is 0.
#include "quill.h"

unsigned int MakeColorCode(int, int, int) { return 0; }

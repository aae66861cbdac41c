// A header of graphics.
#include "frame/low.h"

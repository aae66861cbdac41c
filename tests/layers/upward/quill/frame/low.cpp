// The foundation reaching up into graphics.
#include "frame/low.h"
#include "graphics/high.h"

// Tracked memory.
//
// Not built yet: allocations are not tracked, so there is nothing to dump.
#include "frame/memory.h"

int DumpTrackedMemory() { return 0; }

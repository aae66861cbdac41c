// Graph handles: pictures kept in textures.
//
// Graphs are not built yet: no graph can be loaded.
#include "graphics/graphics.h"

int LoadGraphFromFile(const char *, int) { return -1; }

int ReloadAllGraphs() { return 0; }

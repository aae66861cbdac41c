// The file-access table and streams.
//
// Not built yet: there is no table to select and no read cache.
#include "file/file_layer.h"

int StartFileLayer() { return 0; }

int EndFileLayer() { return 0; }

int StartFileReadCache() { return 0; }

int EndFileReadCache() { return 0; }

// Software images drawn by the library's own renderer.
//
// Not built yet: there is no table and no image.
#include "image/soft_image.h"

int StartSoftImageTable() { return 0; }

int EndSoftImageTable() { return 0; }

int DeleteAllSoftImages() { return 0; }

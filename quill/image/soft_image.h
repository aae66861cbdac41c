// Software images as the rest of the library sees them.
#ifndef QUILL_IMAGE_SOFT_IMAGE_H
#define QUILL_IMAGE_SOFT_IMAGE_H

int StartSoftImageTable();
int EndSoftImageTable();
int DeleteAllSoftImages();

#endif

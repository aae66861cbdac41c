// The file layer as the rest of the library sees it.
#ifndef QUILL_FILE_FILE_LAYER_H
#define QUILL_FILE_FILE_LAYER_H

int StartFileLayer();
int EndFileLayer();
int StartFileReadCache();
int EndFileReadCache();

#endif

// The built-in shader archive: the library's own pixel shaders (the image
// filters'), carried in the program as one packed archive image and opened
// from memory while graphics run.
#ifndef QUILL_GRAPHICS_SHADER_ARCHIVE_H
#define QUILL_GRAPHICS_SHADER_ARCHIVE_H

#include <stdint.h>

namespace quill {

// The packed archive image (shader_archive_data.cpp, made by scripts/make-shaders.sh).
extern const unsigned char kBuiltInShaderArchive[];
extern const int kBuiltInShaderArchiveSize;

// Unpacks and mounts the archive (once; later calls return at once). 0 or -1 (logged).
int LoadShaderArchive();
// Unmounts it and frees the unpacked image (graphics shut-down).
void CloseShaderArchive();
// The byte code of a file of the archive, or null (size untouched) when there
// is no such file or the archive could not be opened.
const uint8_t *FindArchiveShader(const char *name, int *size);

} // namespace quill

#endif

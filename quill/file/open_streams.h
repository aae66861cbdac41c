// The open-stream table of the archive-aware file-access table.
#ifndef QUILL_FILE_OPEN_STREAMS_H
#define QUILL_FILE_OPEN_STREAMS_H

#include "file/disk_file.h"

namespace quill {

// Streams open at the moment.
int OpenStreamCount();

// How the table opens a file on disk (DiskFileOpen). Replaceable so that the
// table's limit of 32768 streams can be reached where the system cannot hold
// that many files open at once (Wine keeps a descriptor per open file).
extern DiskFile *(*gOpenStreamDiskOpen)(const char *path, int useCache, int blockRead, int async);

} // namespace quill

#endif

// Open archives: a reader on an archive file or on an archive image in memory,
// and what the rest of the library (graphics' built-in shader archive, tests)
// asks of a reader directly.
#ifndef QUILL_FILE_ARCHIVE_READER_H
#define QUILL_FILE_ARCHIVE_READER_H

#include <stdint.h>

#include "file/archive_format.h"
#include "file/archive_link.h"
#include "file/disk_file.h"

namespace quill {

const int kArchiveTableSlots = 4096;
const int kArchivePathBytes = 1024;

struct ArchiveReader {
    ArchiveHeader header;
    int charset;
    DiskFile *file;              // file mode
    unsigned char *image;        // memory mode, unscrambled
    unsigned char *info;         // the information block
    ArchiveTables tables;        // the checked tables inside info
    uint32_t currentDir;         // directory record lookups start from
    char path[kArchivePathBytes];
    unsigned char key[kArchiveKeyBytes];
    int inMemory;
    int callerImage;
    int imageSize;
    int inUse;
};

// Mounts an archive image held by the caller: the image is unscrambled in
// place and scrambled back by CloseArchiveReader. 0, or -1 with the image
// untouched.
int MountMemoryArchive(ArchiveReader *reader, void *image, int imageSize, const char *keyText);
// Where the entry's stored bytes are (from the image's or file's start) and
// the entry's size; -1 when the path names no file.
int GetArchiveEntryPlace(ArchiveReader *reader, const char *path, uint32_t *offset, uint32_t *size);
// The unscrambled image of a memory-mounted reader, else null.
void *GetArchiveImage(ArchiveReader *reader);
int CloseArchiveReader(ArchiveReader *reader);
// Opens an archive file into an empty reader; 0 or -1 (no archive there, or a
// damaged one).
int OpenArchiveFile(ArchiveReader *reader, const char *path);

// A stream over an entry of any reader, memory-mounted ones included.
int OpenReaderEntryStream(EntryStream *stream, ArchiveReader *reader, const char *innerPath, int async);

// Under the archive lock: closes every archive nobody references.
void PurgeArchives();
// Archives open in the table.
int OpenArchiveCount();

} // namespace quill

#endif

// What the file-access table asks of the archive layer: the archive manager and
// its lock, finding the archive that holds a path, streams over an entry,
// listings inside an archive and dropping a reference to an archive.
#ifndef QUILL_FILE_ARCHIVE_LINK_H
#define QUILL_FILE_ARCHIVE_LINK_H

#include <stdint.h>

#include "file/disk_file.h"
#include "quill.h"

namespace quill {

struct ArchiveReader;
struct ArchiveEntry;
struct ArchiveListing;

// A stream over one archive entry; embedded in the open-stream record.
struct EntryStream {
    ArchiveReader *archive;
    const ArchiveEntry *entry;
    unsigned char *unpacked;   // the whole file, for packed entries
    unsigned char *packed;     // packed bytes while their unpacking is deferred
    DiskFile *file;            // a handle of its own on the archive file
    int atEnd;
    int position;
    int async;
    int pending;               // 0 nothing, 1 unpacking deferred, 2 unscrambling of a read deferred
    uint32_t pendingOffset;
    unsigned char *pendingBuffer;
    int pendingLength;
};

// Gives back the blocks that closed entry streams left for the next ones
// (EndArchiveManager does it too).
void FreeKeptEntryBlocks();

// Set-up (lock, empty table) and end (purge, lock deleted).
int StartArchiveManager();
int EndArchiveManager();
int IsArchiveManagerStarted();
// The archive lock; the open-stream table of the file layer shares it.
void EnterArchiveLock();
void LeaveArchiveLock();

// Under the archive lock. The index of the archive holding `path`, with one
// more reference taken, and the rest of the path inside it; -1 when no archive
// holds the path.
int LocateArchive(const char *path, int *archiveIndex, char *innerPath, int innerPathBytes);
// Under the archive lock: one reference fewer (never below 0).
int DropArchiveReference(int archiveIndex);
// 1 when, since the calling thread's last ForgetLockedArchive (each open
// of a file), an archive was met that the key does not read.
int LockedArchiveMet();
void ForgetLockedArchive();
// Logs that that archive could not be read with the key. Returns -1.
int LogLockedArchive();

// 0, or -1 when the archive has no such file.
int OpenEntryStream(EntryStream *stream, int archiveIndex, const char *innerPath, int async);
// Byte counts.
int EntryStreamRead(EntryStream *stream, void *buffer, int bytes);
int EntryStreamSeek(EntryStream *stream, int offset, int origin);
int EntryStreamTell(EntryStream *stream);
// -1 when a read has found the end, else 0.
int EntryStreamAtEnd(EntryStream *stream);
// Completes deferred work; 1 once nothing is pending.
int EntryStreamIsIdle(EntryStream *stream);
int EntryStreamClose(EntryStream *stream);

// A listing of `pattern` (directory part and wildcards) inside the archive, or
// null when nothing matches.
ArchiveListing *ListArchiveFirst(int archiveIndex, const char *pattern, DirEntryInfo *info);
int ListArchiveNext(ArchiveListing *listing, DirEntryInfo *info);
int EndArchiveListing(ArchiveListing *listing);

} // namespace quill

#endif

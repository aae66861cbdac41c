// Files on disk. A file is read either directly on the caller's thread, or
// (with the use-cache or asynchronous flag) by a worker thread of its own that
// also keeps a 128 KB read-ahead cache filled while the file is idle.
#ifndef QUILL_FILE_DISK_FILE_H
#define QUILL_FILE_DISK_FILE_H

#include <windows.h>
#include <stddef.h>

namespace quill {

const int kDiskPathBytes = 260;
const int kReadCacheBytes = 0x20000;
const int kReadAheadIdleMs = 100;

enum DiskCommand { DISK_OPEN = 0, DISK_CLOSE_FILE = 1, DISK_READ = 2, DISK_SEEK = 3, DISK_END = 4 };

struct DiskFile {
    HANDLE file;           // direct mode only
    int threaded;
    int useCache;
    int async;
    int atEnd;
    int position;          // the caller's position
    int size;              // at open
    DWORD threadId;
    HANDLE thread;
    HANDLE threadFile;     // owned by the worker
    HANDLE requestEvent;   // manual reset; set by the caller to post a command
    HANDLE doneEvent;      // manual reset; set by the worker when a command is done
    int command;
    volatile LONG threadEnded;
    volatile LONG openFailed;
    char path[kDiskPathBytes];
    unsigned char *readDestination;
    int readPosition;
    int readSize;
    int seekPosition;
    unsigned char *cache;  // kReadCacheBytes, with use-cache only
    int cachePosition;     // file position of the cache's first byte
    int cacheLength;       // valid bytes in the cache
    DiskFile *liveNext;    // list of files open through the disk-only table
    DiskFile *livePrev;
};

// Null when the file cannot be opened (a missing file writes no log line) or
// when the path does not fit the 260-byte path buffer. blockRead is ignored.
DiskFile *DiskFileOpen(const char *path, int useCache, int blockRead, int async);
int DiskFileClose(DiskFile *file);
int DiskFileTell(DiskFile *file);
int DiskFileSeek(DiskFile *file, int offset, int origin);
int DiskFileRead(void *buffer, size_t elementSize, size_t count, DiskFile *file);
// -1 when a read has found the end, else 0.
int DiskFileAtEnd(DiskFile *file);
int DiskFileIsIdle(DiskFile *file);

} // namespace quill

#endif

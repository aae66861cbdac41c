// The archive manager as the file layer uses it. Archives cannot be read yet:
// no archive holds any path, so every path goes to the disk. The lock and the
// manager's set-up and end are real, since the open-stream table shares them.
#include "file/archive_link.h"

#include <windows.h>

namespace {

struct ArchiveManager {
    int started;
    CRITICAL_SECTION lock;
};
ArchiveManager gArchives = {};

} // namespace

int StartArchiveManager() {
    if (gArchives.started) return 0;
    InitializeCriticalSection(&gArchives.lock);
    gArchives.started = 1;
    return 0;
}

int EndArchiveManager() {
    if (!gArchives.started) return 0;
    DeleteCriticalSection(&gArchives.lock);
    gArchives.started = 0;
    return 0;
}

int IsArchiveManagerStarted() { return gArchives.started; }

void EnterArchiveLock() { EnterCriticalSection(&gArchives.lock); }

void LeaveArchiveLock() { LeaveCriticalSection(&gArchives.lock); }

int LocateArchive(const char *, int *, char *, int) { return -1; }

int DropArchiveReference(int) { return 0; }

int OpenEntryStream(EntryStream *, int, const char *, int) { return -1; }

int EntryStreamRead(EntryStream *, void *, int) { return -1; }

int EntryStreamSeek(EntryStream *, int, int) { return -1; }

int EntryStreamTell(EntryStream *) { return -1; }

int EntryStreamAtEnd(EntryStream *) { return -1; }

int EntryStreamIsIdle(EntryStream *) { return 1; }

int EntryStreamClose(EntryStream *) { return -1; }

ArchiveListing *ListArchiveFirst(int, const char *, DirEntryInfo *) { return nullptr; }

int ListArchiveNext(ArchiveListing *, DirEntryInfo *) { return -1; }

int EndArchiveListing(ArchiveListing *) { return -1; }

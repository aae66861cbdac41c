// The disk-only filling of the file-access table: a stream handle is the
// DiskFile itself. The files opened through it are kept on a list so that a
// closed or foreign handle is answered with -1 instead of being followed.
#include <windows.h>

#include "file/dir_listing.h"
#include "file/disk_file.h"
#include "frame/program_text.h"
#include "file/file_layer.h"

namespace quill {

namespace {

struct LiveFiles {
    DiskFile *first;
    CRITICAL_SECTION lock;
};
LiveFiles gLive = {};

BOOL WINAPI CreateLiveLock(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&gLive.lock);
    return TRUE;
}

void LockLive() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, CreateLiveLock, nullptr, nullptr);
    EnterCriticalSection(&gLive.lock);
}

void UnlockLive() { LeaveCriticalSection(&gLive.lock); }

bool IsLive(DiskFile *f) {
    for (DiskFile *p = gLive.first; p; p = p->liveNext)
        if (p == f) return true;
    return false;
}

// The file behind a handle of this filling, or null.
DiskFile *FindFile(StreamHandle stream) {
    if (!stream) return nullptr;
    DiskFile *f = reinterpret_cast<DiskFile *>(stream);
    LockLive();
    bool live = IsLive(f);
    UnlockLive();
    return live ? f : nullptr;
}

StreamHandle Open(const char *path, int useCache, int blockRead, int async) {
    DiskFile *f = DiskFileOpen(path, useCache, blockRead, async);
    if (!f) return 0;
    LockLive();
    f->livePrev = nullptr;
    f->liveNext = gLive.first;
    if (gLive.first) gLive.first->livePrev = f;
    gLive.first = f;
    UnlockLive();
    return reinterpret_cast<StreamHandle>(f);
}

int Close(StreamHandle stream) {
    DiskFile *f = reinterpret_cast<DiskFile *>(stream);
    LockLive();
    if (!stream || !IsLive(f)) {
        UnlockLive();
        return -1;
    }
    if (f->livePrev) f->livePrev->liveNext = f->liveNext;
    else gLive.first = f->liveNext;
    if (f->liveNext) f->liveNext->livePrev = f->livePrev;
    UnlockLive();
    return DiskFileClose(f);
}

int Tell(StreamHandle stream) {
    DiskFile *f = FindFile(stream);
    return f ? DiskFileTell(f) : -1;
}

int Seek(StreamHandle stream, int offset, int origin) {
    DiskFile *f = FindFile(stream);
    return f ? DiskFileSeek(f, offset, origin) : -1;
}

int Read(void *buffer, size_t elementSize, size_t count, StreamHandle stream) {
    DiskFile *f = FindFile(stream);
    return f ? DiskFileRead(buffer, elementSize, count, f) : -1;
}

int AtEnd(StreamHandle stream) {
    DiskFile *f = FindFile(stream);
    return f ? DiskFileAtEnd(f) : -1;
}

int IsIdle(StreamHandle stream) {
    DiskFile *f = FindFile(stream);
    return f ? DiskFileIsIdle(f) : -1;
}

int SetDir(const char *path) { return ProgramSetCurrentDirectory(path) ? 1 : 0; }

int GetDir(char *buffer) {
    DWORD length = ProgramGetCurrentDirectory(260, buffer);
    // A folder that does not fit leaves the buffer untouched; hand back an empty text then.
    if (length == 0 || length >= 260) buffer[0] = 0;
    return (int)length;
}

} // namespace

const FileAccessTable kDiskFileAccess = {Open,   Close,  Tell,   Seek,         Read,        AtEnd,
                                         IsIdle, SetDir, GetDir, DiskFindFirst, DiskFindNext, DiskFindEnd};

} // namespace quill

// Files on disk, read directly or through a worker thread of their own.
//
// A threaded file has exactly one command in flight: the caller waits for
// doneEvent before posting the next one. Only the worker touches threadFile
// and the cache; only the caller touches position and atEnd.
#include "file/disk_file.h"

#include <string.h>

#include "frame/program_text.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace quill {

namespace {

// Read-only, existing files only, and other readers may share the file.
HANDLE OpenForReading(const char *path) {
    return ProgramCreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

// Waits for the previous command to finish.
void WaitForCommandSlot(DiskFile *f) { WaitForSingleObject(f->doneEvent, INFINITE); }

// Hands the command (its parameters already written) to the worker.
void SendCommand(DiskFile *f, int command) {
    f->command = command;
    // doneEvent is cleared before the request is raised. Otherwise a caller waiting on it could
    // see the previous command's signal and go on too early.
    ResetEvent(f->doneEvent);
    SetEvent(f->requestEvent);
}

// Always an absolute move from the file's start, so positions are limited to what an int holds.
void MoveThreadFile(DiskFile *f, int position) { SetFilePointer(f->threadFile, position, nullptr, FILE_BEGIN); }

// Fills the cache behind its valid bytes.
void ReadAhead(DiskFile *f) {
    // The read lands right after the valid bytes. For example, with cachePosition 1000 and
    // cacheLength 500 it reads from file offset 1500 into cache+500, at most 131072-500 bytes. A
    // failed read leaves cacheLength unchanged.
    MoveThreadFile(f, f->cachePosition + f->cacheLength);
    DWORD got = 0;
    if (ReadFile(f->threadFile, f->cache + f->cacheLength, (DWORD)(kReadCacheBytes - f->cacheLength), &got, nullptr))
        f->cacheLength += (int)got;
}

void WorkerRead(DiskFile *f) {
    // The cache serves a read only when the read starts exactly at its first byte. For example, a
    // read of 10000 bytes at 4096, with 6000 cached bytes there, copies 6000 and then reads the
    // other 4000 from disk at 10096.
    if (f->cache && f->readPosition == f->cachePosition && f->cacheLength != 0) {
        int n = f->readSize < f->cacheLength ? f->readSize : f->cacheLength;
        memcpy(f->readDestination, f->cache, (size_t)n);
        f->readDestination += n;
        f->readPosition += n;
        f->cachePosition += n;
        f->readSize -= n;
        f->cacheLength -= n;
        // The leftover bytes move to the front, which keeps cache[0] at cachePosition.
        memmove(f->cache, f->cache + n, (size_t)f->cacheLength);
    }
    if (f->readSize == 0) return;
    MoveThreadFile(f, f->readPosition);
    DWORD got = 0;
    if (!ReadFile(f->threadFile, f->readDestination, (DWORD)f->readSize, &got, nullptr)) got = 0;
    // readSize now holds what the disk actually gave for the part the cache did not cover.
    f->readSize = (int)got;
    if (f->cache) {
        f->cacheLength = 0;
        // After a disk read the cache is emptied and restarts right after the bytes read, so idle
        // read-ahead continues where the reader is heading.
        f->cachePosition = f->readPosition + (int)got;
    }
}

DWORD WINAPI FileAccessThread(LPVOID parameter) {
    DiskFile *f = static_cast<DiskFile *>(parameter);
    for (;;) {
        // With a cache, the wait times out every 100 ms so idle time can go to read-ahead. Without
        // one, the worker sleeps until a command is posted.
        DWORD wait = WaitForSingleObject(f->requestEvent, f->cache ? kReadAheadIdleMs : INFINITE);
        if (wait == WAIT_TIMEOUT) {
            // Idle for a while: fill the cache, but act on commands only when posted.
            if (f->cache && f->threadFile && f->cacheLength < kReadCacheBytes) ReadAhead(f);
            continue;
        }
        // Both events are manual-reset. requestEvent must be cleared here, or the next pass of the
        // loop would run the same command again.
        ResetEvent(f->requestEvent);
        ResetEvent(f->doneEvent);
        bool exit = false;
        switch (f->command) {
        case DISK_OPEN: {
            HANDLE h = OpenForReading(f->path);
            if (h == INVALID_HANDLE_VALUE) {
                // The worker leaves the loop, still signals doneEvent and ends, so the waiting
                // opener sees openFailed.
                f->openFailed = 1;
                exit = true;
            } else {
                f->threadFile = h;
            }
            break;
        }
        case DISK_CLOSE_FILE:
            if (f->threadFile) CloseHandle(f->threadFile);
            f->threadFile = nullptr;
            break;
        case DISK_READ:
            WorkerRead(f);
            break;
        case DISK_SEEK:
            MoveThreadFile(f, f->seekPosition);
            // A seek drops the cached bytes and restarts the cache at the new position.
            if (f->cache) {
                f->cacheLength = 0;
                f->cachePosition = f->seekPosition;
            }
            break;
        case DISK_END:
        // DISK_END and any unknown command close the file and end the worker.
        default:
            if (f->threadFile) CloseHandle(f->threadFile);
            f->threadFile = nullptr;
            exit = true;
            break;
        }
        if (exit) break;
        SetEvent(f->doneEvent);
    }
    // This last signal wakes a caller waiting in OpenThreaded or DiskFileClose. The worker still
    // writes threadEnded after it.
    SetEvent(f->doneEvent);
    f->threadEnded = 1;
    return 1;
}

// Waits until the worker has really gone.
void WaitForThreadExit(DiskFile *f, DWORD pollMs) {
    DWORD code = STILL_ACTIVE;
    while (GetExitCodeThread(f->thread, &code) && code == STILL_ACTIVE) Sleep(pollMs);
}

int OpenDirect(DiskFile *f, const char *path) {
    f->file = OpenForReading(path);
    if (f->file == INVALID_HANDLE_VALUE) return -1;
    // The size is taken once, at open, and is what reads and seeks from the end later use.
    f->size = (int)GetFileSize(f->file, nullptr);
    return 0;
}

int OpenThreaded(DiskFile *f, const char *path) {
    // The probe reports a missing file on the caller's thread before any worker exists. The worker
    // opens its own handle later.
    HANDLE probe = OpenForReading(path);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    f->size = (int)GetFileSize(probe, nullptr);
    CloseHandle(probe);

    if (f->useCache) {
        f->cache = static_cast<unsigned char *>(TrackedAlloc(kReadCacheBytes, nullptr, 0));
        if (!f->cache) return LogWrite("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
    }
    f->requestEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // doneEvent starts signalled, so the first WaitForCommandSlot passes at once.
    f->doneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (f->requestEvent && f->doneEvent)
        f->thread = CreateThread(nullptr, 0, FileAccessThread, f, 0, &f->threadId);
    if (!f->thread) {
        if (f->cache) TrackedFree(f->cache);
        if (f->requestEvent) CloseHandle(f->requestEvent);
        if (f->doneEvent) CloseHandle(f->doneEvent);
        return LogWrite("ファイルアクセス専用スレッドの作成に失敗しました\n");
    }
    SetThreadPriority(f->thread, THREAD_PRIORITY_LOWEST);

    WaitForCommandSlot(f);
    // DiskFileOpen has already checked that the path fits kDiskPathBytes.
    strcpy(f->path, path);
    SendCommand(f, DISK_OPEN);
    WaitForSingleObject(f->doneEvent, INFINITE);
    if (f->openFailed) {
        if (f->cache) TrackedFree(f->cache);
        CloseHandle(f->requestEvent);
        CloseHandle(f->doneEvent);
        // The worker has already left its loop, so it is waited out before its handle is closed.
        WaitForThreadExit(f, 0);
        CloseHandle(f->thread);
        return LogWrite("ファイルのオープンに失敗しました\n");
    }
    return 0;
}

} // namespace

DiskFile *DiskFileOpen(const char *path, int useCache, int, int async) {
    // A longer path would not fit the worker's copy; it is refused rather than
    // cut short into the name of some other file.
    if (!path || strnlen(path, kDiskPathBytes) >= (size_t)kDiskPathBytes) return nullptr;
    DiskFile *f = static_cast<DiskFile *>(TrackedAllocZeroed(sizeof(DiskFile), nullptr, 0));
    if (!f) return nullptr;
    f->useCache = useCache;
    f->async = async;
    // blockRead is unused. Either the cache or async alone is enough to make the file threaded.
    f->threaded = (useCache || async) ? 1 : 0;
    if ((f->threaded ? OpenThreaded(f, path) : OpenDirect(f, path)) == -1) {
        TrackedFree(f);
        return nullptr;
    }
    f->position = 0;
    f->atEnd = 0;
    return f;
}

int DiskFileClose(DiskFile *f) {
    if (f->threaded) {
        WaitForCommandSlot(f);
        SendCommand(f, DISK_END);
        WaitForSingleObject(f->doneEvent, INFINITE);
        // The worker writes threadEnded after signalling doneEvent, so f is freed only once the
        // thread has truly exited.
        WaitForThreadExit(f, 1);
        if (f->cache) TrackedFree(f->cache);
        CloseHandle(f->thread);
        CloseHandle(f->doneEvent);
        CloseHandle(f->requestEvent);
    } else {
        CloseHandle(f->file);
    }
    TrackedFree(f);
    return 0;
}

int DiskFileTell(DiskFile *f) { return f->position; }

int DiskFileSeek(DiskFile *f, int offset, int origin) {
    long long base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = f->position; break;
    case 2: base = f->size; break;
    default: return -1;
    }
    // The sum is done in long long so that out-of-range results can be refused. For example,
    // position 100 with offset -200 from origin 1 gives -100, which is refused.
    long long target = base + offset;
    // Positions before the start are refused in both modes, as the system refuses them in direct mode.
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (f->threaded) {
        WaitForCommandSlot(f);
        f->seekPosition = (int)target;
        // In threaded mode the caller's position changes at once, without waiting for the worker
        // to finish the seek.
        SendCommand(f, DISK_SEEK);
    } else if (SetFilePointer(f->file, (LONG)target, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return -1;
    }
    f->position = (int)target;
    f->atEnd = 0;
    return 0;
}

int DiskFileRead(void *buffer, size_t elementSize, size_t count, DiskFile *f) {
    if (elementSize == 0) return 0;
    // A seek may have put the position past the end.
    if (f->position >= f->size) {
        f->atEnd = 1;
        return 0;
    }
    size_t remaining = (size_t)(f->size - f->position);
    // Only whole elements are read. For example, with size 10, position 3, elementSize 4 and count
    // 5, remaining is 7, so count becomes 1 and 4 bytes are read. At position 8, remaining is 2,
    // count is 0 and atEnd is set.
    if (count > remaining / elementSize) {
        count = remaining / elementSize; // whole elements only
        if (count == 0) {
            f->atEnd = 1;
            return 0;
        }
    }
    size_t bytes = elementSize * count;
    if (bytes == 0) return 0;
    int result;
    if (f->threaded) {
        WaitForCommandSlot(f);
        f->readDestination = static_cast<unsigned char *>(buffer);
        f->readPosition = f->position;
        f->readSize = (int)bytes;
        SendCommand(f, DISK_READ);
        // In async mode this returns before the data has arrived. The buffer has to stay valid
        // until DiskFileIsIdle reports 1.
        if (!f->async) WaitForSingleObject(f->doneEvent, INFINITE);
        result = (int)count;
    } else {
        DWORD got = 0;
        // Direct mode reports the whole elements actually read.
        result = ReadFile(f->file, buffer, (DWORD)bytes, &got, nullptr) ? (int)(got / elementSize) : 0;
    }
    // The position moves by the requested bytes in both modes.
    f->position += (int)bytes;
    return result;
}

int DiskFileAtEnd(DiskFile *f) { return f->atEnd ? -1 : 0; }

int DiskFileIsIdle(DiskFile *f) {
    if (!f->threaded) return 1;
    // Polled with a zero timeout: the file is idle once the worker has signalled its last command
    // done.
    return WaitForSingleObject(f->doneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

} // namespace quill

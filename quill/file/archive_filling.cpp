// The archive-aware filling of the file-access table: a path is looked for in
// the archives first (or after the disk with PreferDiskFiles), and every open
// stream takes a slot of the open-stream table; its handle is the slot with the
// top four bits set, so that the first handle, slot 0, is not 0.
#include <string.h>

#include "file/archive_link.h"
#include "file/dir_listing.h"
#include "file/disk_file.h"
#include "file/file_layer.h"
#include "file/open_streams.h"
#include "frame/program_text.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace quill {

namespace {

const int kMaxOpenStreams = 32768;
const uintptr_t kStreamTag = 0xF0000000u;
const uintptr_t kStreamSlotMask = 0x0FFFFFFFu;
const int kInnerPathBytes = 1024;

struct OpenStreamRecord {
    int inArchive;
    DiskFile *disk;
    int archiveIndex;
    EntryStream archiveStream;
};

struct OpenStreamTable {
    OpenStreamRecord *slots[kMaxOpenStreams];
    int count;
    int lowestFree; // no slot below this one is empty
};
OpenStreamTable gStreams = {};

struct FindState {
    int inArchive;
    int archiveIndex;
    void *inner; // the system listing handle, or the ArchiveListing
};

// The record behind a handle, or null for an empty slot or a handle this
// filling did not make.
OpenStreamRecord *FindRecord(StreamHandle stream) {
    if ((stream & ~kStreamSlotMask) != kStreamTag) return nullptr;
    uintptr_t slot = stream & kStreamSlotMask;
    if (slot >= (uintptr_t)kMaxOpenStreams) return nullptr;
    return gStreams.slots[slot];
}

// 1 opened inside an archive; 0 no archive holds the path; -1 the archive that
// holds it lacks the file (logged).
int OpenInArchive(OpenStreamRecord *record, const char *path, int async) {
    char inner[kInnerPathBytes];
    int index = -1;
    if (LocateArchive(path, &index, inner, sizeof inner) == -1) return 0;
    if (OpenEntryStream(&record->archiveStream, index, inner, async) == -1) {
        LogWrite("ＱＬＡファイルの中に指定のファイルは見つかりませんでした\n");
        DropArchiveReference(index);
        return -1;
    }
    record->inArchive = 1;
    record->archiveIndex = index;
    return 1;
}

bool OpenOnDisk(OpenStreamRecord *record, const char *path, int useCache, int async) {
    record->disk = gOpenStreamDiskOpen(path, useCache, 1, async);
    return record->disk != nullptr;
}

StreamHandle Open(const char *path, int useCache, int, int async) {
    if (!IsArchiveManagerStarted()) StartArchiveManager();
    ForgetLockedArchive();
    EnterArchiveLock();
    if (gStreams.count >= kMaxOpenStreams) {
        LeaveArchiveLock();
        LogWrite("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = gStreams.lowestFree;
    while (gStreams.slots[slot]) slot++;
    gStreams.lowestFree = slot;
    OpenStreamRecord *record =
        static_cast<OpenStreamRecord *>(TrackedAllocZeroed(sizeof(OpenStreamRecord), nullptr, 0));
    if (!record) {
        LeaveArchiveLock();
        LogWrite("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    gStreams.slots[slot] = record;

    bool opened;
    if (!gFileSettings.preferDiskFiles) {
        int found = OpenInArchive(record, path, async);
        opened = found == 1 || (found == 0 && OpenOnDisk(record, path, useCache, async));
    } else {
        opened = OpenOnDisk(record, path, useCache, async) || OpenInArchive(record, path, async) == 1;
    }

    if (!opened) {
        TrackedFree(record);
        gStreams.slots[slot] = nullptr;
        LeaveArchiveLock();
        // Not "missing": the archive that would hold it could not be read.
        if (LockedArchiveMet()) LogLockedArchive();
        return 0;
    }
    gStreams.count++;
    gStreams.lowestFree = slot + 1;
    LeaveArchiveLock();
    return kStreamTag | (uintptr_t)slot;
}

int Close(StreamHandle stream) {
    // Streams left open over a shut-down can still be closed afterwards.
    if (!IsArchiveManagerStarted()) StartArchiveManager();
    EnterArchiveLock();
    OpenStreamRecord *record = FindRecord(stream);
    if (!record) {
        LeaveArchiveLock();
        return -1;
    }
    if (record->inArchive) {
        EntryStreamClose(&record->archiveStream);
        DropArchiveReference(record->archiveIndex);
    } else {
        DiskFileClose(record->disk);
    }
    TrackedFree(record);
    int slot = (int)(stream & kStreamSlotMask);
    gStreams.slots[slot] = nullptr;
    gStreams.count--;
    if (slot < gStreams.lowestFree) gStreams.lowestFree = slot;
    LeaveArchiveLock();
    return 0;
}

int Tell(StreamHandle stream) {
    OpenStreamRecord *r = FindRecord(stream);
    if (!r) return -1;
    return r->inArchive ? EntryStreamTell(&r->archiveStream) : DiskFileTell(r->disk);
}

int Seek(StreamHandle stream, int offset, int origin) {
    OpenStreamRecord *r = FindRecord(stream);
    if (!r) return -1;
    return r->inArchive ? EntryStreamSeek(&r->archiveStream, offset, origin) : DiskFileSeek(r->disk, offset, origin);
}

int Read(void *buffer, size_t elementSize, size_t count, StreamHandle stream) {
    OpenStreamRecord *r = FindRecord(stream);
    if (!r) return -1;
    if (!r->inArchive) return DiskFileRead(buffer, elementSize, count, r->disk);
    if (elementSize == 0) return 0;
    // Entries are smaller than 2 GB, so a request larger than that asks for the rest.
    size_t bytes = count > (size_t)0x7FFFFFFF / elementSize ? (size_t)0x7FFFFFFF : elementSize * count;
    int got = EntryStreamRead(&r->archiveStream, buffer, (int)bytes);
    return got < 0 ? got : (int)((size_t)got / elementSize);
}

int AtEnd(StreamHandle stream) {
    OpenStreamRecord *r = FindRecord(stream);
    if (!r) return -1;
    return r->inArchive ? EntryStreamAtEnd(&r->archiveStream) : DiskFileAtEnd(r->disk);
}

int IsIdle(StreamHandle stream) {
    OpenStreamRecord *r = FindRecord(stream);
    if (!r) return -1;
    return r->inArchive ? EntryStreamIsIdle(&r->archiveStream) : DiskFileIsIdle(r->disk);
}

int SetDir(const char *path) {
    ProgramSetCurrentDirectory(path);
    return 0;
}

int GetDir(char *buffer) {
    DWORD length = ProgramGetCurrentDirectory(256, buffer);
    // A folder that does not fit leaves the buffer untouched: report it instead of success.
    if (length == 0 || length >= 256) {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}

intptr_t FindFirst(const char *pattern, DirEntryInfo *info) {
    FindState *state = static_cast<FindState *>(TrackedAllocZeroed(sizeof(FindState), nullptr, 0));
    if (!state) return -1;
    if (!IsArchiveManagerStarted()) StartArchiveManager();
    char inner[kInnerPathBytes];
    int index = -1;
    EnterArchiveLock();
    int located = LocateArchive(pattern, &index, inner, sizeof inner);
    LeaveArchiveLock();
    if (located == -1) {
        intptr_t listing = DiskFindFirst(pattern, info);
        if (listing == -1) {
            TrackedFree(state);
            return -1;
        }
        state->inner = (void *)listing;
        return (intptr_t)state;
    }
    ArchiveListing *listing = ListArchiveFirst(index, inner, info);
    if (!listing) {
        EnterArchiveLock();
        DropArchiveReference(index);
        LeaveArchiveLock();
        TrackedFree(state);
        return -1;
    }
    state->inArchive = 1;
    state->archiveIndex = index;
    state->inner = listing;
    return (intptr_t)state;
}

int FindNext(intptr_t listing, DirEntryInfo *info) {
    if (listing == -1 || listing == 0) return -1;
    FindState *state = reinterpret_cast<FindState *>(listing);
    if (state->inArchive) return ListArchiveNext(static_cast<ArchiveListing *>(state->inner), info);
    return DiskFindNext((intptr_t)state->inner, info);
}

int FindEndListing(intptr_t listing) {
    if (listing == -1 || listing == 0) return -1;
    FindState *state = reinterpret_cast<FindState *>(listing);
    if (state->inArchive) {
        EndArchiveListing(static_cast<ArchiveListing *>(state->inner));
        EnterArchiveLock();
        DropArchiveReference(state->archiveIndex);
        LeaveArchiveLock();
    } else {
        DiskFindEnd((intptr_t)state->inner);
    }
    TrackedFree(state);
    return 0;
}

} // namespace

DiskFile *(*gOpenStreamDiskOpen)(const char *path, int useCache, int blockRead, int async) = DiskFileOpen;

int OpenStreamCount() { return gStreams.count; }

const FileAccessTable kArchiveFileAccess = {Open,   Close,  Tell,   Seek,      Read,     AtEnd,
                                            IsIdle, SetDir, GetDir, FindFirst, FindNext, FindEndListing};

} // namespace quill

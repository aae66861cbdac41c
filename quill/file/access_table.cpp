// The current file-access table, the public calls that go through it, and the
// file layer's start-up and shut-down.
#include <string.h>

#include "file/archive_link.h"
#include "file/file_layer.h"

namespace quill {

// Until start-up installs the table the settings choose, the archive-aware one serves.
FileAccessTable gFileAccess = kArchiveFileAccess;

namespace {

struct FileLayerState {
    char startFolder[260]; // current folder at start-up, restored at shut-down
};
FileLayerState gLayer = {};

bool IsComplete(const FileAccessTable &t) {
    return t.open && t.close && t.tell && t.seek && t.read && t.atEnd && t.isIdle && t.setWorkDir &&
           t.getWorkDir && t.findFirst && t.findNext && t.findEnd;
}

} // namespace

FileAccessTable CurrentFileAccessTable() { return gFileAccess; }

} // namespace quill

using namespace quill;

int SetFileAccessTable(const FileAccessTable *table) {
    if (!table) {
        gFileAccess = gFileSettings.useArchives ? kArchiveFileAccess : kDiskFileAccess;
        return 0;
    }
    // A missing operation would be called through a null pointer later.
    if (!IsComplete(*table)) return -1;
    gFileAccess = *table;
    return 0;
}

StreamHandle StreamOpen(const char *path, int useCache, int blockRead, int async) {
    return gFileAccess.open(path, useCache, blockRead, async);
}
int StreamClose(StreamHandle stream) { return gFileAccess.close(stream); }
int StreamTell(StreamHandle stream) { return gFileAccess.tell(stream); }
int StreamSeek(StreamHandle stream, int offset, int origin) { return gFileAccess.seek(stream, offset, origin); }
int StreamRead(void *buffer, size_t elementSize, size_t count, StreamHandle stream) {
    return gFileAccess.read(buffer, elementSize, count, stream);
}
int StreamAtEnd(StreamHandle stream) { return gFileAccess.atEnd(stream); }
int StreamIsIdle(StreamHandle stream) { return gFileAccess.isIdle(stream); }
int SetWorkDir(const char *path) { return gFileAccess.setWorkDir(path); }
int GetWorkDir(char *buffer) { return gFileAccess.getWorkDir(buffer); }
intptr_t FindFirstEntry(const char *pattern, DirEntryInfo *info) { return gFileAccess.findFirst(pattern, info); }
int FindNextEntry(intptr_t listing, DirEntryInfo *info) { return gFileAccess.findNext(listing, info); }
int FindEnd(intptr_t listing) { return gFileAccess.findEnd(listing); }

namespace quill {

int StartFileLayer() {
    StartArchiveManager();
    SetFileAccessTable(nullptr);
    gLayer.startFolder[0] = 0;
    GetWorkDir(gLayer.startFolder);
    return 0;
}

int EndFileLayer() {
    if (gLayer.startFolder[0]) SetWorkDir(gLayer.startFolder);
    EndArchiveManager();
    return 0;
}

} // namespace quill

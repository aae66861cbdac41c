// The file handle type "ファイル": a handle that owns one open stream and
// closes it when the handle is deleted. Registered when the main window is
// set up; the stream operations themselves need no registration.
#include "file/file_layer.h"
#include "frame/handle_table.h"

namespace quill {

namespace {

struct FileHandleRecord {
    HandleRecordHeader header;
    StreamHandle stream;
};

HandleTable gFileHandles = {};

int32_t DeleteFileRecord(HandleRecordHeader *header) {
    FileHandleRecord *record = reinterpret_cast<FileHandleRecord *>(header);
    if (record->stream) StreamClose(record->stream);
    record->stream = 0;
    return 0;
}

} // namespace

int StartFileReadCache() {
    if (gFileHandles.initialised) return 0;
    return InitHandleTableOfType(&gFileHandles, HANDLE_FILE, sizeof(FileHandleRecord), nullptr, DeleteFileRecord);
}

int EndFileReadCache() {
    if (!gFileHandles.initialised) return 0;
    return TermHandleTable(&gFileHandles);
}

int MakeFileHandle(StreamHandle stream) {
    int handle = CreateHandle(&gFileHandles, -1);
    if (handle == -1) return -1;
    reinterpret_cast<FileHandleRecord *>(LookupHandleAny(&gFileHandles, handle))->stream = stream;
    return handle;
}

StreamHandle FileHandleStream(int handle) {
    HandleRecordHeader *header = LookupHandle(&gFileHandles, handle);
    return header ? reinterpret_cast<FileHandleRecord *>(header)->stream : 0;
}

int DeleteFileHandle(int handle) { return DeleteHandle(&gFileHandles, handle); }

} // namespace quill

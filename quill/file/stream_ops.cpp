// Files read as decoder streams, through the current file-access table.
#include "file/file_layer.h"

namespace quill {

namespace {

int FileTell(StreamHandle s) { return gFileAccess.tell(s); }
int FileSeek(StreamHandle s, int offset, int origin) { return gFileAccess.seek(s, offset, origin); }
int FileRead(void *buffer, size_t elementSize, size_t count, StreamHandle s) {
    return gFileAccess.read(buffer, elementSize, count, s);
}
int FileAtEnd(StreamHandle s) { return gFileAccess.atEnd(s); }
int FileIsIdle(StreamHandle s) { return gFileAccess.isIdle(s); }
int FileClose(StreamHandle s) { return gFileAccess.close(s); }

} // namespace

// Each entry reads gFileAccess when it is called rather than when the table is built, so swapping
// the access table also redirects streams already using these operations; the initialiser's order
// must follow StreamOps' fields.
const StreamOps FileStreamOps = {FileTell, FileSeek, FileRead, FileAtEnd, FileIsIdle, FileClose};

} // namespace quill

// Blocks of memory read as decoder streams.
#include <string.h>

#include "file/stream.h"
#include "frame/memory.h"

namespace quill {

namespace {

MemoryStream *AsMemory(StreamHandle s) { return reinterpret_cast<MemoryStream *>(s); }

int MemoryTell(StreamHandle s) { return s ? AsMemory(s)->position : -1; }

int MemorySeek(StreamHandle s, int offset, int origin) {
    MemoryStream *m = AsMemory(s);
    if (!m) return -1;
    long long base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m->position; break;
    case 2: base = m->size; break;
    default: return -1;
    }
    // Unlike DiskFileSeek, out-of-range targets are clamped to [0, size] rather than refused. For
    // example, with size 10, position 4 and offset -20 from origin 1, the position becomes 0.
    long long target = base + offset;
    if (target < 0) target = 0;
    if (target > m->size) target = m->size;
    m->position = (int)target;
    m->atEnd = 0;
    return 0;
}

// Unlike a file, the last bytes that do not fill an element are still handed
// out, as one element.
int MemoryRead(void *buffer, size_t elementSize, size_t count, StreamHandle s) {
    MemoryStream *m = AsMemory(s);
    if (!m) return -1;
    // atEnd is set only when a read starts exactly at the end, and any other read clears it.
    if (m->position == m->size) {
        m->atEnd = 1;
        return 0;
    }
    if (elementSize == 0 || count == 0) return 0;
    size_t remaining = (size_t)(m->size - m->position);
    if (count > remaining / elementSize) count = remaining / elementSize;
    // A tail shorter than one element is copied whole. For example, with size 10, position 8,
    // elementSize 4 and count 3, remaining is 2 and count is 0, so 2 bytes are copied and 1 is
    // returned.
    size_t bytes = count ? elementSize * count : remaining;
    memcpy(buffer, m->data + m->position, bytes);
    m->position += (int)bytes;
    m->atEnd = 0;
    return count ? (int)count : 1;
}

int MemoryAtEnd(StreamHandle s) { return s ? (AsMemory(s)->atEnd ? 1 : 0) : -1; }

int MemoryIsIdle(StreamHandle s) { return s ? 1 : -1; }

int MemoryClose(StreamHandle s) {
    if (!s) return -1;
    // Only the stream record is freed. The bytes stay the caller's.
    TrackedFree(AsMemory(s));
    return 0;
}

} // namespace

const StreamOps MemoryStreamOps = {MemoryTell, MemorySeek, MemoryRead, MemoryAtEnd, MemoryIsIdle, MemoryClose};

StreamHandle OpenMemoryStream(const void *data, int size) {
    // Null data is accepted with size 0, giving a stream that is empty from the start.
    if (size < 0 || (!data && size > 0)) return 0;
    MemoryStream *m = static_cast<MemoryStream *>(TrackedAlloc(sizeof(MemoryStream), nullptr, 0));
    if (!m) return 0;
    m->data = static_cast<const unsigned char *>(data);
    m->size = size;
    m->position = 0;
    m->atEnd = 0;
    return reinterpret_cast<StreamHandle>(m);
}

} // namespace quill

// Tracked memory: every block the library allocates carries a header (name,
// line, size, serial ID, list links) followed by a copy of it, and a second
// copy after the data. Live blocks form a list that shut-down dumps, and a
// damaged header is caught when its block is freed.
#ifndef QUILL_FRAME_MEMORY_H
#define QUILL_FRAME_MEMORY_H

#include <stdint.h>
#include <string.h>

namespace quill {

struct BlockHeader {
    char name[16];      // last 15 characters of the caller's file name, 0xA5 filled
    uint16_t id;        // serial counter when made or last resized
    uint16_t line;      // caller's source line
    int32_t size;       // bytes of data
    BlockHeader *prev;  // older block, or the list anchor
    BlockHeader *next;  // newer block, null for the newest
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BlockHeader) == 32, "the 32-bit block header is 32 bytes");
#endif

// Header, first copy, data, second copy.
const int kBlockHeaderSize = (int)sizeof(BlockHeader);
const int kBlockDataOffset = 2 * kBlockHeaderSize;
const int kBlockOverhead = 3 * kBlockHeaderSize;

struct TrackedMemoryState {
    int32_t totalSize;
    int32_t count;
    uint16_t serial;
    int32_t traceSize; // blocks of this size are logged when made, resized and freed
};

extern TrackedMemoryState gTracked;

// Tracked blocks alive now, and the bytes they hold.
inline int32_t TrackedBlockCount() { return gTracked.count; }
inline int32_t TrackedBytes() { return gTracked.totalSize; }

void *TrackedAlloc(int32_t size, const char *fileName, int line);
void *TrackedAllocZeroed(int32_t size, const char *fileName, int line);
void *TrackedRealloc(void *data, int32_t size, const char *fileName, int line);
void TrackedFree(void *data);
// The bytes a tracked block holds, as it was made or last resized.
int32_t TrackedBlockSize(const void *data);
// A tracked copy of `size` bytes; null when size is 0 or less, too large or memory runs out.
inline void *TrackedCopy(const void *source, int64_t size) {
    if (!source || size <= 0 || size > 0x7FFF0000) return nullptr;
    void *copy = TrackedAlloc((int32_t)size, nullptr, 0);
    if (copy) memcpy(copy, source, (size_t)size);
    return copy;
}
// Writes every live block to the log, newest first, with the totals.
int DumpTrackedMemory();
// Verifies every live block's headers; ends the process on damage.
int VerifyAllTracked();
void SetTrackedTraceSize(int32_t size);

// A growable circular byte buffer.
struct RingBuffer {
    uint8_t *data;
    int32_t start;    // read offset
    int32_t end;      // write offset
    int32_t length;   // bytes stored
    int32_t capacity; // bytes allocated
};

// Makes room for `extra` more bytes. 0, or -1 when memory ran out.
int RingBufferReserve(RingBuffer *ring, int32_t extra);
// Appends bytes (growing the store as needed). 0 or -1.
int RingBufferWrite(RingBuffer *ring, const void *source, int32_t count);
// Copies `count` bytes out; unless peek is set they are removed. -1 when fewer are stored.
int RingBufferRead(RingBuffer *ring, void *destination, int32_t count, int peek);
int RingBufferRelease(RingBuffer *ring);

} // namespace quill

#endif

// Tracked memory and the ring buffer.
#include "frame/memory.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "frame/log.h"

namespace quill {

// Totals of the live tracked blocks, the serial number given to the next block, and the size whose
// blocks are traced to the log.
TrackedMemoryState gTracked = {0, 0, 0, 0};

namespace {

// Live blocks form a doubly linked list from the anchor (oldest end) to head (newest); each walk
// starts at head, follows prev links and stops at the anchor. The anchor's spare bytes give Seal
// room for the header copies it writes after it.
struct Allocator {
    // A zero-size block image whose next link is the oldest live block.
    alignas(16) unsigned char anchor[3 * sizeof(BlockHeader)];
    BlockHeader *head; // newest live block; null before the first allocation
    int lockReady;
    CRITICAL_SECTION lock;
};

Allocator gAlloc;

// The lock is made on first use and never deleted. Two threads racing through
// the very first allocation are serialised by a one-time initialisation.
BOOL WINAPI CreateLock(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&gAlloc.lock);
    gAlloc.lockReady = 1;
    return TRUE;
}

// Every allocator entry point takes this lock; the critical section is created on the first call.
void Lock() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, CreateLock, nullptr, nullptr);
    EnterCriticalSection(&gAlloc.lock);
}

void Unlock() { LeaveCriticalSection(&gAlloc.lock); }

BlockHeader *Anchor() { return reinterpret_cast<BlockHeader *>(gAlloc.anchor); }

unsigned char *Bytes(BlockHeader *b) { return reinterpret_cast<unsigned char *>(b); }

unsigned char *DataOf(BlockHeader *b) { return Bytes(b) + kBlockDataOffset; }

BlockHeader *BlockOf(void *data) { return reinterpret_cast<BlockHeader *>(static_cast<unsigned char *>(data) - kBlockDataOffset); }

// Each block carries two copies of its header, one right after the header and one right after the
// data, which VerifyBlock compares with it; any change to a header's fields or links must be
// followed by Seal, which is why neighbours are resealed after relinking.
void Seal(BlockHeader *b) {
    memcpy(Bytes(b) + kBlockHeaderSize, b, kBlockHeaderSize);
    memcpy(DataOf(b) + b->size, b, kBlockHeaderSize);
}

// Keeps only the last 15 characters of the name: "frame/memory.cpp" is stored as
// "rame/memory.cpp"; a null name gives an empty one.
void SetName(BlockHeader *b, const char *fileName) {
    memset(b->name, 0xA5, sizeof b->name);
    if (!fileName) {
        b->name[0] = 0;
        return;
    }
    size_t len = strlen(fileName);
    const char *tail = len >= 15 ? fileName + len - 15 : fileName;
    strcpy(b->name, tail);
}

// One dump line: size, name, line, ID and address, then (with data) the first
// 16 data bytes as characters and as hex.
void WriteDumpLine(const BlockHeader *b, bool withData) {
    char text[256];
    char name[16];
    memcpy(name, b->name, 15);
    name[15] = 0; // a damaged header may have lost its terminator
    snprintf(text, sizeof text, "\tsize:%10d(%10.3fkb)  file:%-26s  line:%-5d  ID:%-5d  addr:%08llx", b->size,
             (uint32_t)b->size / 1024.0, name, b->line, b->id,
             (unsigned long long)(uintptr_t)(reinterpret_cast<const unsigned char *>(b) + kBlockDataOffset));
    LogWrite(text);
    if (!withData) {
        LogWrite("\n");
        return;
    }
    const unsigned char *data = reinterpret_cast<const unsigned char *>(b) + kBlockDataOffset;
    // The byte count is clamped to 0..16, so a damaged negative size prints no data; bytes below
    // 0x20 or from 0x80 print as '.'.
    int n = b->size < 16 ? (b->size < 0 ? 0 : b->size) : 16;
    char out[128];
    int at = snprintf(out, sizeof out, "  data:<");
    for (int i = 0; i < n; i++) out[at++] = (data[i] < 0x20 || data[i] >= 0x80) ? '.' : (char)data[i];
    at += snprintf(out + at, sizeof out - at, "> [");
    for (int i = 0; i < n; i++) at += snprintf(out + at, sizeof out - at, "%02x ", data[i]);
    if (n > 0) at--; // the last space becomes the closing bracket
    snprintf(out + at, sizeof out - at, "]\n");
    LogWrite(out);
}

// "HEAD  BASE:" and the like: the header's bytes in groups of four.
void WriteHeaderBytes(const char *label, const unsigned char *bytes) {
    char line[256];
    int at = snprintf(line, sizeof line, "%s", label);
    for (int i = 0; i < kBlockHeaderSize; i++) {
        const char *sep = i == 0 ? "" : (i % 16 == 0) ? "    " : (i % 4 == 0) ? "  " : " ";
        at += snprintf(line + at, sizeof line - at, "%s%02x", sep, bytes[i]);
    }
    LogPrintf("%s", line);
}

// Returns quietly when both copies match the header; otherwise dumps the three header images and
// the block, then ends the process.
void VerifyBlock(BlockHeader *b) {
    unsigned char *first = Bytes(b) + kBlockHeaderSize;
    const BlockHeader *firstCopy = reinterpret_cast<const BlockHeader *>(first);
    // The second copy sits after the data; a first copy whose size was
    // overwritten would point anywhere, so then the header's own size is used.
    int32_t size = firstCopy->size == b->size ? firstCopy->size : b->size;
    unsigned char *second = DataOf(b) + size;
    if (memcmp(b, first, kBlockHeaderSize) == 0 && memcmp(b, second, kBlockHeaderSize) == 0) return;
    LogWrite("以下のメモリ確保情報が破損しました、強制終了します\n");
    WriteHeaderBytes("HEAD  BASE:", Bytes(b));
    WriteHeaderBytes("HEAD TEMP1:", first);
    WriteHeaderBytes("HEAD TEMP2:", second);
    WriteDumpLine(b, true);
    WriteDumpLine(firstCopy, false);
    WriteDumpLine(reinterpret_cast<const BlockHeader *>(second), false);
    ExitProcess((UINT)-1);
}

// Sizes the heap cannot hold with the headers, or negative ones, are refused.
bool SizeFits(int32_t size) { return size >= 0 && size <= INT32_MAX - kBlockOverhead; }

} // namespace

void SetTrackedTraceSize(int32_t size) { gTracked.traceSize = size; }

// A failed HeapAlloc dumps and verifies every block before null is returned. The new block is
// linked after the previous newest, or after the anchor for the very first block, and both are
// resealed because the older block's next link changed.
void *TrackedAlloc(int32_t size, const char *fileName, int line) {
    if (!SizeFits(size)) return nullptr;
    Lock();
    BlockHeader *b = static_cast<BlockHeader *>(HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size + kBlockOverhead));
    if (!b) {
        DumpTrackedMemory();
        VerifyAllTracked();
        Unlock();
        return nullptr;
    }
    SetName(b, fileName);
    b->line = (uint16_t)line;
    b->size = size;
    b->id = gTracked.serial++;
    if (!gAlloc.head) gAlloc.head = Anchor();
    BlockHeader *older = gAlloc.head;
    older->next = b;
    b->prev = older;
    b->next = nullptr;
    gAlloc.head = b;
    Seal(b);
    Seal(older);
    gTracked.totalSize += size;
    gTracked.count += 1;
    if (size == gTracked.traceSize) {
        LogWrite("mem alloc  ");
        WriteDumpLine(b, true);
    }
    Unlock();
    return DataOf(b);
}

void *TrackedAllocZeroed(int32_t size, const char *fileName, int line) {
    void *data = TrackedAlloc(size, fileName, line);
    // Only the requested size is zeroed; null passes through.
    if (data && size > 0) memset(data, 0, (size_t)size);
    return data;
}

// Null data behaves as TrackedAlloc. Only a size change moves the block; HeapReAlloc zeroes any
// growth and leaves the old block in place on failure, so the list stays intact. The block gets a
// new ID and name either way.
void *TrackedRealloc(void *data, int32_t size, const char *fileName, int line) {
    if (!data) return TrackedAlloc(size, fileName, line);
    if (!SizeFits(size)) return nullptr;
    Lock();
    BlockHeader *b = BlockOf(data);
    int32_t oldSize = b->size;
    if (size != oldSize) {
        BlockHeader *moved = static_cast<BlockHeader *>(
            HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, b, (SIZE_T)size + kBlockOverhead));
        if (!moved) {
            DumpTrackedMemory();
            Unlock();
            return nullptr;
        }
        b = moved;
    }
    SetName(b, fileName);
    b->line = (uint16_t)line;
    b->id = gTracked.serial++;
    // A moved block's neighbours still point at its old address, so the older one's next and the
    // newer one's prev (or head, when it was newest) are redirected, then all three are resealed.
    b->prev->next = b;
    if (b->next) b->next->prev = b;
    else gAlloc.head = b;
    // count is unchanged; growing 100 to 250 bytes adds 150 to the total.
    gTracked.totalSize += size - oldSize;
    b->size = size;
    Seal(b);
    Seal(b->prev);
    if (b->next) Seal(b->next);
    if (size == gTracked.traceSize) {
        LogWrite("mem realloc  ");
        WriteDumpLine(b, true);
    }
    Unlock();
    return DataOf(b);
}

// Reads the size straight from the header, without the lock or verification.
int32_t TrackedBlockSize(const void *data) {
    return reinterpret_cast<const BlockHeader *>(static_cast<const unsigned char *>(data) - kBlockDataOffset)->size;
}

// A header whose copies differ ends the process in VerifyBlock before anything is unlinked. When
// the block is head, head falls back to its older neighbour, possibly the anchor, which ends every
// walk.
void TrackedFree(void *data) {
    if (!data) return;
    Lock();
    BlockHeader *b = BlockOf(data);
    gTracked.totalSize -= b->size;
    gTracked.count -= 1;
    VerifyBlock(b);
    b->prev->next = b->next;
    if (b->next) b->next->prev = b->prev;
    if (gAlloc.head == b) gAlloc.head = b->prev;
    if (b->next) Seal(b->next);
    Seal(b->prev);
    if (b->size == gTracked.traceSize) {
        LogWrite("mem free  ");
        WriteDumpLine(b, true);
    }
    HeapFree(GetProcessHeap(), 0, b);
    Unlock();
}

int VerifyAllTracked() {
    Lock();
    // Before the first allocation head is null and nothing is checked.
    for (BlockHeader *b = gAlloc.head; b && b != Anchor(); b = b->prev) VerifyBlock(b);
    Unlock();
    return 0;
}

int DumpTrackedMemory() {
    Lock();
    LogWrite("\n");
    LogWrite("Alloc memory dump\n");
    for (BlockHeader *b = gAlloc.head; b && b != Anchor(); b = b->prev) WriteDumpLine(b, true);
    LogPrintf("\tTotal size:%d(%.3fkb)  Alloc num:%d", gTracked.totalSize, gTracked.totalSize / 1024.0,
              gTracked.count);
    LogWrite("\n");
    Unlock();
    return 0;
}

int RingBufferReserve(RingBuffer *ring, int32_t extra) {
    // A start or end sitting at capacity wraps to 0 first, even when no growth follows.
    if (ring->start == ring->capacity) ring->start = 0;
    if (ring->end == ring->capacity) ring->end = 0;
    if (extra < 0) return -1;
    if ((int64_t)ring->capacity >= (int64_t)extra + ring->length) return 0;
    // Grows only when length + extra exceeds capacity, to extra + 1.5 * length + 1000: length 2000
    // and extra 500 with capacity 2048 give 4500. Wrapped content is copied in two parts, so the
    // new buffer holds it from offset 0.
    int64_t wanted = (int64_t)extra + (int64_t)ring->length * 3 / 2 + 1000;
    uint8_t *grown = wanted <= INT32_MAX ? static_cast<uint8_t *>(TrackedAlloc((int32_t)wanted, nullptr, 0)) : nullptr;
    // On failure the old data is freed and the ring emptied; LogPrintf's -1 becomes the result.
    if (!grown) {
        TrackedFree(ring->data);
        *ring = RingBuffer();
        return LogPrintf("リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", (int)wanted);
    }
    if (ring->length > 0) {
        if (ring->start + ring->length > ring->capacity) {
            int32_t firstPart = ring->capacity - ring->start;
            memcpy(grown, ring->data + ring->start, (size_t)firstPart);
            memcpy(grown + firstPart, ring->data, (size_t)(ring->length - firstPart));
        } else {
            memcpy(grown, ring->data + ring->start, (size_t)ring->length);
        }
    }
    TrackedFree(ring->data);
    ring->data = grown;
    ring->capacity = (int32_t)wanted;
    ring->start = 0;
    ring->end = ring->length;
    return 0;
}

int RingBufferWrite(RingBuffer *ring, const void *source, int32_t count) {
    if (count < 0 || RingBufferReserve(ring, count) == -1) return -1;
    if (count == 0) return 0;
    const uint8_t *from = static_cast<const uint8_t *>(source);
    // Reserve has made room, so the bytes split at the buffer's end: capacity 10, end 8, count 5
    // puts 2 bytes at 8-9 and 3 at 0-2, and end becomes 3.
    int32_t firstPart = ring->capacity - ring->end;
    if (firstPart > count) firstPart = count;
    memcpy(ring->data + ring->end, from, (size_t)firstPart);
    memcpy(ring->data, from + firstPart, (size_t)(count - firstPart));
    ring->end = (ring->end + count) % (ring->capacity ? ring->capacity : 1);
    ring->length += count;
    return 0;
}

int RingBufferRead(RingBuffer *ring, void *destination, int32_t count, int peek) {
    // Fails with nothing copied when fewer bytes are stored than asked; with peek set the bytes
    // are copied but start and length stay.
    if (count < 0 || ring->length < count) return -1;
    if (ring->start == ring->capacity) ring->start = 0;
    if (ring->end == ring->capacity) ring->end = 0;
    uint8_t *to = static_cast<uint8_t *>(destination);
    int32_t firstPart = ring->capacity - ring->start;
    if (firstPart > count) firstPart = count;
    if (count > 0) {
        memcpy(to, ring->data + ring->start, (size_t)firstPart);
        memcpy(to + firstPart, ring->data, (size_t)(count - firstPart));
    }
    if (!peek) {
        ring->start = ring->capacity ? (ring->start + count) % ring->capacity : 0;
        ring->length -= count;
    }
    return 0;
}

int RingBufferRelease(RingBuffer *ring) {
    // The ring is left empty and can be written again, growing from zero.
    TrackedFree(ring->data);
    *ring = RingBuffer();
    return 0;
}

} // namespace quill

// What the portable core needs from the rest of the library, for host builds
// (the fuzzers): tracked memory on top of the C heap, a silent log, and a GDI
// path for odd BMP layouts that answers as a failed conversion does.
#include <stdlib.h>
#include <string.h>

#include "frame/memory.h"
#include "image/decoder_core.h"

namespace quill {

TrackedMemoryState gTracked;
int gBmpAlphaCheck = 0;

namespace {

// The block size sits in front of the data so that a resize can copy it.
const size_t kFront = 16;

} // namespace

void *TrackedAlloc(int32_t size, const char *, int) {
    if (size < 0) return nullptr;
    unsigned char *block = static_cast<unsigned char *>(malloc(kFront + (size_t)size));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    gTracked.count++;
    gTracked.totalSize += size;
    return block + kFront;
}

void *TrackedAllocZeroed(int32_t size, const char *file, int line) {
    void *data = TrackedAlloc(size, file, line);
    if (data) memset(data, 0, (size_t)size);
    return data;
}

int32_t TrackedBlockSize(const void *data) {
    int32_t size;
    memcpy(&size, static_cast<const unsigned char *>(data) - kFront, sizeof size);
    return size;
}

void TrackedFree(void *data) {
    if (!data) return;
    unsigned char *block = static_cast<unsigned char *>(data) - kFront;
    int32_t size;
    memcpy(&size, block, sizeof size);
    gTracked.count--;
    gTracked.totalSize -= size;
    free(block);
}

void *TrackedRealloc(void *data, int32_t size, const char *file, int line) {
    if (!data) return TrackedAlloc(size, file, line);
    void *moved = TrackedAlloc(size, file, line);
    if (!moved) return nullptr;
    int32_t old;
    memcpy(&old, static_cast<unsigned char *>(data) - kFront, sizeof old);
    memcpy(moved, data, (size_t)(old < size ? old : size));
    TrackedFree(data);
    return moved;
}

int DrawBitmapAs24(const struct tagBITMAPINFO *, const void *, RasterImage *) { return -1; }

} // namespace quill

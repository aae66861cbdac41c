// What the portable core needs from the rest of the library, for host builds
// (the fuzzers): tracked memory on the C heap with every block exactly its
// size, so that the address sanitizer sees the first byte before and after it.
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "frame/memory.h"

namespace quill {

TrackedMemoryState gTracked;

namespace {

// Block sizes beside the blocks, not in front of them: nothing but the
// sanitizer's red zones touches the bytes around a block.
std::unordered_map<const void *, int32_t> &Sizes() {
    static std::unordered_map<const void *, int32_t> sizes;
    return sizes;
}

} // namespace

void *TrackedAlloc(int32_t size, const char *, int) {
    if (size < 0) return nullptr;
    void *data = malloc(size ? (size_t)size : 1);
    if (!data) return nullptr;
    Sizes()[data] = size;
    gTracked.count++;
    gTracked.totalSize += size;
    return data;
}

void *TrackedAllocZeroed(int32_t size, const char *file, int line) {
    void *data = TrackedAlloc(size, file, line);
    if (data) memset(data, 0, (size_t)size);
    return data;
}

int32_t TrackedBlockSize(const void *data) {
    auto found = Sizes().find(data);
    if (found == Sizes().end()) abort(); // not a tracked block
    return found->second;
}

void TrackedFree(void *data) {
    if (!data) return;
    int32_t size = TrackedBlockSize(data);
    Sizes().erase(data);
    gTracked.count--;
    gTracked.totalSize -= size;
    free(data);
}

void *TrackedRealloc(void *data, int32_t size, const char *file, int line) {
    if (!data) return TrackedAlloc(size, file, line);
    void *moved = TrackedAlloc(size, file, line);
    if (!moved) return nullptr;
    int32_t old = TrackedBlockSize(data);
    memcpy(moved, data, (size_t)(old < size ? old : size));
    TrackedFree(data);
    return moved;
}

} // namespace quill

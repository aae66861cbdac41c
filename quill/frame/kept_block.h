// One block of tracked memory kept aside for the next request of a similar
// size. Loading picture after picture, or reading archive entry after entry,
// then writes into memory the system has already mapped instead of paying a
// page fault for every 4 KB of a fresh block. Safe to use from several threads.
#ifndef QUILL_FRAME_KEPT_BLOCK_H
#define QUILL_FRAME_KEPT_BLOCK_H

#include <stdint.h>

#include <mutex>
#include <utility>

#include "frame/memory.h"

namespace quill {

struct KeptBlock {
    std::mutex lock;
    uint8_t *data = nullptr;
    int64_t capacity = 0; // the kept block's tracked size
    const int64_t limit; // larger blocks go back to the system at once
    const char *owner;   // the file its fresh blocks are made for, as the memory dump names them

    KeptBlock(int64_t largest, const char *ownerFile) : limit(largest), owner(ownerFile) {}
};

// A block of at least `size` bytes (not zeroed). The kept block serves when it
// is no more than twice the size, so that one large block stays for a request
// of its own size. nullptr when memory runs out.
inline uint8_t *TakeKeptBlock(KeptBlock &kept, int64_t size) {
    if (size <= 0) size = 1;
    if (size > INT32_MAX) return nullptr;
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        if (kept.data && kept.capacity >= size && kept.capacity / 2 <= size) {
            uint8_t *data = kept.data;
            kept.data = nullptr;
            kept.capacity = 0;
            return data;
        }
    }
    return static_cast<uint8_t *>(TrackedAlloc((int32_t)size, kept.owner, 0));
}

// Gives a block of tracked memory back: the larger of it and the block already
// kept is kept, the other freed. The size comes from the block itself, never
// from what its user believes it holds.
inline void GiveBackBlock(KeptBlock &kept, uint8_t *data) {
    if (!data) return;
    int64_t capacity = TrackedBlockSize(data);
    if (capacity > 0 && capacity <= kept.limit) {
        std::lock_guard<std::mutex> hold(kept.lock);
        if (!kept.data || kept.capacity < capacity) {
            std::swap(kept.data, data);
            std::swap(kept.capacity, capacity);
        }
    }
    TrackedFree(data);
}

// Frees the kept block (at shut-down).
inline void FreeKeptBlock(KeptBlock &kept) {
    uint8_t *data;
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        data = kept.data;
        kept.data = nullptr;
        kept.capacity = 0;
    }
    TrackedFree(data);
}

} // namespace quill

#endif

// Handle tables.
#include "frame/handle_table.h"

#include <string.h>

#include "frame/deferred.h"
#include "frame/last_error.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace quill {

namespace {

// Each entry gives a handle type, the display name that failure logs put before "handle", and the
// most handles of that type alive at once. InitHandleTableOfType accepts only the types listed
// here.
const HandleTypeInfo kTypes[] = {
    {HANDLE_GRAPH, "グラフィック", 32768},
    {HANDLE_SOFT_IMAGE, "ソフトイメージ", 8192},
    {HANDLE_SOUND, "サウンド", 32768},
    {HANDLE_SOFT_SOUND, "ソフトサウンド", 8192},
    {HANDLE_MUSIC, "ミュージック", 256},
    {HANDLE_MOVIE, "ムービー", 100},
    {HANDLE_MASK, "マスク", 512},
    {HANDLE_FONT, "フォント", 40},
    {HANDLE_SHADER, "シェーダー", 4096},
    {HANDLE_MODEL, "３Ｄモデル", 32768},
    {HANDLE_MODEL_BASE, "３Ｄモデル", 32768},
    {HANDLE_VERTEX_BUFFER, "頂点バッファ", 16384},
    {HANDLE_INDEX_BUFFER, "インデックスバッファ", 16384},
    {HANDLE_FILE, "ファイル", 32768},
};

// Called with the table lock held and after CreateHandle has checked that a slot is free. A free,
// in-range slot named by `wanted` comes first. Next comes the slot just above the live range, then
// the slot just below it, and only then a scan from 0. Example: maxCount 8 with live slots 3 to 7
// returns 2.
int ChooseSlot(const HandleTable *t, int32_t wanted) {
    if (wanted >= 0) {
        int32_t slot = wanted & kHandleSlotMask;
        if (slot < t->maxCount && !t->slots[slot]) return slot;
    }
    // With no live records the bounds are stale, so numbering starts again at slot 0.
    if (t->liveCount == 0) return 0;
    if (t->highestSlot + 1 < t->maxCount) return t->highestSlot + 1;
    if (t->lowestSlot >= 1) return t->lowestSlot - 1;
    // This scan is reached only when the live range touches both ends of the array, and it fills a
    // gap inside it.
    for (int32_t slot = 0; slot < t->maxCount; slot++)
        if (!t->slots[slot]) return slot;
    return -1;
}

} // namespace

// Returns null so that lookups can report and fail in a single return. A table that is not yet
// made is reported differently before start-up than after it.
HandleRecordHeader *NoteBadHandle(const HandleTable *table, int stillLoading) {
    // A table is made at start-up: before it (or after shut-down) no handle is valid.
    if (!table->initialised) {
        if (!LibraryReady()) FailBeforeStartup();
        else FailQuietly("bad handle");
    } else {
        RecordBadHandle(table->typeBits, stillLoading);
    }
    return nullptr;
}

// A linear search over kTypes; null for an unlisted type.
const HandleTypeInfo *FindHandleTypeInfo(int type) {
    for (const HandleTypeInfo &info : kTypes)
        if (info.type == type) return &info;
    return nullptr;
}

// The two sentinels carry handle -1 and no data. They keep every real node between two neighbours,
// so adding and removing never test for null.
int InitHandleList(HandleListNode *head, HandleListNode *tail) {
    *head = {-1, nullptr, nullptr, tail};
    *tail = {-1, nullptr, head, nullptr};
    return 0;
}

// Links the node directly after `after`, which must not be the tail. Inserting after listHead puts
// the newest record first.
int AddToHandleList(HandleListNode *after, HandleListNode *node, int32_t handle, void *data) {
    *node = {handle, data, after, after->next};
    after->next->prev = node;
    after->next = node;
    return 0;
}

int RemoveFromHandleList(HandleListNode *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    return 0;
}

// Refuses a table already marked initialised, so a table must start zeroed or have been
// terminated. The slot array starts zeroed because a null entry marks a free slot. If that
// allocation fails, the table is left zeroed and uninitialised.
int InitHandleTable(HandleTable *table, int32_t typeBits, int32_t recordSize, int32_t maxCount,
                    void (*onCreate)(HandleRecordHeader *), int32_t (*onDelete)(HandleRecordHeader *),
                    const char *displayName) {
    if (table->initialised) return -1;
    if (maxCount <= 0 || maxCount > 0x10000 || recordSize < (int32_t)sizeof(HandleRecordHeader)) return -1;
    memset(table, 0, sizeof *table);
    table->typeBits = typeBits;
    table->recordSize = recordSize;
    table->maxCount = maxCount;
    table->onCreate = onCreate;
    table->onDelete = onDelete;
    table->displayName = displayName;
    table->slots = static_cast<HandleRecordHeader **>(
        TrackedAllocZeroed((int32_t)(maxCount * sizeof(HandleRecordHeader *)), nullptr, 0));
    if (!table->slots) return -1;
    InitHandleList(&table->listHead, &table->listTail);
    InitializeCriticalSection(&table->lock);
    table->initialised = 1;
    return 0;
}

// Takes the limit and display name from kTypes, so only the record size and callbacks vary per
// table.
int InitHandleTableOfType(HandleTable *table, int type, int32_t recordSize, void (*onCreate)(HandleRecordHeader *),
                          int32_t (*onDelete)(HandleRecordHeader *)) {
    const HandleTypeInfo *info = FindHandleTypeInfo(type);
    if (!info) return -1;
    return InitHandleTable(table, HandleTypeBits(type), recordSize, info->maxCount, onCreate, onDelete,
                           info->displayName);
}

// Returns the new handle, or LogPrintf's result when the table is full or memory runs out.
int CreateHandle(HandleTable *t, int32_t wanted) {
    if (!t->initialised) return -1;
    EnterCriticalSection(&t->lock);
    if (t->liveCount == t->maxCount) {
        LeaveCriticalSection(&t->lock);
        return LogPrintf("%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", t->displayName,
                         t->maxCount);
    }
    int32_t slot = ChooseSlot(t, wanted);
    HandleRecordHeader *record =
        slot < 0 ? nullptr : static_cast<HandleRecordHeader *>(TrackedAllocZeroed(t->recordSize, nullptr, 0));
    if (!record) {
        LeaveCriticalSection(&t->lock);
        return LogPrintf("%sハンドルのデータを格納するメモリ領域の確保に失敗しました", t->displayName);
    }
    int32_t check;
    // A wanted handle keeps its own check bits, so the handle is recreated exactly when its slot
    // was free. Otherwise the counter cycles from 0 to 1022: at 1022 it hands out 1022 and wraps
    // to 0.
    if (wanted >= 0) {
        check = (wanted & kHandleCheckMask) >> 16;
    } else {
        check = t->nextCheck;
        t->nextCheck = t->nextCheck + 1 == 1023 ? 0 : t->nextCheck + 1;
    }
    record->check = check;
    record->recordSize = t->recordSize;
    // Example: check 5 in slot 12 gives (5 << 16) | typeBits | 12. A reused slot gets a different
    // check from its previous occupant unless the counter has wrapped in between.
    record->handle = (check << 16) | t->typeBits | slot;
    t->slots[slot] = record;
    t->liveCount += 1;
    if (t->liveCount == 1) {
        t->lowestSlot = t->highestSlot = slot;
    } else {
        if (slot > t->highestSlot) t->highestSlot = slot;
        if (slot < t->lowestSlot) t->lowestSlot = slot;
    }
    AddToHandleList(&t->listHead, &record->node, record->handle, record);
    // onCreate runs under the table lock, after the record is in its slot and on the list.
    if (t->onCreate) t->onCreate(record);
    int32_t handle = record->handle;
    LeaveCriticalSection(&t->lock);
    return handle;
}

int DeleteHandle(HandleTable *t, int32_t handle) {
    if (!t->initialised) return -1;
    EnterCriticalSection(&t->lock);
    HandleRecordHeader *record = LookupHandleAny(t, handle);
    if (!record) {
        LeaveCriticalSection(&t->lock);
        return -1;
    }
    // When the load request is queued but not yet taken, RemoveLoadRequest drops it, and deletion
    // goes on at once. A result of -2 means a loading thread is running it.
    if (record->asyncCount > 0 && RemoveLoadRequest(record->asyncRequest, 1) < -1) {
        // The load is already running: let the main-thread requests it needs
        // run until it has finished.
        LeaveCriticalSection(&t->lock);
        // The lock is let go so that the loading thread can reach the table. Main-thread requests
        // are pumped because the load may be asleep waiting on one. The handle is looked up again
        // each pass because the record may already be freed.
        for (HandleRecordHeader *r = record; r && r->asyncCount > 0; r = LookupHandleAny(t, handle)) {
            ProcessMainThreadRequests();
            Sleep(0);
        }
        EnterCriticalSection(&t->lock);
        // A load that failed deletes its handle itself.
        record = LookupHandleAny(t, handle);
        if (!record) {
            LeaveCriticalSection(&t->lock);
            return 0;
        }
    }
    // A result of 1 from onDelete keeps the record alive, and the call still reports success.
    if (t->onDelete && t->onDelete(record) == 1) {
        LeaveCriticalSection(&t->lock);
        return 0;
    }
    int32_t slot = handle & kHandleSlotMask;
    RemoveFromHandleList(&record->node);
    TrackedFree(record);
    t->slots[slot] = nullptr;
    t->liveCount -= 1;
    // The bound that pointed at the freed slot moves inward to the next live slot. Example: with
    // live slots 2, 5 and 9, deleting 9 walks highest down to 5.
    if (t->liveCount == 0) {
        t->lowestSlot = t->highestSlot = 0;
    } else if (slot == t->highestSlot) {
        while (t->highestSlot > 0 && !t->slots[t->highestSlot]) t->highestSlot--;
    } else if (slot == t->lowestSlot) {
        while (t->lowestSlot < t->maxCount - 1 && !t->slots[t->lowestSlot]) t->lowestSlot++;
    }
    LeaveCriticalSection(&t->lock);
    return 0;
}

// The first pass, under the lock, cancels loads no thread has taken and clears their counts so
// that DeleteHandle will not wait on them. The second pass runs without the lock because
// DeleteHandle may let it go and wait for running loads. Records for which `keep` returns nonzero
// are left alone.
int DeleteAllHandles(HandleTable *t, int (*keep)(HandleRecordHeader *)) {
    if (!t->initialised) return -1;
    EnterCriticalSection(&t->lock);
    int32_t lowest = t->lowestSlot, highest = t->highestSlot;
    for (int32_t slot = lowest; slot <= highest; slot++) {
        HandleRecordHeader *record = t->slots[slot];
        if (!record || (keep && keep(record))) continue;
        if (record->asyncCount > 0 && RemoveLoadRequest(record->asyncRequest, 1) >= -1) record->asyncCount = 0;
    }
    LeaveCriticalSection(&t->lock);
    for (int32_t slot = lowest; slot <= highest; slot++) {
        HandleRecordHeader *record = t->slots[slot];
        if (!record || (keep && keep(record))) continue;
        DeleteHandle(t, record->handle);
    }
    return 0;
}

// After every handle is deleted and the slot array is freed, the table is zeroed, so
// InitHandleTable will accept it again.
int TermHandleTable(HandleTable *t) {
    if (!t->initialised) return -1;
    DeleteAllHandles(t, nullptr);
    TrackedFree(t->slots);
    DeleteCriticalSection(&t->lock);
    memset(t, 0, sizeof *t);
    return 0;
}

int ResizeHandleRecord(HandleTable *t, int32_t handle, int32_t newSize) {
    HandleRecordHeader *record = LookupHandleAny(t, handle);
    if (!record) return -1;
    if (newSize == record->recordSize) return 0;
    if (newSize < (int32_t)sizeof(HandleRecordHeader)) return -1;
    EnterCriticalSection(&t->lock);
    // The block may move. The slot entry, the node's data pointer and both neighbours' links still
    // hold old addresses, so each is repointed below.
    HandleRecordHeader *moved = static_cast<HandleRecordHeader *>(TrackedRealloc(record, newSize, nullptr, 0));
    if (!moved) {
        LeaveCriticalSection(&t->lock);
        return -1;
    }
    moved->recordSize = newSize;
    if (moved != record) {
        t->slots[handle & kHandleSlotMask] = moved;
        moved->node.data = moved;
        moved->node.prev->next = &moved->node;
        moved->node.next->prev = &moved->node;
    }
    LeaveCriticalSection(&t->lock);
    return 0;
}

// Counts the pending loads on the record but keeps only the latest request's slot. DeleteHandle
// tries to cancel that one request.
int MarkHandleLoading(HandleTable *t, int32_t handle, int32_t request) {
    HandleRecordHeader *record = LookupHandleAny(t, handle);
    if (!record) return -1;
    record->asyncCount += 1;
    record->asyncRequest = request;
    return 0;
}

// Called as a load finishes. DeleteHandle waits until this count falls to zero.
int MarkHandleLoaded(HandleTable *t, int32_t handle) {
    HandleRecordHeader *record = LookupHandleAny(t, handle);
    if (!record) return -1;
    record->asyncCount -= 1;
    return 0;
}

} // namespace quill

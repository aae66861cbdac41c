// Handle tables: every resource lent to a program is named by an int32 handle
// holding its type (bits 26-30), a check value (bits 16-25) and a slot (bits
// 0-15). Each type's table owns its records, hands out slots and check values,
// keeps the live records on a list and calls the type's create and delete
// routines.
#ifndef QUILL_FRAME_HANDLE_TABLE_H
#define QUILL_FRAME_HANDLE_TABLE_H

#include <windows.h>
#include <stdint.h>

namespace quill {

enum HandleType {
    HANDLE_GRAPH = 1,
    HANDLE_SOFT_IMAGE = 2,
    HANDLE_SOUND = 3,
    HANDLE_SOFT_SOUND = 4,
    HANDLE_MUSIC = 5,
    HANDLE_MOVIE = 6,
    HANDLE_MASK = 7,
    HANDLE_FONT = 8,
    HANDLE_KEY_INPUT = 9,
    HANDLE_SHADER = 12,
    HANDLE_MODEL = 13,
    HANDLE_MODEL_BASE = 14,
    HANDLE_VERTEX_BUFFER = 15,
    HANDLE_INDEX_BUFFER = 16,
    HANDLE_FILE = 17,
};

const int32_t kHandleTypeMask = 0x7C000000;
const int32_t kHandleCheckMask = 0x03FF0000;
const int32_t kHandleSlotMask = 0x0000FFFF;

inline int32_t HandleTypeBits(int type) { return type << 26; }

// Display name and maximum count of each type's table.
struct HandleTypeInfo {
    int type;
    const char *displayName;
    int32_t maxCount;
};
const HandleTypeInfo *FindHandleTypeInfo(int type);

struct HandleListNode {
    int32_t handle;
    void *data;
    HandleListNode *prev;
    HandleListNode *next;
};

// The first fields of every record.
struct HandleRecordHeader {
    int32_t check;
    int32_t handle;
    int32_t recordSize;
    int32_t asyncCount;   // background loads still pending; the record is unusable while > 0
    int32_t asyncRequest; // newest background request working on the record
    HandleListNode node;
};

struct HandleTable {
    int32_t initialised;
    HandleRecordHeader **slots;
    HandleListNode listHead;
    HandleListNode listTail;
    int32_t typeBits;
    int32_t recordSize;
    int32_t maxCount;
    int32_t liveCount;
    int32_t lowestSlot;
    int32_t highestSlot;
    int32_t nextCheck;
    CRITICAL_SECTION lock;
    void (*onCreate)(HandleRecordHeader *record);
    int32_t (*onDelete)(HandleRecordHeader *record); // 1 keeps the record
    const char *displayName;
};

int InitHandleTable(HandleTable *table, int32_t typeBits, int32_t recordSize, int32_t maxCount,
                    void (*onCreate)(HandleRecordHeader *), int32_t (*onDelete)(HandleRecordHeader *),
                    const char *displayName);
// Initialises a table with the display name and maximum count of its type.
int InitHandleTableOfType(HandleTable *table, int type, int32_t recordSize, void (*onCreate)(HandleRecordHeader *),
                          int32_t (*onDelete)(HandleRecordHeader *));
int CreateHandle(HandleTable *table, int32_t wantedHandle);
int DeleteHandle(HandleTable *table, int32_t handle);
int DeleteAllHandles(HandleTable *table, int (*keep)(HandleRecordHeader *record));
int TermHandleTable(HandleTable *table);
int ResizeHandleRecord(HandleTable *table, int32_t handle, int32_t newSize);
int MarkHandleLoading(HandleTable *table, int32_t handle, int32_t request);
int MarkHandleLoaded(HandleTable *table, int32_t handle);

int InitHandleList(HandleListNode *head, HandleListNode *tail);
int AddToHandleList(HandleListNode *after, HandleListNode *node, int32_t handle, void *data);
int RemoveFromHandleList(HandleListNode *node);

// Records why a lookup failed (the last error text); returns null.
HandleRecordHeader *NoteBadHandle(const HandleTable *table, int stillLoading);

// The record of a valid handle, whatever its loading state; null otherwise.
// Takes no lock.
inline HandleRecordHeader *LookupHandleAny(const HandleTable *table, int32_t handle) {
    if (!table->initialised || handle < 0) return NoteBadHandle(table, 0);
    if ((handle & kHandleTypeMask) != table->typeBits) return NoteBadHandle(table, 0);
    int32_t slot = handle & kHandleSlotMask;
    if (slot >= table->maxCount) return NoteBadHandle(table, 0);
    HandleRecordHeader *record = table->slots[slot];
    if (!record || (record->check << 16) != (handle & kHandleCheckMask)) return NoteBadHandle(table, 0);
    return record;
}

// The record of a valid handle that is not waiting for a background load.
inline HandleRecordHeader *LookupHandle(const HandleTable *table, int32_t handle) {
    HandleRecordHeader *record = LookupHandleAny(table, handle);
    if (record && record->asyncCount != 0) return NoteBadHandle(table, 1);
    return record;
}

} // namespace quill

#endif

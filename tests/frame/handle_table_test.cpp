// Handle tables: slot choice, check values, limits, validation and record
// moves, as the resource types see them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/test_util.h"
#include "frame/handle_table.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"

using namespace quill;

namespace {

// The header comes first, so the HandleRecordHeader pointer the table functions return can be cast
// straight to TestRecord; both tables are set up with sizeof(TestRecord) as their record size.
struct TestRecord {
    HandleRecordHeader header;
    int value;
};

// Reset in SetUp; these are the graph table's creation and deletion callbacks, so the counts show
// how often that table ran each.
int gCreated = 0, gDeleted = 0;
void CountCreate(HandleRecordHeader *) { gCreated++; }
// Every call is counted, whether it refuses or not; a nonzero return keeps the record alive
// through DeleteAllHandles.
int32_t CountDelete(HandleRecordHeader *r) {
    gDeleted++;
    return reinterpret_cast<TestRecord *>(r)->value == 99 ? 1 : 0; // 99 refuses to go
}

// Two tables of different handle types, one with callbacks and one without, so a graph and a sound
// handle can share a slot number and each table can be shown to refuse the other's.
class HandleTables : public testing::Test {
protected:
    HandleTable graphs = {}, sounds = {};
    int32_t liveBlocks = 0;
    void SetUp() override {
        StartLogHere();
        // Taken before the tables exist, so TearDown's comparison catches any record or slot array
        // that TermHandleTable leaves allocated.
        liveBlocks = TrackedBlockCount();
        gCreated = gDeleted = 0;
        ASSERT_EQ(InitHandleTableOfType(&graphs, HANDLE_GRAPH, sizeof(TestRecord), CountCreate, CountDelete), 0);
        ASSERT_EQ(InitHandleTableOfType(&sounds, HANDLE_SOUND, sizeof(TestRecord), nullptr, nullptr), 0);
    }
    void TearDown() override {
        EXPECT_EQ(TermHandleTable(&graphs), 0);
        EXPECT_EQ(TermHandleTable(&sounds), 0);
        EXPECT_EQ(TrackedBlockCount(), liveBlocks) << "records or slot arrays left behind";
    }
    // A handle packs its slot into the low 16 bits, the check value into bits 16 to 25 and the
    // type above them; for b = (1 << 26) | (1 << 16) | 1 in the first test, Slot gives 1 and Check
    // gives 1.
    static int Slot(int handle) { return handle & 0xFFFF; }
    static int Check(int handle) { return (handle >> 16) & 0x3FF; }
};

TEST_F(HandleTables, HandleValuesCarryTypeCheckAndSlot) {
    // -1 asks for no particular handle; on a fresh table the first two get slots 0 and 1 and check
    // values 0 and 1, the check value advancing once per creation.
    int a = CreateHandle(&graphs, -1);
    int b = CreateHandle(&graphs, -1);
    EXPECT_EQ(a, (0 << 16) | (1 << 26) | 0);
    EXPECT_EQ(b, (1 << 16) | (1 << 26) | 1);
    EXPECT_EQ(gCreated, 2);
    HandleRecordHeader *r = LookupHandle(&graphs, b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->handle, b);
    EXPECT_EQ(r->check, 1);
    EXPECT_EQ(r->recordSize, (int)sizeof(TestRecord));
}

TEST_F(HandleTables, SlotChoice) {
    int a = CreateHandle(&graphs, -1), b = CreateHandle(&graphs, -1), c = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(a), 0);
    EXPECT_EQ(Slot(b), 1);
    EXPECT_EQ(Slot(c), 2);
    ASSERT_EQ(DeleteHandle(&graphs, b), 0);
    // Slots 0 and 2 are used and 1 is free, yet the new record goes above the highest used slot.
    int d = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(d), 3) << "highest + 1 comes before a hole";
    ASSERT_EQ(DeleteHandle(&graphs, a), 0);
    // With the highest slot at the end of the table, lowest - 1 is next...
    int last = CreateHandle(&graphs, (graphs.maxCount - 1) | (5 << 16));
    // The wanted handle names slot maxCount - 1 with check 5; with nothing free above the highest
    // slot, creations count down from the lowest used slot, 2, to 1 and then 0, and once slot 0 is
    // taken a scan from 0 finds 4, the first free slot after 0 to 3.
    EXPECT_EQ(Slot(last), graphs.maxCount - 1);
    int e = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(e), 1) << "lowest used was 2";
    int f = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(f), 0);
    // ...and with slot 0 in use, a scan from 0 finds the first hole.
    int g = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(g), 4);
}

TEST_F(HandleTables, StaleAndForeignHandlesAreRejected) {
    int a = CreateHandle(&graphs, -1);
    ASSERT_EQ(DeleteHandle(&graphs, a), 0);
    EXPECT_EQ(LookupHandle(&graphs, a), nullptr);
    EXPECT_EQ(DeleteHandle(&graphs, a), -1);
    // The slot is reused with the next check value, so the old handle stays dead.
    int b = CreateHandle(&graphs, -1);
    // Same slot, next check value, so the old handle stays rejected by lookups, resizes and
    // loading marks while the new one resolves.
    EXPECT_EQ(Slot(b), Slot(a));
    EXPECT_NE(b, a);
    EXPECT_EQ(LookupHandle(&graphs, a), nullptr);
    EXPECT_EQ(ResizeHandleRecord(&graphs, a, 200), -1);
    EXPECT_EQ(MarkHandleLoading(&graphs, a, 1), -1);
    EXPECT_NE(LookupHandle(&graphs, b), nullptr);
    // A sound handle in the same slot is not a graph.
    int s = CreateHandle(&sounds, -1);
    // The sound table is fresh, so its first handle takes slot 0 like b; only the type bits
    // differ, and that is enough for the graph table to refuse it.
    EXPECT_EQ(Slot(s), Slot(b));
    EXPECT_EQ(LookupHandle(&graphs, s), nullptr);
    EXPECT_EQ(DeleteHandle(&graphs, s), -1);
    EXPECT_NE(LookupHandle(&sounds, s), nullptr);
}

TEST_F(HandleTables, BadHandleValuesNeverReachTheSlots) {
    CreateHandle(&graphs, -1);
    // Negative values, values without the graph type, slots at or beyond the 32768-slot table, a
    // check value slot 0 does not hold, and another type.
    const int bad[] = {-1, -2, INT32_MIN, 0, 1, 0x7FFFFFFF, (1 << 26) | 0xFFFF, (1 << 26) | 0x8000,
                       (1 << 26) | (7 << 16), (2 << 26)};
    for (int h : bad) {
        EXPECT_EQ(LookupHandleAny(&graphs, h), nullptr) << std::hex << h;
        EXPECT_EQ(DeleteHandle(&graphs, h), -1) << std::hex << h;
        EXPECT_EQ(ResizeHandleRecord(&graphs, h, 64), -1) << std::hex << h;
        EXPECT_EQ(MarkHandleLoaded(&graphs, h), -1) << std::hex << h;
    }
    // A zero-initialised table that InitHandleTableOfType never saw: every call on it fails.
    HandleTable never = {};
    EXPECT_EQ(CreateHandle(&never, -1), -1);
    EXPECT_EQ(LookupHandle(&never, 1 << 26), nullptr);
    EXPECT_EQ(DeleteAllHandles(&never, nullptr), -1);
    EXPECT_EQ(TermHandleTable(&never), -1);
}

TEST_F(HandleTables, CheckValuesCycleThrough1022PerTable) {
    std::vector<int> checks;
    // 1025 create-delete rounds run the check value from 0 to 1022 and then back to 0, so check
    // 1023 is never issued.
    for (int i = 0; i < 1025; i++) {
        int h = CreateHandle(&graphs, -1);
        checks.push_back(Check(h));
        DeleteHandle(&graphs, h);
    }
    EXPECT_EQ(checks[0], 0);
    EXPECT_EQ(checks[1022], 1022);
    EXPECT_EQ(checks[1023], 0);
    EXPECT_EQ(checks[1024], 1);
}

TEST_F(HandleTables, WantedHandleKeepsItsCheckValue) {
    // Slot 6, check 321: a free slot gives the handle back exactly as asked; a taken one puts the
    // record elsewhere but still with check 321.
    int wanted = (1 << 26) | (321 << 16) | 6;
    EXPECT_EQ(CreateHandle(&graphs, wanted), wanted);
    int again = CreateHandle(&graphs, wanted);
    EXPECT_NE(Slot(again), 6);
    EXPECT_EQ(Check(again), 321);
    EXPECT_NE(LookupHandle(&graphs, again), nullptr);
    // A wanted slot beyond the table is not taken.
    int outside = CreateHandle(&sounds, (3 << 26) | 0xFFFF);
    // Slot 0xFFFF lies beyond the sound table, so a slot inside it is used instead.
    EXPECT_LT(Slot(outside), sounds.maxCount);
    EXPECT_NE(LookupHandle(&sounds, outside), nullptr);
}

TEST_F(HandleTables, TheLimitIsLoggedWithTheDisplayName) {
    std::vector<int> handles;
    // Fills every slot; all 32768 handles are distinct, and that count is the limit the log line
    // reports.
    for (int i = 0; i < 32768; i++) {
        int h = CreateHandle(&graphs, -1);
        ASSERT_NE(h, -1) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), 32768u);
    // LogStart empties the log, so the only line read back is the one the failed creation writes.
    LogStart();
    EXPECT_EQ(CreateHandle(&graphs, -1), -1);
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "グラフィックハンドルの数が限界数( 32768 )に達していて新たなハンドルを作成できません");
    // A freed slot in the middle is found by the scan.
    DeleteHandle(&graphs, handles[20000]);
    // With slots 0 and 32767 both used, neither neighbour rule has room, so the freed slot 20000
    // is found by the scan.
    int h = CreateHandle(&graphs, -1);
    EXPECT_EQ(Slot(h), 20000);
}

int KeepOdd(HandleRecordHeader *r) { return reinterpret_cast<TestRecord *>(r)->value % 2; }

TEST_F(HandleTables, DeleteAllHonoursTheKeepFilter) {
    std::vector<int> handles;
    for (int i = 0; i < 10; i++) {
        int h = CreateHandle(&graphs, -1);
        // Each value is its index, so KeepOdd keeps handles 1, 3, 5, 7 and 9.
        reinterpret_cast<TestRecord *>(LookupHandle(&graphs, h))->value = i;
        handles.push_back(h);
    }
    ASSERT_EQ(DeleteAllHandles(&graphs, KeepOdd), 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(LookupHandle(&graphs, handles[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(graphs.liveCount, 5);
    EXPECT_EQ(gDeleted, 5);
    // A record whose delete routine refuses stays; everything else goes.
    reinterpret_cast<TestRecord *>(LookupHandle(&graphs, handles[1]))->value = 99;
    // Value 99 makes the delete routine refuse, so this record alone survives a call with no
    // filter.
    ASSERT_EQ(DeleteAllHandles(&graphs, nullptr), 0);
    EXPECT_EQ(graphs.liveCount, 1);
    EXPECT_NE(LookupHandle(&graphs, handles[1]), nullptr);
    // Set back from 99 so TermHandleTable can remove it in TearDown.
    reinterpret_cast<TestRecord *>(LookupHandle(&graphs, handles[1]))->value = 0;
}

TEST_F(HandleTables, ResizedRecordsStayReachable) {
    int a = CreateHandle(&graphs, -1), b = CreateHandle(&graphs, -1), c = CreateHandle(&graphs, -1);
    reinterpret_cast<TestRecord *>(LookupHandle(&graphs, b))->value = 1234;
    // Grows the record to 1 MiB; the lookup afterwards must still reach it, with its value and its
    // new size.
    ASSERT_EQ(ResizeHandleRecord(&graphs, b, 1 << 20), 0);
    auto *r = reinterpret_cast<TestRecord *>(LookupHandle(&graphs, b));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 1234);
    EXPECT_EQ(r->header.recordSize, 1 << 20);
    // The list runs newest first: c, b, a, each node pointing at its record.
    std::vector<int> listed;
    // Walks from the head's next node to the tail sentinel; each node must be linked back and
    // point at a record carrying its handle, b's resized record included.
    for (HandleListNode *n = graphs.listHead.next; n != &graphs.listTail; n = n->next) {
        EXPECT_EQ(n->next->prev, n);
        EXPECT_EQ(reinterpret_cast<HandleRecordHeader *>(n->data)->handle, n->handle);
        listed.push_back(n->handle);
    }
    EXPECT_EQ(listed, (std::vector<int>{c, b, a}));
    EXPECT_EQ(ResizeHandleRecord(&graphs, b, 4), -1) << "smaller than the record header";
    EXPECT_EQ(VerifyAllTracked(), 0);
}

TEST_F(HandleTables, LoadingRecordsAreHiddenFromPublicLookups) {
    int a = CreateHandle(&graphs, -1);
    // 17 is stored as asyncRequest; while loading, only LookupHandleAny sees the record, until
    // MarkHandleLoaded makes it public again.
    ASSERT_EQ(MarkHandleLoading(&graphs, a, 17), 0);
    EXPECT_EQ(LookupHandle(&graphs, a), nullptr);
    ASSERT_NE(LookupHandleAny(&graphs, a), nullptr);
    EXPECT_EQ(LookupHandleAny(&graphs, a)->asyncRequest, 17);
    ASSERT_EQ(MarkHandleLoaded(&graphs, a), 0);
    EXPECT_NE(LookupHandle(&graphs, a), nullptr);
    // A pending load that no loading thread has taken is simply dropped on delete.
    MarkHandleLoading(&graphs, a, 18);
    EXPECT_EQ(DeleteHandle(&graphs, a), 0);
    EXPECT_EQ(LookupHandleAny(&graphs, a), nullptr);
}

} // namespace

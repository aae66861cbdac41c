// Tracked memory seen through its log: the dump, the trace lines and the
// corruption report, plus the ring buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"

using namespace quill;

namespace {

// Fields of one parsed dump line; chars and hex stay empty when the line has no data part.
struct DumpedBlock {
    int size;
    std::string name;
    int line, id;
    unsigned long long addr;
    std::string chars, hex;
};

// Parses one dump line ("size:... file:... line:... ID:... addr:...  data:<...> [...]").
bool ParseDumpLine(const std::string &text, DumpedBlock *b) {
    // Each label's offset, two leading spaces included; the data part is optional, the rest must
    // follow a leading "size:".
    size_t file = text.find("  file:"), line = text.find("  line:"), id = text.find("  ID:"),
           addr = text.find("  addr:"), data = text.find("  data:<");
    if (text.rfind("size:", 0) != 0 || file == std::string::npos || line == std::string::npos ||
        id == std::string::npos || addr == std::string::npos)
        return false;
    b->size = atoi(text.c_str() + 5);
    // 7 is the length of "  file:"; the name field is padded to 26 columns and trailing spaces are
    // trimmed.
    b->name = text.substr(file + 7, 26);
    b->name.erase(b->name.find_last_not_of(' ') + 1);
    b->line = atoi(text.c_str() + line + 7);
    b->id = atoi(text.c_str() + id + 5);
    b->addr = strtoull(text.c_str() + addr + 7, nullptr, 16);
    if (data != std::string::npos) {
        // chars lies between "data:<" and "> [", hex from after "[" up to the closing bracket at
        // the end.
        size_t close = text.find("> [", data);
        b->chars = text.substr(data + 8, close - data - 8);
        b->hex = text.substr(close + 3, text.size() - close - 4);
    }
    return true;
}

// SetUp passes -1 to SetTrackedTraceSize and TearDown sets 0, the setting under which the first
// test sees zero-size blocks traced.
class TrackedMemory : public testing::Test {
protected:
    void SetUp() override {
        SetTrackedTraceSize(-1);
        StartLogHere();
    }
    void TearDown() override { SetTrackedTraceSize(0); }

    // The blocks of a fresh dump, newest first.
    static std::vector<DumpedBlock> Dump() {
        // The log is emptied first, so the lines after the "Alloc memory dump" header belong to
        // this dump; lines that fail to parse are skipped.
        LogStart();
        DumpTrackedMemory();
        auto lines = ReadLog();
        std::vector<DumpedBlock> blocks;
        int at = FindLogLine(lines, "Alloc memory dump");
        EXPECT_GE(at, 0);
        for (size_t i = at + 1; i < lines.size(); i++) {
            DumpedBlock b;
            if (ParseDumpLine(lines[i].text, &b)) blocks.push_back(b);
        }
        return blocks;
    }
    // Pointer as an integer, to compare with the address parsed from a dump line.
    static unsigned long long Addr(const void *p) { return (unsigned long long)(uintptr_t)p; }
};

TEST_F(TrackedMemory, ZeroSizeBlocksAreTracedWithTraceSizeZero) {
    // With trace size 0 the 8-byte block gives no trace lines and the zero-size one gives one for
    // alloc and one for free.
    SetTrackedTraceSize(0);
    LogStart();
    void *sized = TrackedAlloc(8, nullptr, 0);
    void *empty = TrackedAlloc(0, nullptr, 0);
    TrackedFree(empty);
    TrackedFree(sized);
    auto lines = ReadLog();
    ASSERT_EQ(lines.size(), 2u) << "only the zero-size block is traced";
    char expected[160];
    snprintf(expected, sizeof expected, "size:%10d(%10.3fkb)  file:%-26s  line:%-5d  ID:", 0, 0.0, "", 0);
    EXPECT_EQ(lines[0].text.rfind("mem alloc  \t", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text.rfind("mem free  \t", 0), 0u) << lines[1].text;
    for (const LogLine &l : lines) {
        std::string dumped = l.text.substr(l.text.find('\t') + 1);
        EXPECT_EQ(dumped.rfind(expected, 0), 0u) << dumped;
        EXPECT_EQ(dumped.substr(dumped.size() - 12), "  data:<> []") << dumped;
    }
}

TEST_F(TrackedMemory, LongNamesKeepTheirLast15Characters) {
    // This block and b, once reallocated under this name, are both dumped with only the last 15
    // characters.
    const char *name = "quill/graphics/some_long_source_file.cpp"; // 40 characters
    ASSERT_EQ(strlen(name), 40u);
    char *a = static_cast<char *>(TrackedAlloc(5, name, 77));
    // The 0x01 and 0xff bytes show as '.' in the character column and as hex in the byte column.
    memcpy(a, "abc\x01\xff", 5);
    char *b = static_cast<char *>(TrackedAlloc(20, "short.cpp", 12));
    b = static_cast<char *>(TrackedRealloc(b, 4000, name, 78));
    auto blocks = Dump();
    auto byAddr = [&](const void *p) {
        return std::find_if(blocks.begin(), blocks.end(), [&](const DumpedBlock &d) { return d.addr == Addr(p); });
    };
    ASSERT_NE(byAddr(a), blocks.end());
    ASSERT_NE(byAddr(b), blocks.end());
    EXPECT_EQ(byAddr(a)->name, "source_file.cpp");
    EXPECT_EQ(byAddr(a)->line, 77);
    EXPECT_EQ(byAddr(a)->chars, "abc..");
    EXPECT_EQ(byAddr(a)->hex, "61 62 63 01 ff");
    EXPECT_EQ(byAddr(b)->name, "source_file.cpp");
    EXPECT_EQ(byAddr(b)->line, 78);
    EXPECT_EQ(byAddr(b)->size, 4000);
    TrackedFree(a);
    TrackedFree(b);
}

TEST_F(TrackedMemory, DumpListsExactlyTheLiveBlocksNewestFirst) {
    // Baselines, because blocks allocated before the test are still live.
    int32_t baseCount = gTracked.count, baseTotal = gTracked.totalSize;
    std::vector<char *> blocks;
    for (int i = 0; i < 8; i++) {
        char *p = static_cast<char *>(TrackedAlloc(10 + i, "order.cpp", i));
        snprintf(p, 10, "block%d", i);
        blocks.push_back(p);
    }
    // Leaves blocks 1, 2, 4 and 6, of 11, 12, 14 and 16 bytes; the dump lists them newest first,
    // so their lines read 6, 4, 2, 1.
    for (int i : {3, 0, 7, 5}) TrackedFree(blocks[i]);
    EXPECT_EQ(gTracked.count, baseCount + 4);
    EXPECT_EQ(gTracked.totalSize, baseTotal + 11 + 12 + 14 + 16);
    std::vector<int> seen;
    for (const DumpedBlock &d : Dump())
        if (d.name == "order.cpp") seen.push_back(d.line);
    EXPECT_EQ(seen, (std::vector<int>{6, 4, 2, 1}));
    auto lines = ReadLog();
    char totals[96];
    // The totals line: size in bytes, the same in kilobytes to three places, and the block count.
    snprintf(totals, sizeof totals, "Total size:%d(%.3fkb)  Alloc num:%d", gTracked.totalSize,
             gTracked.totalSize / 1024.0, gTracked.count);
    EXPECT_GE(FindLogLine(lines, totals), 0);
    for (int i : {1, 2, 4, 6}) TrackedFree(blocks[i]);
    EXPECT_EQ(gTracked.count, baseCount);
    EXPECT_EQ(gTracked.totalSize, baseTotal);
    EXPECT_EQ(VerifyAllTracked(), 0);
}

TEST_F(TrackedMemory, ReallocToTheSameSizeKeepsTheAddressWithANewId) {
    char *p = static_cast<char *>(TrackedAlloc(32, "first.cpp", 1));
    strcpy(p, "kept");
    int idBefore = -1;
    for (const DumpedBlock &d : Dump())
        if (d.addr == Addr(p)) idBefore = d.id;
    // Same size: the block stays at p with its data and gets a new ID along with the new file and
    // line.
    char *q = static_cast<char *>(TrackedRealloc(p, 32, "second.cpp", 2));
    EXPECT_EQ(q, p);
    EXPECT_STREQ(q, "kept");
    bool found = false;
    for (const DumpedBlock &d : Dump()) {
        if (d.addr != Addr(q)) continue;
        found = true;
        EXPECT_NE(d.id, idBefore);
        EXPECT_EQ(d.name, "second.cpp");
        EXPECT_EQ(d.line, 2);
    }
    EXPECT_TRUE(found);
    // Growing keeps the data and clears the new bytes.
    char *r = static_cast<char *>(TrackedRealloc(q, 100000, nullptr, 0));
    // Grown to 100000 bytes, the first bytes survive and the added ones read as zero, down to the
    // last.
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "kept");
    EXPECT_EQ(r[99999], 0);
    TrackedFree(r);
    EXPECT_EQ(VerifyAllTracked(), 0);
}

TEST_F(TrackedMemory, SizesThatCannotBeHeldAreRefused) {
    // Negative sizes and INT32_MAX give null; freeing null is accepted.
    EXPECT_EQ(TrackedAlloc(-1, nullptr, 0), nullptr);
    EXPECT_EQ(TrackedAlloc(INT32_MAX, nullptr, 0), nullptr);
    void *p = TrackedAlloc(4, nullptr, 0);
    EXPECT_EQ(TrackedRealloc(p, -16, nullptr, 0), nullptr);
    TrackedFree(p);
    TrackedFree(nullptr);
}

TEST_F(TrackedMemory, ConcurrentAllocationKeepsListAndTotals) {
    int32_t baseCount = gTracked.count, baseTotal = gTracked.totalSize;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            // Each thread frees from the middle every third step and regrows the newest block to
            // 300 bytes every fifth; afterwards counts, totals and the list must be back at their
            // baselines.
            std::vector<void *> live;
            for (int i = 0; i < 3000; i++) {
                // Sizes from 1 to 200, varied by step and thread.
                live.push_back(TrackedAlloc(1 + (i * 7 + t) % 200, "thread.cpp", t));
                if (i % 3 == 2) {
                    TrackedFree(live[live.size() / 2]);
                    live.erase(live.begin() + live.size() / 2);
                }
                if (i % 5 == 4) live.back() = TrackedRealloc(live.back(), 300, "thread.cpp", t);
            }
            for (void *p : live) TrackedFree(p);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(gTracked.count, baseCount);
    EXPECT_EQ(gTracked.totalSize, baseTotal);
    EXPECT_EQ(VerifyAllTracked(), 0);
    for (const DumpedBlock &d : Dump()) EXPECT_NE(d.name, "thread.cpp");
}

// Runs as a child because the free of the corrupted block is expected to end the process.
QUILL_CHILD_SCENARIO(write_past_block) {
    StartLogHere();
    char *p = static_cast<char *>(TrackedAlloc(12, "overrun.cpp", 9));
    memcpy(p, "hello world!", 12);
    p[12] = 0x5A; // one byte past the data: the second header copy
    TrackedFree(p);
    return 0; // not reached
}

TEST(TrackedMemoryCorruption, OverrunIsReportedAndEndsTheProcess) {
    // The child logs into its own "overrun" directory, read back as overrun/Log.txt.
    ChildResult r = RunChild("write_past_block", "overrun");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0xFFFFFFFFu);
    auto lines = ReadLog("overrun/Log.txt");
    // After the report line come the header and its two copies, BASE, TEMP1 and TEMP2, then the
    // block's dump line.
    int at = FindLogLine(lines, "以下のメモリ確保情報が破損しました、強制終了します");
    ASSERT_GE(at, 0);
    ASSERT_GE((int)lines.size(), at + 7);
    EXPECT_EQ(lines[at + 1].text.rfind("HEAD  BASE:", 0), 0u);
    EXPECT_EQ(lines[at + 2].text.rfind("HEAD TEMP1:", 0), 0u);
    EXPECT_EQ(lines[at + 3].text.rfind("HEAD TEMP2:", 0), 0u);
    // The header and its first copy agree; the second copy starts with the overwritten byte.
    EXPECT_EQ(lines[at + 1].text.substr(11), lines[at + 2].text.substr(11));
    // 11 skips the label; the second copy's first byte is the 0x5A written past the data.
    EXPECT_EQ(lines[at + 3].text.substr(11, 2), "5a");
    EXPECT_EQ(lines[at + 1].text.substr(11, 2), "6f"); // 'o' of "overrun.cpp"
    DumpedBlock b;
    ASSERT_TRUE(ParseDumpLine(lines[at + 4].text, &b)) << lines[at + 4].text;
    EXPECT_EQ(b.name, "overrun.cpp");
    EXPECT_EQ(b.size, 12);
    EXPECT_EQ(b.chars, "hello world!");
}

TEST(RingBuffer, WrappedBytesMoveInOrderWhenGrown) {
    // 10 bytes stored across the end of a 16-byte store: 6 at offsets 10-15, 4 at 0-3.
    RingBuffer ring = {};
    // Set up by hand in a wrapped state: start 10, end 4, 10 bytes held, each store byte 0xF0 plus
    // its offset.
    ring.data = static_cast<uint8_t *>(TrackedAlloc(16, nullptr, 0));
    ring.capacity = 16;
    for (int i = 0; i < 16; i++) ring.data[i] = (uint8_t)(0xF0 | i);
    ring.start = 10;
    ring.end = 4;
    ring.length = 10;
    // Growing unwraps the data: the six bytes at 10 to 15 come first, the four at 0 to 3 follow,
    // start becomes 0, end 10, and the store 1035 bytes.
    ASSERT_EQ(RingBufferReserve(&ring, 20), 0);
    EXPECT_EQ(ring.capacity, 1035);
    EXPECT_EQ(ring.start, 0);
    EXPECT_EQ(ring.end, 10);
    const uint8_t expected[10] = {0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3};
    EXPECT_EQ(memcmp(ring.data, expected, 10), 0);
    // Room already there: nothing moves.
    uint8_t *store = ring.data;
    // 1000 more bytes with 10 held fit in 1035, so the store is kept.
    EXPECT_EQ(RingBufferReserve(&ring, 1000), 0);
    EXPECT_EQ(ring.data, store);
    RingBufferRelease(&ring);
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(ring.capacity, 0);
}

TEST(RingBuffer, ReadAndPeekAcrossTheWrap) {
    RingBuffer ring = {};
    uint8_t bytes[1500];
    for (int i = 0; i < 1500; i++) bytes[i] = (uint8_t)i;
    // The first write into an empty ring allocates a 2000-byte store for 1000 bytes.
    ASSERT_EQ(RingBufferWrite(&ring, bytes, 1000), 0);
    ASSERT_EQ(ring.capacity, 2000);
    uint8_t out[1500];
    // Flag 0 consumes: 900 bytes go, leaving 100 at offsets 900 to 999.
    ASSERT_EQ(RingBufferRead(&ring, out, 900, 0), 0);
    // 1400 more bytes: 1000 fit before the end of the store, 400 wrap to its start.
    ASSERT_EQ(RingBufferWrite(&ring, bytes + 100, 1400), 0);
    ASSERT_EQ(ring.capacity, 2000);
    EXPECT_EQ(ring.length, 1500);
    // The store itself: the 100 unread bytes at 900-999, the new bytes after
    // them to the end, and the last 400 at the start.
    EXPECT_EQ(ring.start, 900);
    EXPECT_EQ(ring.end, 400);
    EXPECT_EQ(memcmp(ring.data + 900, bytes + 900, 100), 0);
    EXPECT_EQ(memcmp(ring.data + 1000, bytes + 100, 1000), 0);
    EXPECT_EQ(memcmp(ring.data, bytes + 1100, 400), 0);
    // Asking for more than the 1500 held fails and takes nothing.
    EXPECT_EQ(RingBufferRead(&ring, out, 1501, 0), -1);
    // Flag 1 peeks: the bytes are copied across the wrap while length stays 1500.
    ASSERT_EQ(RingBufferRead(&ring, out, 1500, 1), 0);
    EXPECT_EQ(ring.length, 1500) << "peeking removed bytes";
    EXPECT_EQ(memcmp(out, bytes + 900, 100), 0);
    EXPECT_EQ(memcmp(out + 100, bytes + 100, 1400), 0);
    memset(out, 0, sizeof out);
    ASSERT_EQ(RingBufferRead(&ring, out, 1500, 0), 0);
    EXPECT_EQ(memcmp(out + 100, bytes + 100, 1400), 0);
    EXPECT_EQ(ring.length, 0);
    // An empty ring refuses even one byte.
    EXPECT_EQ(RingBufferRead(&ring, out, 1, 0), -1);
    RingBufferRelease(&ring);
}

} // namespace

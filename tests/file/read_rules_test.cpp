// The read, seek and at-end rules of disk files (read directly, through a
// caching worker and asynchronously) and of memory streams, as a decoder meets
// them through a StreamRef.
#include "file_fixture.h"

#include <string.h>
#include <vector>

namespace {

enum Op { READ, SEEK };

struct Step {
    Op op;
    int a, b; // read: element size, count; seek: offset, origin
    int diskResult, memoryResult;
    int diskTell, memoryTell;
    bool diskAtEnd, memoryAtEnd;
    int diskBytes, memoryBytes; // bytes a read copies
};

// A 10-byte stream.
const Step kSteps[] = {
    // 3 elements of 4 bytes with 10 bytes left: 2 whole elements
    {READ, 4, 3, 2, 2, 8, 8, false, false, 8, 8},
    // one 4-byte element with 2 bytes left: none on disk, the 2 bytes on memory
    {READ, 4, 1, 0, 1, 8, 10, true, false, 0, 2},
    {READ, 4, 1, 0, 0, 8, 10, true, true, 0, 0},
    // every seek clears at-end
    {SEEK, 0, 0, 0, 0, 0, 0, false, false, 0, 0},
    {READ, 1, 10, 10, 10, 10, 10, false, false, 10, 10},
    {READ, 1, 1, 0, 0, 10, 10, true, true, 0, 0},
    // past the end: the disk goes there, memory stops at the size
    {SEEK, 5, 2, 0, 0, 15, 10, false, false, 0, 0},
    {READ, 1, 1, 0, 0, 15, 10, true, true, 0, 0},
    {SEEK, -3, 1, 0, 0, 12, 7, false, false, 0, 0},
    {READ, 1, 4, 0, 3, 12, 10, true, false, 0, 3},
    // before the start: refused on disk (position and flag kept), clamped on memory
    {SEEK, -1, 0, -1, 0, 12, 0, true, false, 0, 0},
    {SEEK, 6, 0, 0, 0, 6, 6, false, false, 0, 0},
    {READ, 3, 2, 1, 1, 9, 9, false, false, 3, 3},
    {READ, 3, 1, 0, 1, 9, 10, true, false, 0, 1},
    // nothing asked, nothing read
    {SEEK, 2, 0, 0, 0, 2, 2, false, false, 0, 0},
    {READ, 4, 0, 0, 0, 2, 2, false, false, 0, 0},
    {READ, 0, 3, 0, 0, 2, 2, false, false, 0, 0},
};

struct Kind {
    const char *name;
    bool memory;
    int useCache, async;
};

const Kind kKinds[] = {
    {"disk, direct", false, 0, 0},
    {"disk, worker with read-ahead", false, 1, 0},
    {"disk, asynchronous worker", false, 0, 1},
    {"memory", true, 0, 0},
};

class ReadRules : public FileLayerTest {};

TEST_F(ReadRules, DiskAndMemoryStreams) {
    const std::string data = PatternBytes(10, 7);
    WriteFileBytes("ten.bin", data);
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        StreamRef ref;
        if (kind.memory) {
            ref = {MemoryStreamOps, OpenMemoryStream(data.data(), (int)data.size())};
        } else {
            ref = {FileStreamOps, StreamOpen("ten.bin", kind.useCache, 1, kind.async)};
        }
        ASSERT_NE(ref.handle, 0u);
        for (size_t i = 0; i < sizeof kSteps / sizeof kSteps[0]; i++) {
            const Step &s = kSteps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            int before = ref.ops.tell(ref.handle);
            unsigned char buffer[32];
            memset(buffer, 0xEE, sizeof buffer);
            int result;
            if (s.op == READ) {
                result = ref.ops.read(buffer, (size_t)s.a, (size_t)s.b, ref.handle);
                for (int wait = 0; ref.ops.isIdle(ref.handle) != 1 && wait < 5000; wait++) Sleep(1);
                ASSERT_EQ(ref.ops.isIdle(ref.handle), 1);
            } else {
                result = ref.ops.seek(ref.handle, s.a, s.b);
            }
            EXPECT_EQ(result, kind.memory ? s.memoryResult : s.diskResult);
            EXPECT_EQ(ref.ops.tell(ref.handle), kind.memory ? s.memoryTell : s.diskTell);
            EXPECT_EQ(ref.ops.atEnd(ref.handle) != 0, kind.memory ? s.memoryAtEnd : s.diskAtEnd);
            int copied = kind.memory ? s.memoryBytes : s.diskBytes;
            ASSERT_GE(before, 0);
            EXPECT_EQ(std::string((char *)buffer, copied), data.substr(before < 10 ? before : 10, copied));
            for (size_t k = copied; k < sizeof buffer; k++) ASSERT_EQ(buffer[k], 0xEE) << "written past the read";
        }
        EXPECT_EQ(ref.ops.close(ref.handle), 0);
    }
}

// A memory stream reads the caller's bytes in place and frees only its record.
TEST_F(ReadRules, MemoryStreamBorrowsTheBytes) {
    std::vector<char> bytes = {'a', 'b', 'c'};
    StreamHandle m = OpenMemoryStream(bytes.data(), 3);
    ASSERT_NE(m, 0u);
    bytes[1] = 'X';
    char out[3] = {};
    EXPECT_EQ(MemoryStreamOps.read(out, 1, 3, m), 3);
    EXPECT_EQ(std::string(out, 3), "aXc");
    EXPECT_EQ(MemoryStreamOps.isIdle(m), 1);
    EXPECT_EQ(MemoryStreamOps.close(m), 0);
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(OpenMemoryStream(bytes.data(), -1), 0u) << "a negative size is refused";
}

} // namespace

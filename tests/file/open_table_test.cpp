// The open-stream table of the built-in table: its handles, its limit, and
// what happens to bad input (missing files, over-long paths, closed or foreign
// handles) in both built-in tables.
#include "file_fixture.h"

#include <vector>

#include "file/open_streams.h"

using namespace quill;

namespace {

class OpenStreams : public FileLayerTest {};

// A disk file that holds no system file: Wine keeps a descriptor per open
// file and this machine allows 20000, fewer than the table's 32768 slots.
DiskFile *OpenWithoutSystemFile(const char *, int, int, int) {
    return static_cast<DiskFile *>(TrackedAllocZeroed(sizeof(DiskFile), __FILE__, __LINE__));
}

TEST_F(OpenStreams, LimitAndSlotReuse) {
    WriteFileBytes("one.bin", "x");
    std::vector<StreamHandle> open;
    open.reserve(32768);
    for (int i = 0; i < 32768; i++) {
        if (i == 100) gOpenStreamDiskOpen = OpenWithoutSystemFile; // the first 100 are real files
        StreamHandle s = StreamOpen("one.bin", 0, 1, 0);
        if (s == 0) break;
        open.push_back(s);
    }
    gOpenStreamDiskOpen = DiskFileOpen;
    if (open.size() != 32768u) {
        for (StreamHandle s : open) StreamClose(s);
        FAIL() << "only " << open.size() << " streams opened";
    }
    EXPECT_EQ(OpenStreamCount(), 32768);
    EXPECT_EQ(open[0], (StreamHandle)0xF0000000u) << "slot 0 is a valid handle";
    EXPECT_EQ(open[32767], (StreamHandle)(0xF0000000u | 32767));

    std::vector<LogLine> before = ReadLog();
    EXPECT_EQ(StreamOpen("one.bin", 0, 1, 0), 0u);
    std::vector<LogLine> after = ReadLog();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back().text, "同時に開けるファイルの数が限界を超えました");
    EXPECT_EQ(OpenStreamCount(), 32768);

    ASSERT_EQ(StreamClose(open[42]), 0);
    StreamHandle again = StreamOpen("one.bin", 0, 1, 0);
    EXPECT_EQ(again, (StreamHandle)(0xF0000000u | 42)) << "the freed slot is taken";
    char c = 0;
    EXPECT_EQ(StreamRead(&c, 1, 1, again), 1);
    EXPECT_EQ(c, 'x');
    open[42] = again;
    for (StreamHandle s : open) ASSERT_EQ(StreamClose(s), 0);
    EXPECT_EQ(OpenStreamCount(), 0);
    StreamHandle first = StreamOpen("one.bin", 0, 1, 0);
    EXPECT_EQ(first, (StreamHandle)0xF0000000u) << "all slots free again";
    StreamClose(first);
}

struct Table {
    const char *name;
    int useArchives;
};
const Table kTables[] = {{"archives, then disk", 1}, {"disk only", 0}};

// Every stream operation answers -1 for a closed handle and for handles the
// table never made.
TEST_F(OpenStreams, ClosedAndForeignHandles) {
    WriteFileBytes("a.bin", "abcd");
    char buffer[4];
    for (const Table &table : kTables) {
        SCOPED_TRACE(table.name);
        SetUseArchives(table.useArchives);
        SetFileAccessTable(nullptr);
        StreamHandle live = StreamOpen("a.bin", 0, 1, 0);
        ASSERT_NE(live, 0u);
        StreamHandle closed = StreamOpen("a.bin", 1, 1, 0);
        ASSERT_NE(closed, 0u);
        ASSERT_EQ(StreamClose(closed), 0);
        int local = 0;
        StreamHandle foreign[] = {closed, 0, 1, 0xF0000000u | 0x0FFFFFFF, 0xF0000000u | 32768, 0xE0000001u,
                                  (StreamHandle)&local, live + 1};
        for (StreamHandle h : foreign) {
            SCOPED_TRACE(testing::Message() << "handle " << std::hex << h);
            EXPECT_EQ(StreamTell(h), -1);
            EXPECT_EQ(StreamSeek(h, 0, 0), -1);
            EXPECT_EQ(StreamRead(buffer, 1, 1, h), -1);
            EXPECT_EQ(StreamAtEnd(h), -1);
            EXPECT_EQ(StreamIsIdle(h), -1);
            EXPECT_EQ(StreamClose(h), -1);
        }
        // The live stream is untouched by all that.
        EXPECT_EQ(StreamRead(buffer, 1, 4, live), 4);
        EXPECT_EQ(std::string(buffer, 4), "abcd");
        EXPECT_EQ(StreamClose(live), 0);
    }
    SetUseArchives(1);
}

TEST_F(OpenStreams, MissingFileFailsWithoutALogLine) {
    for (const Table &table : kTables) {
        SCOPED_TRACE(table.name);
        SetUseArchives(table.useArchives);
        SetFileAccessTable(nullptr);
        std::string before = ReadFileBytes("Log.txt");
        EXPECT_EQ(StreamOpen("missing.bin", 0, 1, 0), 0u);
        EXPECT_EQ(StreamOpen("no folder\\missing.bin", 0, 1, 0), 0u);
        EXPECT_EQ(ReadFileBytes("Log.txt"), before);
    }
    SetUseArchives(1);
}

// A path that does not fit the 260-byte path buffer is refused; cut short it
// would name another file, which exists here.
TEST_F(OpenStreams, OverlongPathIsRefusedNotTruncated) {
    ASSERT_TRUE(CreateDirectoryA("long", nullptr));
    std::string fits = "long\\" + std::string(254, 'a'); // 259 bytes
    HANDLE h = CreateFileA(fits.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the file the cut path would name";
    DWORD written = 0;
    WriteFile(h, "fits", 4, &written, nullptr);
    CloseHandle(h);
    const std::string tooLong[] = {fits + "b", fits + std::string(300, 'b')};
    for (const Table &table : kTables) {
        SCOPED_TRACE(table.name);
        SetUseArchives(table.useArchives);
        SetFileAccessTable(nullptr);
        for (int cached = 0; cached < 2; cached++) {
            StreamHandle ok = StreamOpen(fits.c_str(), cached, 1, 0);
            ASSERT_NE(ok, 0u) << "259 bytes fit";
            char buffer[4];
            EXPECT_EQ(StreamRead(buffer, 1, 4, ok), 4);
            EXPECT_EQ(std::string(buffer, 4), "fits");
            StreamClose(ok);
            for (const std::string &path : tooLong) EXPECT_EQ(StreamOpen(path.c_str(), cached, 1, 0), 0u);
        }
    }
    SetUseArchives(1);
}

} // namespace

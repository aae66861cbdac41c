// A program's own file-access table receives every file operation the library
// makes; null puts the built-in table back; start-up and shut-down go through
// the table for the start-up folder.
#include "file_fixture.h"

#include <string.h>

namespace {

// A table over one 6-byte file "fake" that counts its calls.
struct Calls {
    // One counter per table slot, declared in the same order as kCounting's entries, so the test
    // can walk them as twelve consecutive ints starting at open; adding or reordering a field
    // breaks that walk.
    int open, close, tell, seek, read, atEnd, isIdle, setWorkDir, getWorkDir, findFirst, findNext, findEnd;
    // Shared by FakeOpen, FakeSetWorkDir and FakeFindFirst, so it holds whichever of them ran
    // last.
    std::string lastPath;
    // useCache, blockRead and async from the latest open, in that order.
    int lastFlags[3];
    // The read position in kFake; every open resets it to 0, so all fake streams share one cursor.
    int position;
} gCalls;

const char kFake[] = "FAKE!!";
// The handle FakeOpen gives for the path "fake"; any other path opens as 0, which the library
// treats as failure.
const StreamHandle kFakeHandle = 0x1234;

StreamHandle FakeOpen(const char *path, int useCache, int blockRead, int async) {
    gCalls.open++;
    gCalls.lastPath = path;
    gCalls.lastFlags[0] = useCache;
    gCalls.lastFlags[1] = blockRead;
    gCalls.lastFlags[2] = async;
    gCalls.position = 0;
    return strcmp(path, "fake") == 0 ? kFakeHandle : 0;
}
// Each comma expression counts the call first and then returns the value on its right.
int FakeClose(StreamHandle) { return gCalls.close++, 0; }
int FakeTell(StreamHandle) { return gCalls.tell++, gCalls.position; }
int FakeSeek(StreamHandle, int offset, int) { return gCalls.seek++, gCalls.position = offset, 0; }
// Copies no more than the bytes left before byte 6 and returns whole elements: 2 elements of 2
// bytes from position 0 copy 4 bytes and return 2; 8 elements of 1 byte copy 6 and return 6.
int FakeRead(void *buffer, size_t elementSize, size_t count, StreamHandle) {
    gCalls.read++;
    size_t bytes = elementSize * count;
    if (bytes > 6 - (size_t)gCalls.position) bytes = 6 - gCalls.position;
    memcpy(buffer, kFake + gCalls.position, bytes);
    gCalls.position += (int)bytes;
    return (int)(bytes / elementSize);
}
// At end only when the cursor sits exactly on byte 6.
int FakeAtEnd(StreamHandle) { return gCalls.atEnd++, gCalls.position == 6; }
int FakeIsIdle(StreamHandle) { return gCalls.isIdle++, 1; }
int FakeSetWorkDir(const char *path) { return gCalls.setWorkDir++, gCalls.lastPath = path, 0; }
int FakeGetWorkDir(char *buffer) { return gCalls.getWorkDir++, strcpy(buffer, "Q:\\FAKE"), 0; }
// Always answers listing 77, and fills in the name only when info is given.
intptr_t FakeFindFirst(const char *pattern, DirEntryInfo *info) {
    gCalls.findFirst++;
    gCalls.lastPath = pattern;
    if (info) strcpy(info->name, "fake");
    return 77;
}
// Always -1, so every fake listing holds a single entry.
int FakeFindNext(intptr_t, DirEntryInfo *) { return gCalls.findNext++, -1; }
int FakeFindEnd(intptr_t) { return gCalls.findEnd++, 0; }

// The entries must follow FileAccessTable's member order, which is also the order of the counters
// in Calls.
const FileAccessTable kCounting = {FakeOpen,       FakeClose,      FakeTell,      FakeSeek,
                                   FakeRead,       FakeAtEnd,      FakeIsIdle,    FakeSetWorkDir,
                                   FakeGetWorkDir, FakeFindFirst, FakeFindNext, FakeFindEnd};

// Used to show that no call reaches the fakes once the built-in table is back.
int TotalCalls() {
    return gCalls.open + gCalls.close + gCalls.tell + gCalls.seek + gCalls.read + gCalls.atEnd + gCalls.isIdle +
           gCalls.setWorkDir + gCalls.getWorkDir + gCalls.findFirst + gCalls.findNext + gCalls.findEnd;
}

class AccessTable : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // Zeroes every counter, the last path and the cursor, so each test starts from nothing.
        gCalls = Calls();
    }
};

TEST_F(AccessTable, ReplacedTableReceivesEveryOperation) {
    WriteFileBytes("real.bin", "real bytes");
    ASSERT_EQ(SetFileAccessTable(&kCounting), 0);

    // The public calls.
    StreamHandle s = StreamOpen("fake", 1, 1, 0);
    EXPECT_EQ(s, kFakeHandle);
    EXPECT_EQ(gCalls.lastFlags[0], 1);
    EXPECT_EQ(gCalls.lastFlags[2], 0);
    char buffer[8] = {};
    // Two elements of 2 bytes: FakeRead copies 4 bytes and returns 2, leaving the cursor at 4.
    EXPECT_EQ(StreamRead(buffer, 2, 2, s), 2);
    EXPECT_EQ(std::string(buffer, 4), "FAKE");
    EXPECT_EQ(StreamTell(s), 4);
    // The seek puts the cursor at 1, so the at-end check that follows answers 0.
    EXPECT_EQ(StreamSeek(s, 1, 0), 0);
    EXPECT_EQ(StreamAtEnd(s), 0);
    EXPECT_EQ(StreamIsIdle(s), 1);
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(SetWorkDir("elsewhere"), 0);
    EXPECT_EQ(gCalls.lastPath, "elsewhere");
    char dir[260];
    EXPECT_EQ(GetWorkDir(dir), 0);
    EXPECT_STREQ(dir, "Q:\\FAKE");
    DirEntryInfo info;
    intptr_t listing = FindFirstEntry("pattern*", &info);
    EXPECT_EQ(listing, 77);
    EXPECT_STREQ(info.name, "fake");
    EXPECT_EQ(FindNextEntry(listing, &info), -1);
    EXPECT_EQ(FindEnd(listing), 0);
    // Each of the twelve public calls above ran exactly once, so every counter must be 1.
    const int *counts = &gCalls.open;
    for (int i = 0; i < 12; i++) EXPECT_EQ(counts[i], 1) << "slot " << i + 1;

    // What decoders read through.
    StreamRef ref = {FileStreamOps, StreamOpen("fake", 0, 1, 0)};
    // Asking for 8 bytes at position 0 is clamped to the 6 the fake holds, so tell is 6 and at-end
    // is 1.
    EXPECT_EQ(ref.ops.read(buffer, 1, 8, ref.handle), 6);
    EXPECT_EQ(std::string(buffer, 6), "FAKE!!");
    EXPECT_EQ(ref.ops.tell(ref.handle), 6);
    EXPECT_EQ(ref.ops.atEnd(ref.handle), 1);
    EXPECT_EQ(ref.ops.seek(ref.handle, 0, 0), 0);
    EXPECT_EQ(ref.ops.isIdle(ref.handle), 1);
    EXPECT_EQ(ref.ops.close(ref.handle), 0);
    EXPECT_EQ(gCalls.open, 2);
    for (int i = 1; i < 7; i++) EXPECT_EQ(counts[i], 2) << "slot " << i + 1;

    // A file handle closes its stream through the table.
    ASSERT_EQ(StartFileReadCache(), 0);
    // Opens a third stream; deleting the handle must close it through FakeClose, taking close from
    // 2 to 3.
    int file = MakeFileHandle(StreamOpen("fake", 0, 1, 0));
    ASSERT_NE(file, -1);
    EXPECT_EQ(FileHandleStream(file), kFakeHandle);
    EXPECT_EQ(DeleteFileHandle(file), 0);
    EXPECT_EQ(gCalls.close, 3);
    EXPECT_EQ(EndFileReadCache(), 0);

    // A table with a gap is refused; the current one stays.
    FileAccessTable gap = kCounting;
    // A table missing an entry is refused, and the counting table stays: opening the real file
    // still reaches FakeOpen, which answers 0 for any path but "fake".
    gap.findEnd = nullptr;
    EXPECT_EQ(SetFileAccessTable(&gap), -1);
    EXPECT_EQ(StreamOpen("real.bin", 0, 1, 0), 0u);
    EXPECT_EQ(gCalls.open, 4);

    // Null brings the built-in table back: real files, no more calls here.
    int before = TotalCalls();
    ASSERT_EQ(SetFileAccessTable(nullptr), 0);
    StreamHandle real = StreamOpen("real.bin", 0, 1, 0);
    // The built-in table numbers its streams from slot 0 with the top four bits set, so the first
    // stream is 0xF0000000.
    EXPECT_EQ(real, (StreamHandle)0xF0000000u);
    EXPECT_EQ(StreamRead(buffer, 1, 4, real), 4);
    EXPECT_EQ(std::string(buffer, 4), "real");
    EXPECT_EQ(StreamClose(real), 0);
    // No file "fake" exists on disk, so this fails, and the totals show FakeOpen was not called.
    EXPECT_EQ(StreamOpen("fake", 0, 1, 0), 0u);
    EXPECT_EQ(TotalCalls(), before);
}

TEST_F(AccessTable, UseArchivesChoosesTheBuiltInTable) {
    WriteFileBytes("real.bin", "r");
    // Each SetUseArchives is followed by SetFileAccessTable(nullptr), which installs the built-in
    // table that suits the current setting.
    SetUseArchives(0);
    SetFileAccessTable(nullptr);
    StreamHandle s = StreamOpen("real.bin", 0, 1, 0);
    EXPECT_NE(s, 0u);
    EXPECT_NE(s & 0xF0000000u, 0xF0000000u) << "the disk-only table hands out its records";
    EXPECT_EQ(StreamClose(s), 0);
    SetUseArchives(1);
    SetFileAccessTable(nullptr);
    s = StreamOpen("real.bin", 0, 1, 0);
    EXPECT_EQ(s, (StreamHandle)0xF0000000u);
    EXPECT_EQ(StreamClose(s), 0);
}

// The file handle type: deleting a handle, or ending the type, closes its stream.
TEST_F(AccessTable, FileHandlesOwnTheirStreams) {
    WriteFileBytes("real.bin", "r");
    ASSERT_EQ(StartFileReadCache(), 0);
    StreamHandle a = StreamOpen("real.bin", 0, 1, 0), b = StreamOpen("real.bin", 1, 1, 0);
    int ha = MakeFileHandle(a), hb = MakeFileHandle(b), empty = MakeFileHandle(0);
    ASSERT_NE(ha, -1);
    ASSERT_NE(hb, -1);
    ASSERT_NE(empty, -1);
    // The test expects the five bits starting at bit 26 to hold 17 for a file handle.
    EXPECT_EQ((ha >> 26) & 31, 17);
    EXPECT_EQ(FileHandleStream(ha), a);
    EXPECT_EQ(DeleteFileHandle(ha), 0);
    EXPECT_EQ(StreamTell(a), -1) << "closed with its handle";
    EXPECT_EQ(FileHandleStream(ha), 0u);
    EXPECT_EQ(StreamTell(b), 0);
    // Ending the type closes b, which hb still held.
    EXPECT_EQ(EndFileReadCache(), 0);
    EXPECT_EQ(StreamTell(b), -1) << "closed when the type ended";
}

// Runs in its own process so start-up and shut-down happen once; each return code from 10 to 13
// names the check that failed.
QUILL_CHILD_SCENARIO(startup_installs_built_in_table) {
    WriteFileBytes("real.bin", "r");
    // Start-up must install the built-in table before it reads the start-up folder: FakeGetWorkDir
    // stays uncalled and real.bin opens with a built-in handle.
    SetFileAccessTable(&kCounting);
    if (LibraryStartup() != 0) return 10;
    if (gCalls.getWorkDir != 0) return 11; // the table was replaced before the folder was read
    StreamHandle s = StreamOpen("real.bin", 0, 1, 0);
    if (s != 0xF0000000u) return 12;
    StreamClose(s);
    // Shut-down restores the start-up folder through the current table.
    char start[260];
    GetCurrentDirectoryA(sizeof start, start);
    // Reinstalled so that shut-down's restore of the start-up folder lands in FakeSetWorkDir,
    // once, with the folder recorded here.
    SetFileAccessTable(&kCounting);
    LibraryShutdown();
    if (gCalls.setWorkDir != 1 || gCalls.lastPath != start) return 13;
    // Puts the built-in table back before the process exits.
    SetFileAccessTable(nullptr);
    return 0;
}

// Moves the working folder through the library after start-up; shut-down must bring back the
// folder that was current before start-up.
QUILL_CHILD_SCENARIO(shutdown_restores_start_folder) {
    char start[260];
    GetCurrentDirectoryA(sizeof start, start);
    CreateDirectoryA("elsewhere", nullptr);
    if (LibraryStartup() != 0) return 10;
    if (SetWorkDir("elsewhere") != 0) return 11;
    char now[260];
    if (GetWorkDir(now) != 0 || strstr(now, "elsewhere") == nullptr) return 12;
    LibraryShutdown();
    GetCurrentDirectoryA(sizeof now, now);
    return strcmp(now, start) == 0 ? 0 : 13;
}

TEST_F(AccessTable, StartupAndShutdownGoThroughTheTable) {
    ChildResult r = RunChild("startup_installs_built_in_table", "startup_table");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    r = RunChild("shutdown_restores_start_folder", "restore_folder");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
}

} // namespace

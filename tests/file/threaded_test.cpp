// Files read by a worker thread (with and without the read-ahead cache, and
// asynchronously) give the bytes that direct reads give, and closing such a
// file leaves no thread, handle or tracked block behind.
#include "file_fixture.h"

#include <tlhelp32.h>

#include <random>
#include <vector>

#include "file/disk_file.h"

using namespace quill;

namespace {

const int kFileSize = 5 * 1024 * 1024 + 777;

int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    DWORD me = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == me) count++;
    CloseHandle(snapshot);
    return count;
}

// The value the next new handle gets. The system hands out the lowest free
// value, so a handle left open anywhere below it moves it.
uintptr_t NextHandleValue() {
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(probe);
    return (uintptr_t)probe;
}

bool IsOpenHandle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

bool WaitIdle(StreamHandle s) {
    for (int i = 0; i < 10000; i++) {
        if (StreamIsIdle(s) == 1) return true;
        Sleep(1);
    }
    return false;
}

class ThreadedFiles : public FileLayerTest {
protected:
    std::string data;
    void SetUp() override {
        FileLayerTest::SetUp();
        data = PatternBytes(kFileSize, 42);
        WriteFileBytes("big.bin", data);
    }
};

struct Mode {
    const char *name;
    int useCache, async;
};

// Random seeks (from all three origins, some past either end) and reads of
// assorted element sizes, with idle pauses that let the read-ahead fill and
// sequential runs that are then served from it.
TEST_F(ThreadedFiles, SameBytesAsDirectReads) {
    const Mode modes[] = {{"direct", 0, 0}, {"read-ahead", 1, 0}, {"asynchronous", 0, 1},
                          {"asynchronous with read-ahead", 1, 1}};
    const int n = sizeof modes / sizeof modes[0];
    StreamHandle s[n];
    for (int m = 0; m < n; m++) {
        s[m] = StreamOpen("big.bin", modes[m].useCache, 1, modes[m].async);
        ASSERT_NE(s[m], 0u) << modes[m].name;
    }
    std::mt19937 random(1234);
    const size_t sizes[] = {1, 2, 3, 4, 7, 512, 4096, 65536};
    std::vector<std::vector<char>> buffers(n);
    for (int op = 0; op < 400; op++) {
        SCOPED_TRACE(testing::Message() << "operation " << op);
        int kind = random() % 10;
        if (kind < 3) {
            int origin = random() % 3;
            int offset = (int)(random() % (kFileSize + 2000)) - 1000;
            if (origin == 1) offset = (int)(random() % 400000) - 200000;
            if (origin == 2) offset = -(int)(random() % (kFileSize + 1000)) + 500;
            int expected = StreamSeek(s[0], offset, origin);
            for (int m = 1; m < n; m++) EXPECT_EQ(StreamSeek(s[m], offset, origin), expected) << modes[m].name;
        } else {
            if (kind == 3) Sleep(130); // idle: the workers read ahead
            int runs = kind == 3 ? 6 : 1;
            for (int run = 0; run < runs; run++) {
                size_t element = sizes[random() % 8];
                size_t count = 1 + random() % (element >= 4096 ? 8 : 3000);
                int position = StreamTell(s[0]);
                for (int m = 0; m < n; m++) buffers[m].assign(element * count, (char)0xA5);
                int expected = StreamRead(buffers[0].data(), element, count, s[0]);
                for (int m = 1; m < n; m++) {
                    EXPECT_EQ(StreamRead(buffers[m].data(), element, count, s[m]), expected) << modes[m].name;
                    if (modes[m].async) {
                        ASSERT_TRUE(WaitIdle(s[m])) << modes[m].name;
                    }
                    EXPECT_TRUE(buffers[m] == buffers[0]) << modes[m].name;
                }
                size_t bytes = (size_t)expected * element;
                if (bytes) {
                    ASSERT_TRUE(std::string(buffers[0].data(), bytes) == data.substr(position, bytes));
                }
            }
        }
        int tell = StreamTell(s[0]), atEnd = StreamAtEnd(s[0]);
        for (int m = 1; m < n; m++) {
            EXPECT_EQ(StreamTell(s[m]), tell) << modes[m].name;
            EXPECT_EQ(StreamAtEnd(s[m]), atEnd) << modes[m].name;
        }
    }
    for (int m = 0; m < n; m++) EXPECT_EQ(StreamClose(s[m]), 0);
}

// The worker fills its cache after 100 ms without a command and serves the
// next read at the cache position from it.
TEST_F(ThreadedFiles, ReadAheadFillsAndServesTheCache) {
    DiskFile *f = DiskFileOpen("big.bin", 1, 1, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DiskFileSeek(f, 1000000, 0), 0);
    Sleep(400);
    ASSERT_EQ(DiskFileIsIdle(f), 1);
    EXPECT_EQ(f->cachePosition, 1000000);
    EXPECT_EQ(f->cacheLength, kReadCacheBytes);
    std::vector<char> buffer(3000);
    ASSERT_EQ(DiskFileRead(buffer.data(), 1, 3000, f), 3000);
    EXPECT_TRUE(std::string(buffer.data(), 3000) == data.substr(1000000, 3000));
    // Served from the cache: the rest of it stays, moved to the front.
    EXPECT_EQ(f->cachePosition, 1003000);
    EXPECT_EQ(f->cacheLength, kReadCacheBytes - 3000);
    // A read longer than the cache takes the cache and then the file.
    buffer.resize(kReadCacheBytes + 5000);
    ASSERT_EQ(DiskFileRead(buffer.data(), 1, buffer.size(), f), (int)buffer.size());
    EXPECT_TRUE(std::string(buffer.data(), buffer.size()) == data.substr(1003000, buffer.size()));
    EXPECT_EQ(f->cacheLength, 0);
    EXPECT_EQ(f->cachePosition, 1003000 + (int)buffer.size());
    EXPECT_EQ(DiskFileClose(f), 0);
}

TEST_F(ThreadedFiles, ClosedWorkerLeavesNothingBehind) {
    const Mode modes[] = {{"read-ahead", 1, 0}, {"asynchronous", 0, 1}, {"both", 1, 1}};
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        int threads = ThreadsOfThisProcess(), blocks = TrackedBlockCount();
        uintptr_t nextHandle = NextHandleValue();
        ASSERT_GT(threads, 0);
        StreamHandle s = StreamOpen("big.bin", mode.useCache, 1, mode.async);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(ThreadsOfThisProcess(), threads + 1) << "one worker per file";
        EXPECT_NE(NextHandleValue(), nextHandle) << "the worker holds handles while open";
        std::vector<char> buffer(100000);
        EXPECT_EQ(StreamRead(buffer.data(), 1, buffer.size(), s), 100000);
        ASSERT_TRUE(WaitIdle(s));
        Sleep(150);
        EXPECT_EQ(StreamClose(s), 0);
        EXPECT_EQ(ThreadsOfThisProcess(), threads);
        EXPECT_EQ(NextHandleValue(), nextHandle) << "a handle was left open";
        EXPECT_EQ(TrackedBlockCount(), blocks);
    }
    // The worker's own handles are closed, not just some others.
    DiskFile *f = DiskFileOpen("big.bin", 1, 1, 0);
    ASSERT_NE(f, nullptr);
    HANDLE held[] = {f->thread, f->requestEvent, f->doneEvent, f->threadFile};
    for (HANDLE h : held) EXPECT_TRUE(IsOpenHandle(h));
    ASSERT_EQ(DiskFileClose(f), 0);
    for (HANDLE h : held) EXPECT_FALSE(IsOpenHandle(h));
}

// A missing file fails quietly in every mode and leaves no worker either.
TEST_F(ThreadedFiles, MissingFileInThreadedMode) {
    int threads = ThreadsOfThisProcess();
    uintptr_t nextHandle = NextHandleValue();
    std::string logBefore = ReadFileBytes("Log.txt");
    EXPECT_EQ(StreamOpen("no such file.bin", 1, 1, 1), 0u);
    EXPECT_EQ(ReadFileBytes("Log.txt"), logBefore);
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    EXPECT_EQ(NextHandleValue(), nextHandle);
}

} // namespace

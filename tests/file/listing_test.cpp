// Directory listings through FindFirstEntry / FindNextEntry / FindEnd: names,
// the directory bit, sizes and local times, in both built-in tables.
#include "file_fixture.h"

#include <map>

namespace {

class Listings : public FileLayerTest {};

// What one entry should report; size is checked only for files.
struct Expected {
    bool isDirectory;
    uint64_t size;
    SYSTEMTIME written; // local time
};

// Sets the file's last write time from local calendar fields.
void SetLocalTimes(const std::string &path, const SYSTEMTIME &written, bool directory) {
    // The listing reports local times, so the calendar fields are turned into local file time and
    // then UTC before SetFileTime.
    FILETIME localWritten, w;
    SystemTimeToFileTime(&written, &localWritten);
    LocalFileTimeToFileTime(&localWritten, &w);
    // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, and FILE_WRITE_ATTRIBUTES is enough
    // for SetFileTime.
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    // The null creation and access times are left as they are; only the last write time changes.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &w));
    CloseHandle(h);
}

// Milliseconds and the weekday are not compared.
void ExpectStamp(const DateStamp &s, const SYSTEMTIME &t) {
    EXPECT_EQ(s.year, t.wYear);
    EXPECT_EQ(s.month, t.wMonth);
    EXPECT_EQ(s.day, t.wDay);
    EXPECT_EQ(s.hour, t.wHour);
    EXPECT_EQ(s.minute, t.wMinute);
    EXPECT_EQ(s.second, t.wSecond);
}

TEST_F(Listings, NamesKindsSizesAndLocalTimes) {
    ASSERT_TRUE(CreateDirectoryA("tree", nullptr));
    ASSERT_TRUE(CreateDirectoryA("tree\\sub one", nullptr));
    ASSERT_TRUE(CreateDirectoryA("tree\\sub2", nullptr));
    WriteFileBytes("tree\\a.txt", "hello");
    WriteFileBytes("tree\\empty.dat", "");
    WriteFileBytes("tree\\big.bin", PatternBytes(70000, 3));
    WriteFileBytes("tree\\表示.txt", "abc"); // a double-byte name
    // Fields run year, month, weekday (0 here), day, hour, minute, second, milliseconds: a.txt is
    // 23:59:58 on 31 December 2011.
    std::map<std::string, Expected> expected = {
        {"a.txt", {false, 5, {2011, 12, 0, 31, 23, 59, 58, 0}}},
        {"empty.dat", {false, 0, {2004, 2, 0, 29, 0, 0, 0, 0}}},
        {"big.bin", {false, 70000, {2020, 7, 0, 4, 12, 30, 2, 0}}},
        {"表示.txt", {false, 3, {2015, 1, 0, 1, 1, 2, 4, 0}}},
        {"sub one", {true, 0, {2018, 6, 0, 15, 18, 45, 10, 0}}},
        {"sub2", {true, 0, {1999, 11, 0, 30, 9, 8, 6, 0}}},
    };
    // Times are set only after every entry is created, because adding an entry to a folder changes
    // that folder's write time.
    for (auto &e : expected) SetLocalTimes("tree\\" + e.first, e.second.written, e.second.isDirectory);

    // Archives first, then disk only; the archive setting is turned back on at the end.
    const int tables[] = {1, 0};
    for (int useArchives : tables) {
        SCOPED_TRACE(useArchives ? "archives, then disk" : "disk only");
        SetUseArchives(useArchives);
        SetFileAccessTable(nullptr);
        std::map<std::string, DirEntryInfo> seen;
        DirEntryInfo info;
        intptr_t listing = FindFirstEntry("tree\\*", &info);
        ASSERT_NE(listing, -1);
        int entries = 0;
        // A do-while because FindFirstEntry already filled info with the first entry.
        do {
            seen[info.name] = info;
            entries++;
        } while (FindNextEntry(listing, &info) == 0);
        EXPECT_EQ(FindNextEntry(listing, &info), -1) << "stays at the end";
        EXPECT_EQ(FindEnd(listing), 0);
        // If a name came twice, the map would hold fewer entries than were counted.
        EXPECT_EQ((int)seen.size(), entries) << "no entry twice";
        for (auto &e : expected) {
            SCOPED_TRACE(e.first);
            auto found = seen.find(e.first);
            ASSERT_NE(found, seen.end());
            EXPECT_EQ(found->second.isDirectory, e.second.isDirectory ? 1 : 0);
            if (!e.second.isDirectory) {
                EXPECT_EQ(found->second.size, e.second.size);
            }
            ExpectStamp(found->second.lastWriteTime, e.second.written);
            // Creation times cannot be set on this file system; they are read as they are.
            const DateStamp &c = found->second.creationTime;
            EXPECT_GE(c.year, 1990);
            EXPECT_TRUE(c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 && c.hour < 24 &&
                        c.minute < 60 && c.second < 60);
        }
        // Besides the expected entries, only "." and ".." may appear.
        for (auto &s : seen)
            EXPECT_TRUE(expected.count(s.first) || s.first == "." || s.first == "..") << s.first;

        // A pattern picks entries; the info may be left out; no match is -1.
        listing = FindFirstEntry("tree\\*.txt", nullptr);
        ASSERT_NE(listing, -1);
        int txt = 1;
        while (FindNextEntry(listing, nullptr) == 0) txt++;
        EXPECT_EQ(txt, 2);
        EXPECT_EQ(FindEnd(listing), 0);
        EXPECT_EQ(FindFirstEntry("tree\\*.none", &info), -1);
        EXPECT_EQ(FindFirstEntry("no folder\\*", &info), -1);
    }
    // Restores the archive setting for the tests that follow.
    SetUseArchives(1);
}

} // namespace

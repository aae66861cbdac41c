// A locked archive read without its key text, or with a wrong one: the log
// says that the archive could not be read with the key (not that the file is
// missing), and the file is still looked for on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/archive_format.h"
#include "quill.h"

using namespace quill;

namespace {

// A 2 x 2 24-bit BMP, bottom row first, written out byte by byte.
std::string TinyBmp() {
    std::string b;
    auto u16 = [&](unsigned v) { b += (char)(v & 0xFF), b += (char)(v >> 8 & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(70), u32(0), u32(54);
    u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16), u32(2835), u32(2835), u32(0), u32(0);
    for (int row = 0; row < 2; row++) b += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    return b;
}

std::string LinesAddedSince(const std::string &before) {
    std::string added = ReadFileBytes("Log.txt").substr(before.size());
    // Only the texts: each line's time stamp goes.
    std::string texts;
    for (const LogLine &line : ParseLog(added)) texts += line.text + "\n";
    return texts;
}

struct KeyCase {
    const char *what;
    const char *keyText;
    bool onDisk;
    bool loads;
    bool keyLine; // the log says the archive could not be read with the key, and nothing else
};

TEST(LockedArchive, WithoutItsKeyIsLoggedAsSuchAndTheDiskIsStillTried) {
    ChangeWindowMode(1);
    SetLogFileEnabled(1);
    ASSERT_EQ(LibraryStartup(), 0);
    const std::vector<unsigned char> archive =
        BuildArchive({{"a.bmp", 0, 0x20, 0, 0, 0, TinyBmp()}}, [] {
            ArchiveBuildOptions o;
            o.keyText = "secret";
            return o;
        }());
    WriteFileBytes("pics.qla", std::string(archive.begin(), archive.end()));
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    std::string archivePath = std::string(current) + "\\PICS.QLA";
    for (char &c : archivePath) c = (char)toupper((unsigned char)c);
    const std::string keyLine = "ＱＬＡファイル " + archivePath + " は今の鍵では読めませんでした\n";

    const KeyCase cases[] = {
        {"no key text, nothing on disk", nullptr, false, false, true},
        {"a wrong key text, nothing on disk", "wrong", false, false, true},
        // Found on disk; the picture's alpha companion "a_a.bmp" is looked for too, and is in neither.
        {"no key text, the file on disk", nullptr, true, true, true},
        {"a wrong key text, the file on disk", "wrong", true, true, true},
        // Last: a readable archive stays open.
        {"the right key text", "secret", false, true, false},
    };
    for (const KeyCase &c : cases) {
        SetArchiveKeyText(c.keyText);
        if (c.onDisk) {
            CreateDirectoryA("pics", nullptr);
            WriteFileBytes("pics\\a.bmp", TinyBmp());
        } else {
            DeleteFileA("pics\\a.bmp");
        }
        const std::string before = ReadFileBytes("Log.txt");
        const int graph = LoadGraphFromFile("pics/a.bmp", 0);
        EXPECT_EQ(graph != -1, c.loads) << c.what;
        const std::string added = LinesAddedSince(before);
        if (c.keyLine) {
            EXPECT_EQ(added, keyLine) << c.what;
            if (!c.loads) {
                EXPECT_EQ(std::string(GetLastErrorText()) + "\n", keyLine) << c.what;
            }
        } else {
            EXPECT_EQ(added.find(keyLine), std::string::npos) << c.what;
        }
        if (graph != -1) FreeGraph(graph);
    }
    SetArchiveKeyText(nullptr);
    LibraryShutdown();
}

} // namespace

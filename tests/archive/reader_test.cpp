// Archives read the way a program meets them: archive files built in the
// test and read back through StreamOpen and FindFirstEntry, damaged archives,
// memory-mounted images and asynchronous streams.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/entry_read.h"
#include "file/archive_format.h"
#include "file/archive_reader.h"
#include "file/file_fixture.h"

using namespace quill;

namespace {

// Fixture for the archive tests; its TearDown puts back the settings that several tests change, so
// later tests start from the defaults.
class ArchiveReadTest : public FileLayerTest {
protected:
    void TearDown() override {
        // The prefer-disk flag and the key text are reset first, because tests such as
        // MissingEntry... and EveryFileReadsBack... set them and would otherwise leak them into
        // the next test.
        SetPreferDiskFiles(0);
        SetArchiveKeyText(nullptr);
        // Archives stay open until purged; the tracked-memory check wants them gone.
        EnterArchiveLock();
        // PurgeArchives is always called between EnterArchiveLock and LeaveArchiveLock here and in
        // RelativePathsFromADriveRoot; keep that bracketing when calling it elsewhere.
        PurgeArchives();
        LeaveArchiveLock();
        FileLayerTest::TearDown();
    }
};

// Copies the byte vector into a std::string for WriteFileBytes. A failed open only ends that
// helper through its ASSERT, so the test itself goes on.
void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// The whole stream, or "<none>" when it does not open.
std::string ReadAll(const std::string &path, int async = 0) {
    StreamHandle s = StreamOpen(path.c_str(), 0, 0, async);
    if (!s) return "<none>";
    std::string out;
    // Each read asks for up to 70000 bytes, so the 3 MiB Big.dat (3145728 bytes) takes at least 45
    // reads and crosses many internal block boundaries.
    char buffer[70000];
    for (;;) {
        int got = StreamRead(buffer, 1, sizeof buffer, s);
        // In asynchronous mode the buffer is only appended after StreamIsIdle reports 1, so a read
        // still in flight is never copied half done.
        if (async)
            while (StreamIsIdle(s) != 1) Sleep(1);
        if (got <= 0) break;
        out.append(buffer, (size_t)got);
    }
    StreamClose(s);
    return out;
}

// The two names differ only in their last trail byte, and both are read and listed separately, so
// lookup must keep them as distinct entries.
const char kSjisTest[] = "\x83\x65\x83\x58\x83\x67.txt";  // テスト.txt
const char kSjisTestOther[] = "\x83\x65\x83\x58\x83\x68.txt"; // one trail byte differs

// Builds the tree most tests share: a nested folder, names that are prefixes of each other (ABC,
// ABCD), an empty file, an empty directory entry (second field 1) and a large file.
std::vector<ArchiveSourceItem> SampleTree() {
    std::string big = PatternBytes(3 * 1024 * 1024, 4);
    // Every 4096-byte step starts with a 1000-byte run of 'r', giving 768 runs across the 3 MiB.
    // This makes the data partly compressible rather than all pattern.
    for (size_t i = 0; i < big.size(); i += 4096) big.replace(i, 1000, 1000, 'r'); // partly packable
    std::string jpeg;
    // The text repeats every 101 iterations, so it is long and highly repetitive, which gives the
    // packer long matches to find.
    for (int i = 0; i < 20000; i++) jpeg += "JFIF" + std::to_string(i % 101);
    return {
        {"image/Test.jpg", 0, 0x20, 1, 2, 3, jpeg},
        {"image/sub/Deep.Bin", 0, 0x20, 1, 2, 3, PatternBytes(5000, 2)},
        {"ABCD", 0, 0x20, 1, 2, 3, "four"},
        {"ABC", 0, 0x20, 1, 2, 3, "three"},
        {"empty.txt", 0, 0x20, 1, 2, 3, ""},
        {kSjisTest, 0, 0x20, 1, 2, 3, "sjis one"},
        {kSjisTestOther, 0, 0x20, 1, 2, 3, "sjis two"},
        {"Big.dat", 0, 0x20, 1, 2, 3, big},
        {"emptydir", 1, 0x10, 1, 2, 3, ""},
    };
}

// For each build variant the archive is written next to the root, the read key is set, and every
// file is read twice: lower case with '/' under "game", then converted under "GAME".
TEST_F(ArchiveReadTest, EveryFileReadsBackThroughStreamOpen) {
    struct Variant {
        const char *what;
        int version;
        int pack;
        const char *buildKey;
        int alternative;
        const char *readKey;
    } variants[] = {
        {"version 4 packed", 4, 1, nullptr, 0, nullptr},
        {"version 4 plain", 4, 0, nullptr, 0, nullptr},
        {"version 1", 1, 1, nullptr, 0, nullptr},
        {"version 2 with a key text", 2, 1, "secret", 0, "secret"},
        {"version 3 readable only under the alternative key", 3, 1, nullptr, 1, "other"},
    };
    const std::vector<ArchiveSourceItem> items = SampleTree();
    int n = 0;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        // Each variant gets its own folder, so each GAME.QLA has a path of its own and no earlier
        // variant's archive is met again.
        std::string root = MakeFolder("roundtrip" + std::to_string(n++));
        ArchiveBuildOptions options;
        options.version = v.version;
        options.pack = v.pack;
        options.keyText = v.buildKey;
        options.alternativeKey = v.alternative;
        // GAME.QLA stands in for the folder GAME beside it. No GAME folder exists on disk, so
        // every read below must come from the archive.
        WriteBytes(root + "\\GAME.QLA", BuildArchive(items, options));
        SetArchiveKeyText(v.readKey);
        for (const ArchiveSourceItem &item : items) {
            // Directory entries have no stream to read.
            if (item.isDirectory) continue;
            std::string upper = item.path;
            for (char &c : upper) {
                if (c == '/') c = '\\';
            }
            // The upper-cased spelling with backslashes must find the same entry as the lower-case
            // one, so lookup ignores both case and separator style.
            UpperArchiveName(&upper[0], 1);
            EXPECT_EQ(ReadAll(root + "/game/" + item.path), item.data) << item.path;
            EXPECT_EQ(ReadAll(root + "\\GAME\\" + upper), item.data) << upper;
        }
        // The ".." is resolved before lookup: image/sub/../Test.jpg names image/Test.jpg, the
        // first item.
        EXPECT_EQ(ReadAll(root + "/GAME/image/sub/../Test.jpg"), items[0].data);
    }
}

TEST_F(ArchiveReadTest, MissingEntryIsLoggedAndNeverReadFromDisk) {
    std::string root = MakeFolder("missing");
    // a.txt is both in the archive and on disk, and b.txt is only on disk. By default the archive
    // hides the disk folder completely.
    WriteBytes(root + "\\GAME.QLA", BuildArchive({{"a.txt", 0, 0x20, 0, 0, 0, "in archive"}}, ArchiveBuildOptions()));
    MakeFolder(root + "\\GAME");
    WriteFileBytes(root + "\\GAME\\a.txt", "on disk");
    WriteFileBytes(root + "\\GAME\\b.txt", "on disk");
    EXPECT_EQ(ReadAll(root + "\\GAME\\a.txt"), "in archive");
    EXPECT_EQ(ReadAll(root + "\\GAME\\b.txt"), "<none>");
    EXPECT_GE(FindLogLine(ReadLog(), "ＱＬＡファイルの中に指定のファイルは見つかりませんでした"), 0);
    // A path that goes on below a file entry does not open.
    EXPECT_EQ(ReadAll(root + "\\GAME\\a.txt\\x"), "<none>") << "a file is no folder";
    // With PreferDiskFiles the disk comes first.
    SetPreferDiskFiles(1);
    // With PreferDiskFiles set, a.txt gives the disk copy even though the archive also holds it.
    EXPECT_EQ(ReadAll(root + "\\GAME\\a.txt"), "on disk");
    EXPECT_EQ(ReadAll(root + "\\GAME\\b.txt"), "on disk");
}

TEST_F(ArchiveReadTest, ShorterPrefixWins) {
    std::string root = MakeFolder("prefix");
    MakeFolder(root + "\\GAME");
    // GAME.QLA holds IMAGE/A.PNG, and GAME\IMAGE.QLA holds A.PNG under the longer prefix. The
    // reads expect the archive for the shorter prefix, GAME, to serve the file.
    WriteBytes(root + "\\GAME.QLA", BuildArchive({{"IMAGE/A.PNG", 0, 0x20, 0, 0, 0, "outer"}}, ArchiveBuildOptions()));
    WriteBytes(root + "\\GAME\\IMAGE.QLA", BuildArchive({{"A.PNG", 0, 0x20, 0, 0, 0, "inner"}}, ArchiveBuildOptions()));
    EXPECT_EQ(ReadAll(root + "\\GAME\\IMAGE\\A.PNG"), "outer");
    EXPECT_EQ(ReadAll(root + "\\game\\image\\a.png"), "outer");
}

TEST_F(ArchiveReadTest, DamagedArchivesCountAsNoArchive) {
    ArchiveBuildOptions options;
    std::string packable(20000, 'p');
    const std::vector<unsigned char> good =
        BuildArchive({{"x.txt", 0, 0x20, 0, 0, 0, packable}, {"y.txt", 0, 0x20, 0, 0, 0, "yy"}}, options);
    std::vector<std::vector<unsigned char>> bad;
    // Truncations at 0, 5, 8, 20 and 27 bytes, at half, and one byte short. Each must make the
    // reader treat the archive as absent.
    for (size_t cut : {(size_t)0, (size_t)5, (size_t)8, (size_t)20, (size_t)27, good.size() / 2, good.size() - 1})
        bad.push_back(std::vector<unsigned char>(good.begin(), good.begin() + cut));
    unsigned char key[12];
    // The key derived from a null key text is the one default-built archives are encoded with; the
    // patches below decode with it, edit, and encode again.
    DeriveArchiveKey(nullptr, key);
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<unsigned char> b = good;
        // XorWithArchiveKey is applied twice: the first pass gives the plain bytes so the field
        // can be written, and the second restores the encoding.
        XorWithArchiveKey(b.size(), b.data(), 0, key);
        // Little-endian store: 0x11223344 becomes 44 33 22 11 at `at`.
        for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)(value >> (8 * i));
        XorWithArchiveKey(b.size(), b.data(), 0, key);
        return b;
    };
    bad.push_back(patched(0, 0x00054C51)); // version 5
    bad.push_back(patched(4, 0xFFFFFF00)); // info size
    bad.push_back(patched(12, 0x7FFFFFFF)); // info offset
    int n = 0;
    for (const std::vector<unsigned char> &b : bad) {
        SCOPED_TRACE(n);
        std::string root = MakeFolder("damaged" + std::to_string(n++));
        MakeFolder(root + "\\GAME");
        WriteFileBytes(root + "\\GAME\\y.txt", "disk");
        WriteBytes(root + "\\GAME.QLA", b);
        // Every damaged image must fall back to the disk copy of y.txt. Any open or partial
        // acceptance of the archive would hide it.
        EXPECT_EQ(ReadAll(root + "\\GAME\\y.txt"), "disk");
    }
    // A packed block damaged inside an intact table: the open fails cleanly.
    std::vector<unsigned char> block = good;
    XorWithArchiveKey(block.size(), block.data(), 0, key);
    ArchiveHeader h;
    // The block offsets below depend on h, so the test stops here if the decoded header does not
    // parse (0 means success).
    ASSERT_EQ(ParseArchiveHeader(block.data(), block.size(), &h), 0);
    block[h.dataStart + 9 + 3] = block[h.dataStart + 8]; // an escape byte...
    block[h.dataStart + 9 + 4] = 0x50;                      // ...with a distance before the start
    block[h.dataStart + 9 + 5] = 0xFF;
    XorWithArchiveKey(block.size(), block.data(), 0, key);
    std::string root = MakeFolder("damagedblock");
    WriteBytes(root + "\\GAME.QLA", block);
    // Only x.txt's packed block is damaged: its open fails, while y.txt still reads from the same
    // archive, so the table stays usable.
    EXPECT_EQ(ReadAll(root + "\\GAME\\x.txt"), "<none>");
    EXPECT_EQ(ReadAll(root + "\\GAME\\y.txt"), "yy");
}

uint32_t Get32(const std::vector<unsigned char> &v, size_t at) {
    // The top byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted
    // 24 places as int would overflow.
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | ((uint32_t)v[at + 3] << 24);
}
void Set32(std::vector<unsigned char> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (unsigned char)(x >> (8 * i));
}

// An entry and its 14-byte packed block both claiming about 2 GB, far more
// than the block can unpack to: the open fails with a log line, in memory
// mode and in file mode (plain and asynchronous), before a block of that size
// is allocated (tracing that size would log it).
TEST_F(ArchiveReadTest, ClaimBeyondThePackedBlockIsRefusedBeforeAllocating) {
    // 0x7FFF0000 is 2147418112 bytes, just under 2 GiB.
    const uint32_t claim = 0x7FFF0000;
    std::vector<unsigned char> image =
        BuildArchive({{"big.bin", 0, 0x20, 0, 0, 0, std::string(64, 'A')}}, ArchiveBuildOptions());
    unsigned char key[12];
    DeriveArchiveKey(nullptr, key);
    XorWithArchiveKey(image.size(), image.data(), 0, key);
    ArchiveHeader h;
    ASSERT_EQ(ParseArchiveHeader(image.data(), image.size(), &h), 0);
    // Offset of the first file-table entry. Below, +32 gives its block's place relative to
    // dataStart, +36 receives the claimed size, and +40 holds the block length.
    const size_t entry = h.infoOffset + h.fileTableOffset;
    ASSERT_EQ(Get32(image, entry + 40), 14u) << "a literal and one match";
    Set32(image, entry + 36, claim);
    // The packed block's own first word is raised to the same claim, so the entry and its block
    // agree and only the block's real capacity can refute them.
    Set32(image, h.dataStart + Get32(image, entry + 32), claim);
    XorWithArchiveKey(image.size(), image.data(), 0, key);

    // While the tracked trace size equals the claim, an allocation of that size would write a "mem
    // alloc" line, which the check at the end looks for.
    SetTrackedTraceSize((int32_t)claim);
    std::vector<unsigned char> mounted = image;
    ArchiveReader reader = {};
    ASSERT_EQ(MountMemoryArchive(&reader, mounted.data(), (int)mounted.size(), nullptr), 0);
    EntryStream stream;
    // Memory mode: the entry stream open must fail with -1.
    EXPECT_EQ(OpenReaderEntryStream(&stream, &reader, "big.bin", 0), -1);
    CloseArchiveReader(&reader);
    std::string root = MakeFolder("claim");
    WriteBytes(root + "\\GAME.QLA", image);
    EXPECT_EQ(ReadAll(root + "\\GAME\\big.bin"), "<none>");
    // File mode, once plain and once asynchronous. Together with the memory open, that makes the
    // three refusals counted below.
    EXPECT_EQ(ReadAll(root + "\\GAME\\big.bin", 1), "<none>");
    SetTrackedTraceSize(0);

    const std::vector<LogLine> log = ReadLog();
    int refusals = 0;
    // Each match moves `at` one past it, so the search resumes after that line and counts every
    // occurrence.
    for (int at = 0; (at = FindLogLine(log, "ＱＬＡファイルの中のファイルのサイズが圧縮データから展開できる大きさを超えています", at)) >= 0; at++)
        refusals++;
    EXPECT_EQ(refusals, 3);
    // rfind with position 0 is a starts-with test: no log line may begin with "mem alloc".
    for (const LogLine &line : log) EXPECT_NE(line.text.rfind("mem alloc", 0), 0u) << line.text;
}

std::vector<std::string> List(const std::string &pattern) {
    std::vector<std::string> names;
    DirEntryInfo info;
    // -1 means nothing matched, giving an empty list. Otherwise the first entry is already in
    // info, hence the do-while. FindEnd is only called for a real listing.
    intptr_t listing = FindFirstEntry(pattern.c_str(), &info);
    if (listing == -1) return names;
    do {
        names.push_back(std::string(info.name) + (info.isDirectory ? "/" : ""));
    } while (FindNextEntry(listing, &info) == 0);
    FindEnd(listing);
    return names;
}

TEST_F(ArchiveReadTest, ListingsFollowThePatternRules) {
    std::string root = MakeFolder("listing");
    WriteBytes(root + "\\GAME.QLA", BuildArchive(SampleTree(), ArchiveBuildOptions()));
    const std::string g = root + "\\GAME\\";
    typedef std::vector<std::string> Names;
    // The archive root lists "./" but no "../", folders end in "/", and names keep their stored
    // case in archive order.
    EXPECT_EQ(List(g + "*"), (Names{"./", "image/", "ABCD", "ABC", "empty.txt", kSjisTest, kSjisTestOther, "Big.dat",
                                    "emptydir/"}));
    // "ABC*" gives ABCD but not ABC itself.
    EXPECT_EQ(List(g + "ABC*"), (Names{"ABCD"}));
    // "*.*" gives only names with a dot, so the dotless files and folders are left out.
    EXPECT_EQ(List(g + "*.*"), (Names{"empty.txt", kSjisTest, kSjisTestOther, "Big.dat"}));
    EXPECT_EQ(List(g + "IMAGE\\*"), (Names{"./", "../", "Test.jpg", "sub/"}));
    // Separators and case in the pattern may differ from the stored name, which comes back as
    // stored.
    EXPECT_EQ(List(g + "image/sub/*.BIN"), (Names{"Deep.Bin"}));
    EXPECT_EQ(List(g + "*.PNG"), (Names{}));
    EXPECT_EQ(List(g + "nowhere\\*"), (Names{}));
    DirEntryInfo info;
    intptr_t listing = FindFirstEntry((g + "Big.dat").c_str(), &info);
    ASSERT_NE(listing, -1);
    // An exact name lists the single entry, and its size is the unpacked size, 3145728 bytes.
    EXPECT_EQ(info.size, 3u * 1024 * 1024);
    FindEnd(listing);
}

// Folder names whose last character has 0x5C, the byte of "\", as its second
// byte: the archive standing in for such a folder, or for a folder inside it,
// is found from absolute and relative paths, and from inside the folder.
TEST_F(ArchiveReadTest, FolderNamesEndingInTheByteOfABackslash) {
    const struct {
        const char *what;
        const char *name;
    } names[] = {{"表", "\x95\x5c"}, {"能", "\x94\x5c"}, {"ソ", "\x83\x5c"}};
    std::string start(MAX_PATH, '\0');
    // GetCurrentDirectoryA returns the length written, so the resize trims the padding. The loop
    // restores this folder after each name.
    start.resize(GetCurrentDirectoryA(MAX_PATH, &start[0]));
    int n = 0;
    for (const auto &c : names) {
        SCOPED_TRACE(c.what);
        const std::string name = c.name;
        const std::string root = MakeFolder("trail" + std::to_string(n++));
        // NAME.QLA stands for the folder NAME, and NAME\SUB.QLA for NAME\SUB.
        MakeFolder(root + "\\" + name);
        WriteBytes(root + "\\" + name + ".QLA",
                   BuildArchive({{"A.TXT", 0, 0x20, 0, 0, 0, "in the archive of " + name}}, ArchiveBuildOptions()));
        // In the second tree NAME is a real folder with no NAME.QLA beside it, and SUB.QLA sits
        // inside it.
        const std::string two = MakeFolder(root + "\\two");
        MakeFolder(two + "\\" + name);
        WriteBytes(two + "\\" + name + "\\SUB.QLA",
                   BuildArchive({{"B.TXT", 0, 0x20, 0, 0, 0, "in SUB"}}, ArchiveBuildOptions()));
        EXPECT_EQ(ReadAll(root + "\\" + name + "\\A.TXT"), "in the archive of " + name);
        EXPECT_EQ(ReadAll(root + "/" + name + "/a.txt"), "in the archive of " + name);
        // The folder "other" does not exist, so the path must be resolved as text before lookup.
        EXPECT_EQ(ReadAll(root + "\\other\\..\\" + name + "\\A.TXT"), "in the archive of " + name);
        EXPECT_EQ(List(root + "\\" + name + "\\*.TXT"), std::vector<std::string>{"A.TXT"});
        // The folder itself holds no archive of that name: the walk goes on into it.
        EXPECT_EQ(ReadAll(two + "\\" + name + "\\SUB\\B.TXT"), "in SUB");
        // From inside the folder: the current folder's name ends in 0x5C.
        ASSERT_TRUE(SetCurrentDirectoryA((two + "\\" + name).c_str()));
        // Both relative forms are resolved against a current folder whose last byte is 0x5C.
        EXPECT_EQ(ReadAll("SUB\\B.TXT"), "in SUB");
        EXPECT_EQ(ReadAll("..\\" + name + "\\SUB\\B.TXT"), "in SUB");
        ASSERT_TRUE(SetCurrentDirectoryA(start.c_str()));
    }
}

// The one current folder that ends in a separator, a drive's root: relative
// paths from there still find their archive.
TEST_F(ArchiveReadTest, RelativePathsFromADriveRoot) {
    std::string start(MAX_PATH, '\0');
    start.resize(GetCurrentDirectoryA(MAX_PATH, &start[0]));
    // The test needs write access to the root of drive C:.
    const std::string archive = "C:\\QUILLROOTTEST.QLA";
    WriteBytes(archive, BuildArchive({{"A.TXT", 0, 0x20, 0, 0, 0, "at the root"}}, ArchiveBuildOptions()));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(ReadAll("quillroottest\\a.txt"), "at the root");
    // The leading backslash makes the path relative to the current drive's root.
    EXPECT_EQ(ReadAll("\\quillroottest\\a.txt"), "at the root");
    ASSERT_TRUE(SetCurrentDirectoryA(start.c_str()));
    EnterArchiveLock();
    // Purging first means the reader no longer holds the archive open when DeleteFileA removes it.
    PurgeArchives();
    LeaveArchiveLock();
    EXPECT_TRUE(DeleteFileA(archive.c_str()));
}

TEST_F(ArchiveReadTest, MemoryImageMountsAndIsLeftAsItWas) {
    const std::vector<ArchiveSourceItem> items = SampleTree();
    for (int alternative = 0; alternative < 2; alternative++) {
        ArchiveBuildOptions options;
        // The same key text is built in and given to the mount, once for each value of
        // alternativeKey.
        options.keyText = "shader";
        options.alternativeKey = alternative;
        std::vector<unsigned char> image = BuildArchive(items, options);
        const std::vector<unsigned char> before = image;
        ArchiveReader reader = {};
        ASSERT_EQ(MountMemoryArchive(&reader, image.data(), (int)image.size(), "shader"), 0);
        // The reader works on the caller's buffer itself; the pointer returned is image.data().
        EXPECT_EQ(GetArchiveImage(&reader), image.data());
        uint32_t offset = 0, size = 0;
        ASSERT_EQ(GetArchiveEntryPlace(&reader, "ABCD", &offset, &size), 0);
        EXPECT_EQ(size, 4u);
        // The entry's offset and size point at its four bytes exactly as they stand in the image.
        EXPECT_EQ(0, memcmp(image.data() + offset, "four", 4));
        EXPECT_EQ(GetArchiveEntryPlace(&reader, "nothing", &offset, &size), -1);
        for (const ArchiveSourceItem &item : items) {
            if (item.isDirectory) continue;
            EXPECT_EQ(ReadReaderEntry(&reader, item.path, item.data.size() + 1), item.data) << item.path;
        }
        // A second mount on a reader that is already mounted is refused.
        EXPECT_EQ(MountMemoryArchive(&reader, image.data(), (int)image.size(), nullptr), -1) << "reader in use";
        CloseArchiveReader(&reader);
        // After close the image is byte for byte as built, even though it was read under a key.
        EXPECT_TRUE(image == before);
    }
    // A damaged image is refused and left untouched.
    std::vector<unsigned char> image = BuildArchive(items, ArchiveBuildOptions());
    // Cutting 3 bytes off the end damages the image, so the mount must refuse it.
    image.resize(image.size() - 3);
    const std::vector<unsigned char> before = image;
    ArchiveReader reader = {};
    EXPECT_EQ(MountMemoryArchive(&reader, image.data(), (int)image.size(), nullptr), -1);
    EXPECT_TRUE(image == before);
}

TEST_F(ArchiveReadTest, AsynchronousStreamsGiveTheSameBytes) {
    std::string root = MakeFolder("async");
    const std::vector<ArchiveSourceItem> items = SampleTree();
    WriteBytes(root + "\\GAME.QLA", BuildArchive(items, ArchiveBuildOptions()));
    for (const ArchiveSourceItem &item : items) {
        if (item.isDirectory) continue;
        // Every file of the shared tree, the 3 MiB one included, must read back the same through
        // an asynchronous stream.
        EXPECT_EQ(ReadAll(root + "\\GAME\\" + item.path, 1), item.data) << item.path;
    }
}

} // namespace

// Archives written by an earlier build: files made once and committed, which
// every later build must still open and read byte for byte. A change to the
// key, the scrambling, the packing or the tables shows here even when packing
// and reading still agree with each other.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_read.h"
#include "common/test_util.h"
#include "file/archive_format.h"
#include "file/archive_reader.h"

using namespace quill;

namespace {

// The fixture's files, written out here independently of the packer.
std::vector<ArchiveSourceItem> PinnedTree() {
    std::string dots;
    for (int round = 0; round < 4; round++)
        for (int i = 0; i < 256; i++) dots += (char)i;
    return {
        {"readme.txt", 0, 0x20, 1, 2, 3, "Quill archives keep their bytes.\r\n"},
        {"music/loop.raw", 0, 0x20, 1, 2, 3, std::string(4000, 'q') + "end"},
        {"image/dots.bin", 0, 0x20, 1, 2, 3, dots},
        {"\x83\x65\x83\x58\x83\x67.txt", 0, 0x20, 1, 2, 3, "sjis"}, // テスト.txt
        {"empty", 1, 0x10, 1, 2, 3, ""},
    };
}

} // namespace

TEST(PinnedArchive, OldArchivesStillReadByteForByte) {
    const struct {
        const char *file;
        const char *keyText;
    } fixtures[] = {{"pinned.qla", nullptr}, {"pinned-key.qla", "pinned"}};
    for (const auto &fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        std::string bytes = ReadFileBytes(std::string(QUILL_ARCHIVE_DATA) + "/" + fixture.file);
        ASSERT_FALSE(bytes.empty());
        std::vector<unsigned char> image(bytes.begin(), bytes.end());
        ArchiveReader reader = {};
        ASSERT_EQ(MountMemoryArchive(&reader, image.data(), (int)image.size(), fixture.keyText), 0);
        for (const ArchiveSourceItem &item : PinnedTree()) {
            if (item.isDirectory) continue;
            EXPECT_EQ(ReadReaderEntry(&reader, item.path, item.data.size() + 1), item.data) << item.path;
        }
        CloseArchiveReader(&reader);
    }
}

namespace {

void Put(std::vector<unsigned char> &v, size_t at, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v[at + i] = (unsigned char)(x >> (8 * i));
}

// A name record: units, checksum, the upper-case copy and the written copy,
// each zero-filled to whole 4-byte units.
void AddName(std::vector<unsigned char> &names, const std::string &name) {
    const uint32_t units = (uint32_t)(name.size() + 4) / 4;
    uint32_t checksum = 0;
    std::string upper = name;
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        checksum += (unsigned char)c;
    }
    const size_t at = names.size();
    names.resize(at + 4 + units * 8, 0);
    Put(names, at, units, 2);
    Put(names, at + 2, checksum & 0xFFFF, 2);
    std::copy(upper.begin(), upper.end(), names.begin() + at + 4);
    std::copy(name.begin(), name.end(), names.begin() + at + 4 + units * 4);
}

// An archive laid out byte by byte, without the packer: the root holds the
// folder "sub" and the file "a.txt"; "sub" holds "b.bin", stored as the given
// packed block (versions 2 to 4) or plain. The whole image is then scrambled
// with `key`.
std::vector<unsigned char> HandBuiltArchive(int version, const unsigned char key[12], const std::string &a,
                                            const std::string &b, const std::vector<unsigned char> &bPacked) {
    const uint32_t headerSize = version == 4 ? 28 : 24, entryBytes = version == 1 ? 40 : 44;
    const bool packed = version >= 2 && !bPacked.empty();
    std::vector<unsigned char> names;
    AddName(names, "sub");   // at 0, 12 bytes
    AddName(names, "a.txt"); // at 12, 20 bytes
    AddName(names, "b.bin"); // at 32, 20 bytes
    std::vector<unsigned char> entries(3 * entryBytes, 0), dirs(32, 0);
    const uint32_t none = 0xFFFFFFFF;
    // The folder's entry points at its directory record (the second, at 16).
    Put(entries, 0, 0, 4);
    Put(entries, 4, 0x10, 4);
    Put(entries, 32, 16, 4);
    Put(entries, entryBytes, 12, 4);
    Put(entries, entryBytes + 4, 0x20, 4);
    Put(entries, entryBytes + 32, 0, 4);
    Put(entries, entryBytes + 36, (uint32_t)a.size(), 4);
    Put(entries, 2 * entryBytes, 32, 4);
    Put(entries, 2 * entryBytes + 4, 0x20, 4);
    Put(entries, 2 * entryBytes + 32, (uint32_t)a.size(), 4);
    Put(entries, 2 * entryBytes + 36, (uint32_t)b.size(), 4);
    if (version >= 2) {
        Put(entries, 40, none, 4);
        Put(entries, entryBytes + 40, none, 4);
        Put(entries, 2 * entryBytes + 40, packed ? (uint32_t)bPacked.size() : none, 4);
    }
    // Root: no entry of its own, no parent, two entries from offset 0.
    Put(dirs, 0, none, 4);
    Put(dirs, 4, none, 4);
    Put(dirs, 8, 2, 4);
    Put(dirs, 12, 0, 4);
    // "sub": its entry at 0, its parent the root, one entry after the root's two.
    Put(dirs, 16, 0, 4);
    Put(dirs, 20, 0, 4);
    Put(dirs, 24, 1, 4);
    Put(dirs, 28, 2 * entryBytes, 4);

    std::vector<unsigned char> data(a.begin(), a.end());
    if (packed) data.insert(data.end(), bPacked.begin(), bPacked.end());
    else data.insert(data.end(), b.begin(), b.end());
    std::vector<unsigned char> image(headerSize, 0);
    image[0] = 'Q';
    image[1] = 'L';
    Put(image, 2, (uint32_t)version, 2);
    Put(image, 4, (uint32_t)(names.size() + entries.size() + dirs.size()), 4);
    Put(image, 8, headerSize, 4);
    Put(image, 12, headerSize + (uint32_t)data.size(), 4);
    Put(image, 16, (uint32_t)names.size(), 4);
    Put(image, 20, (uint32_t)(names.size() + entries.size()), 4);
    if (version == 4) Put(image, 24, 932, 4);
    for (const auto *part : {&data, &names, &entries, &dirs}) image.insert(image.end(), part->begin(), part->end());
    for (size_t i = 0; i < image.size(); i++) image[i] ^= key[i % 12];
    return image;
}

} // namespace

// Archives of every version laid out by hand from the format, scrambled with
// keys written out here: the default key (no key text), the key of "abc", and
// the alternative key of twelve 0x3C bytes that the reader falls back on.
TEST(PinnedArchive, HandBuiltArchivesOfEveryVersionAreRead) {
    const unsigned char noText[12] = {0x5A, 0x4B, 0xF9, 0x32, 0x69, 0xD2, 0x02, 0x69, 0x5A, 0xDA, 0x4B, 0x6C};
    const unsigned char abc[12] = {0x9E, 0xC4, 0x3F, 0x14, 0x76, 0xB1, 0xC6, 0xAE, 0x36, 0x42, 0xB3, 0xAA};
    unsigned char alternative[12];
    memset(alternative, 0x3C, sizeof alternative);
    // A literal 'A', then a match at distance 1 of length 10: eleven 'A's.
    const std::vector<unsigned char> packed = {11, 0, 0, 0, 13, 0, 0, 0, 0xEE, 'A', 0xEE, 6 << 3, 0};
    const struct {
        const char *what;
        int version;
        const unsigned char *key;
        const char *keyText;
    } cases[] = {
        {"version 1, plain only", 1, noText, nullptr},
        {"version 2 under a key text", 2, abc, "abc"},
        {"version 3 under the alternative key", 3, alternative, nullptr},
        {"version 3 under the alternative key, another text given", 3, alternative, "other"},
        {"version 4", 4, noText, nullptr},
    };
    const std::string a = "plain file\r\n", b(11, 'A');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> image = HandBuiltArchive(c.version, c.key, a, b, packed);
        ArchiveReader reader = {};
        ASSERT_EQ(MountMemoryArchive(&reader, image.data(), (int)image.size(), c.keyText), 0);
        for (const auto &file : {std::make_pair("a.txt", a), std::make_pair("SUB/B.BIN", b)}) {
            EXPECT_EQ(ReadReaderEntry(&reader, file.first, file.second.size() + 1), file.second) << file.first;
        }
        EntryStream missing;
        EXPECT_EQ(OpenReaderEntryStream(&missing, &reader, "sub/a.txt", 0), -1);
        CloseArchiveReader(&reader);
    }
}

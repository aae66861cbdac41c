// Archives written by an earlier build: files made once and committed, which
// every later build must still open and read byte for byte. A change to the
// key, the scrambling, the packing or the tables shows here even when packing
// and reading still agree with each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/archive_format.h"
#include "file/archive_reader.h"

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
            EntryStream stream;
            ASSERT_EQ(OpenReaderEntryStream(&stream, &reader, item.path.c_str(), 0), 0) << item.path;
            std::string back(item.data.size() + 1, '\0');
            int got = EntryStreamRead(&stream, &back[0], (int)back.size());
            EXPECT_EQ(back.substr(0, got < 0 ? 0 : got), item.data) << item.path;
            EntryStreamClose(&stream);
        }
        CloseArchiveReader(&reader);
    }
}

// An archive made by the host tool `qla` read back by the library: driven by
// tests/tools/qla_test.sh, which packs ROOT\tree into ROOT\GAME.QLA and names
// ROOT in QLA_TREE_ROOT. Every file on disk under ROOT\tree must read back
// byte for byte from ROOT\GAME with the path as written and in upper case with
// backslashes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "file/archive_format.h"
#include "file/archive_reader.h"
#include "file/file_fixture.h"

using namespace quill;

namespace {

std::string ReadStream(const std::string &path) {
    StreamHandle s = StreamOpen(path.c_str(), 0, 0, 0);
    if (!s) return "<none>";
    std::string out;
    char buffer[65536];
    int got;
    while ((got = StreamRead(buffer, 1, sizeof buffer, s)) > 0) out.append(buffer, (size_t)got);
    StreamClose(s);
    return out;
}

int CompareTree(const std::string &root, const std::string &relative) {
    int files = 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((root + "\\tree\\" + relative + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = relative + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files += CompareTree(root, path + "\\");
            continue;
        }
        std::string expected = ReadFileBytes(root + "\\tree\\" + path);
        std::string slashed = path, upper = path;
        // Double-byte characters stay whole: a trail byte may be a backslash.
        for (size_t i = 0; i < slashed.size(); i++) {
            if (IsLeadByte(1, (unsigned char)slashed[i])) i++;
            else if (slashed[i] == '\\') slashed[i] = '/';
        }
        UpperArchiveName(&upper[0], 1);
        EXPECT_EQ(ReadStream(root + "/GAME/" + slashed), expected) << slashed;
        EXPECT_EQ(ReadStream(root + "\\GAME\\" + upper), expected) << upper;
        files++;
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return files;
}

class QlaPackedTree : public FileLayerTest {
protected:
    void TearDown() override {
        EnterArchiveLock();
        PurgeArchives();
        LeaveArchiveLock();
        FileLayerTest::TearDown();
    }
};

TEST_F(QlaPackedTree, EveryFileReadsBack) {
    const char *root = getenv("QLA_TREE_ROOT");
    if (!root) GTEST_SKIP() << "run by tests/tools/qla_test.sh";
    EXPECT_GE(CompareTree(root, ""), 9);
}

} // namespace

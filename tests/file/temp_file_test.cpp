// Temporary files: a full path with exactly one separator before the name,
// an empty file that exists and can be written.
#include "file_fixture.h"

#include <string.h>

#include "frame/text_util.h"

using namespace quill;

namespace {

class TempFiles : public FileLayerTest {};

std::string FullPath(const std::string &path) {
    char full[MAX_PATH];
    GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return full;
}

// Checks the file made in `folder` and removes it.
void CheckTempFile(HANDLE h, const char *name, const std::string &folder) {
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string path = name;
    std::string expectedFolder = FullPath(folder);
    if (!TextEndsWithChar(expectedFolder.c_str(), '\\', CHARSET_SHIFTJIS)) expectedFolder += '\\';
    ASSERT_GT(path.size(), expectedFolder.size());
    EXPECT_EQ(path.substr(0, expectedFolder.size()), expectedFolder);
    std::string file = path.substr(expectedFolder.size());
    EXPECT_EQ(file.find('\\'), std::string::npos) << "exactly one separator before the name: " << path;
    EXPECT_EQ(file.substr(0, 3), "tmp");
    EXPECT_TRUE(path.size() > 2 && path[1] == ':' && path[2] == '\\') << "a full path: " << path;
    // It exists, is empty, and the handle writes to it.
    DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "data", 4, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(ReadFileBytes(path), "data");
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(TempFiles, InFoldersWithAndWithoutTrailingSeparator) {
    ASSERT_TRUE(CreateDirectoryA("temp", nullptr));
    ASSERT_TRUE(CreateDirectoryA("temp\\表", nullptr)); // second byte of 表 is 0x5C, like a backslash
    const std::string cwd = FullPath(".");
    const std::string folders[] = {cwd + "\\temp", cwd + "\\temp\\", "temp", "temp\\", ".\\temp\\..\\temp",
                                   cwd + "\\temp\\表", "temp\\表"};
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        char name[MAX_PATH] = "";
        HANDLE h = MakeTempFileIn(folder.c_str(), name);
        CheckTempFile(h, name, folder);
    }
    EXPECT_EQ(MakeTempFileIn("no such folder", nullptr), nullptr);
}

TEST_F(TempFiles, InTheSystemTemporaryFolder) {
    ASSERT_TRUE(CreateDirectoryA("systemp", nullptr));
    char savedTmp[MAX_PATH] = "", savedTemp[MAX_PATH] = "";
    DWORD hadTmp = GetEnvironmentVariableA("TMP", savedTmp, sizeof savedTmp);
    DWORD hadTemp = GetEnvironmentVariableA("TEMP", savedTemp, sizeof savedTemp);
    std::string folder = FullPath("systemp");
    SetEnvironmentVariableA("TMP", folder.c_str()); // no trailing separator
    SetEnvironmentVariableA("TEMP", folder.c_str());
    char name[MAX_PATH] = "";
    HANDLE h = MakeTempFile(name);
    CheckTempFile(h, name, folder);
    // Two in a row are two different files.
    char first[MAX_PATH] = "", second[MAX_PATH] = "";
    HANDLE a = MakeTempFile(first), b = MakeTempFile(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(first, second);
    CloseHandle(a);
    CloseHandle(b);
    DeleteFileA(first);
    DeleteFileA(second);
    SetEnvironmentVariableA("TMP", hadTmp ? savedTmp : nullptr);
    SetEnvironmentVariableA("TEMP", hadTemp ? savedTemp : nullptr);
}

} // namespace

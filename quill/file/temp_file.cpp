// Temporary files: a new, empty, uniquely named file for writing.
#include <string.h>

#include "file/file_layer.h"
#include "frame/text_util.h"

namespace quill {

namespace {

bool IsAbsolute(const char *path) {
    return path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
}

} // namespace

HANDLE MakeTempFileIn(const char *folder, char *name) {
    char directory[MAX_PATH + 2];
    size_t length = strnlen(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    memcpy(directory, folder, length + 1);
    // The last character may be a double-byte one whose second byte looks like a backslash.
    if (!TextEndsWithChar(directory, '\\', LibraryCharSet())) strcat(directory, "\\");

    char unique[MAX_PATH];
    if (!GetTempFileNameA(directory, "tmp", 0, unique)) return nullptr;

    // Relative names are taken from the current folder, as the file layer reports it.
    char joined[MAX_PATH * 2 + 2];
    if (IsAbsolute(unique)) {
        strcpy(joined, unique);
    } else {
        char work[MAX_PATH + 1] = "";
        GetWorkDir(work);
        strcpy(joined, work);
        if (!TextEndsWithChar(joined, '\\', LibraryCharSet())) strcat(joined, "\\");
        strcat(joined, unique);
    }
    char full[MAX_PATH];
    DWORD fullLength = GetFullPathNameA(joined, sizeof full, full, nullptr);
    if (fullLength == 0 || fullLength >= sizeof full) {
        DeleteFileA(unique);
        return nullptr;
    }

    DeleteFileA(full);
    HANDLE file = CreateFileA(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (name) strcpy(name, full);
    return file;
}

HANDLE MakeTempFile(char *name) {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(256, folder);
    if (length == 0 || length >= 256) return nullptr;
    return MakeTempFileIn(folder, name);
}

} // namespace quill

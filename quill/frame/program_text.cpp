// The program's strings at the system's edge: plain calls in the system's
// multibyte set, wide ones (through UTF-16) in UTF-8 mode.
#include "frame/program_text.h"

#include <string.h>

#include "frame/text_util.h"

namespace quill {

namespace {

// Only reached on the UTF-8 branches below, so it decodes UTF-8 and fails on invalid sequences.
bool Wide(const char *text, std::wstring *wide) { return ProgramTextToWide(text, wide); }

// A found entry with its names turned into the program's text; a name that
// does not fit is cut to nothing rather than to half a character.
void CopyFound(const WIN32_FIND_DATAW &from, WIN32_FIND_DATAA *to) {
    to->dwFileAttributes = from.dwFileAttributes;
    to->ftCreationTime = from.ftCreationTime;
    to->ftLastAccessTime = from.ftLastAccessTime;
    to->ftLastWriteTime = from.ftLastWriteTime;
    to->nFileSizeHigh = from.nFileSizeHigh;
    to->nFileSizeLow = from.nFileSizeLow;
    to->dwReserved0 = from.dwReserved0;
    to->dwReserved1 = from.dwReserved1;
    // The sizes passed are in bytes, which for these char arrays is also their length with the
    // terminator.
    WideToProgramText(from.cFileName, to->cFileName, sizeof to->cFileName);
    WideToProgramText(from.cAlternateFileName, to->cAlternateFileName, sizeof to->cAlternateFileName);
}

} // namespace

bool ProgramTextToWide(const char *text, std::wstring *wide) {
    const UINT codePage = ProgramTextIsUtf8() ? CP_UTF8 : CP_ACP;
    // Invalid-character checking is asked for only in UTF-8 mode, so only there can bad input make
    // the conversion fail.
    const DWORD flags = ProgramTextIsUtf8() ? MB_ERR_INVALID_CHARS : 0;
    wide->clear();
    // An empty string gives an empty result without calling the system.
    if (!text[0]) return true;
    // With a length of -1 the count includes the terminator: "ab" gives n = 3.
    int n = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    if (n <= 0) return false;
    wide->resize((size_t)n);
    if (MultiByteToWideChar(codePage, flags, text, -1, &(*wide)[0], n) != n) return false;
    // Drops the terminator the second call wrote, leaving a size of 2 for "ab".
    wide->resize((size_t)n - 1);
    return true;
}

int WideToProgramText(const wchar_t *wide, char *out, size_t outBytes) {
    const UINT codePage = ProgramTextIsUtf8() ? CP_UTF8 : CP_ACP;
    // With a length of -1 the result includes the terminator, and the call fails rather than
    // truncating when out is too small; "ab" into 8 bytes gives n = 3 and a return of 2.
    int n = WideCharToMultiByte(codePage, 0, wide, -1, out, (int)outBytes, nullptr, nullptr);
    if (n <= 0) {
        // Only written when the buffer has room for the terminator.
        if (outBytes) out[0] = 0;
        return -1;
    }
    return n - 1;
}

HANDLE ProgramCreateFile(const char *path, DWORD access, DWORD share, DWORD disposition) {
    if (!ProgramTextIsUtf8())
        return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring wide;
    if (!Wide(path, &wide)) {
        // A path that cannot be converted is reported as a bad name, so callers reading
        // GetLastError see a name error.
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD ProgramFileAttributes(const char *path) {
    if (!ProgramTextIsUtf8()) return GetFileAttributesA(path);
    std::wstring wide;
    return Wide(path, &wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

HANDLE ProgramFindFirstFile(const char *pattern, WIN32_FIND_DATAA *found) {
    if (!ProgramTextIsUtf8()) return FindFirstFileA(pattern, found);
    std::wstring wide;
    if (!Wide(pattern, &wide)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
    HANDLE listing = FindFirstFileW(wide.c_str(), &data);
    // found is filled only when the listing opened.
    if (listing != INVALID_HANDLE_VALUE) CopyFound(data, found);
    return listing;
}

BOOL ProgramFindNextFile(HANDLE listing, WIN32_FIND_DATAA *found) {
    if (!ProgramTextIsUtf8()) return FindNextFileA(listing, found);
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(listing, &data)) return FALSE;
    CopyFound(data, found);
    return TRUE;
}

BOOL ProgramSetCurrentDirectory(const char *path) {
    if (!ProgramTextIsUtf8()) return SetCurrentDirectoryA(path);
    std::wstring wide;
    return Wide(path, &wide) && SetCurrentDirectoryW(wide.c_str());
}

DWORD ProgramGetCurrentDirectory(DWORD size, char *buffer) {
    if (!ProgramTextIsUtf8()) return GetCurrentDirectoryA(size, buffer);
    wchar_t wide[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, wide);
    // A count at or above the buffer size is the size the system needed, and it is treated here as
    // failure.
    if (n == 0 || n >= MAX_PATH * 4) return 0;
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return 0;
    // Too small a buffer gets the byte count with the terminator, as GetCurrentDirectoryA does:
    // for C:\x, size 4 returns 5, and size 5 writes it and returns 4.
    if ((DWORD)needed > size) return (DWORD)needed;
    return (DWORD)WideToProgramText(wide, buffer, size);
}

DWORD ProgramGetFullPathName(const char *path, DWORD size, char *buffer) {
    if (!ProgramTextIsUtf8()) return GetFullPathNameA(path, size, buffer, nullptr);
    std::wstring wide;
    if (!Wide(path, &wide)) return 0;
    wchar_t full[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return 0;
    int needed = WideCharToMultiByte(CP_UTF8, 0, full, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return 0;
    // As in ProgramGetCurrentDirectory, too small a buffer gets the needed count including the
    // terminator, and success gets the length without it.
    if ((DWORD)needed > size) return (DWORD)needed;
    return (DWORD)WideToProgramText(full, buffer, size);
}

} // namespace quill

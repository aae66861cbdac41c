// The program's strings where they meet Windows. A program's text is either
// the system's multibyte set (the default) or UTF-8 (SetUtf8Strings); file
// names, folders and captions go to the system through these calls, which
// use the wide-character functions in UTF-8 mode so that every character
// survives, and the plain ones otherwise, exactly as before.
#ifndef QUILL_FRAME_PROGRAM_TEXT_H
#define QUILL_FRAME_PROGRAM_TEXT_H

#include <windows.h>

#include <string>

namespace quill {

// The program's text as UTF-16; false when it is not valid in its encoding.
bool ProgramTextToWide(const char *text, std::wstring *wide);
// UTF-16 as the program's text into out (outBytes with the terminator);
// the length, or -1 when it does not fit (out is then "").
int WideToProgramText(const wchar_t *wide, char *out, size_t outBytes);

HANDLE ProgramCreateFile(const char *path, DWORD access, DWORD share, DWORD disposition);
DWORD ProgramFileAttributes(const char *path);
// File listings; the names in `found` are the program's text.
HANDLE ProgramFindFirstFile(const char *pattern, WIN32_FIND_DATAA *found);
BOOL ProgramFindNextFile(HANDLE listing, WIN32_FIND_DATAA *found);
BOOL ProgramSetCurrentDirectory(const char *path);
// As GetCurrentDirectoryA: the length written, or the size needed when it does not fit, or 0.
DWORD ProgramGetCurrentDirectory(DWORD size, char *buffer);
// As GetFullPathNameA, without the file-part pointer.
DWORD ProgramGetFullPathName(const char *path, DWORD size, char *buffer);

} // namespace quill

#endif

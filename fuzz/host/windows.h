// A stand-in for <windows.h> in host builds of the file layer's archive code
// (the archive-link fuzzer): the types its headers name and the few calls it
// makes. The lock does nothing (the fuzzer has one thread); the current folder
// and the code page are the fuzzer's (fuzz_archive_link.cpp).
#ifndef QUILL_FUZZ_HOST_WINDOWS_H
#define QUILL_FUZZ_HOST_WINDOWS_H

#include <stdint.h>

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef int BOOL;
typedef void *HANDLE;

#define MAX_PATH 260
#define FALSE 0
#define WINAPI

struct RECT {
    LONG left, top, right, bottom;
};

struct FILETIME {
    DWORD dwLowDateTime, dwHighDateTime;
};

struct CRITICAL_SECTION {
    int depth;
};

inline void InitializeCriticalSection(CRITICAL_SECTION *section) { section->depth = 0; }
inline void EnterCriticalSection(CRITICAL_SECTION *section) { section->depth++; }
inline void LeaveCriticalSection(CRITICAL_SECTION *section) { section->depth--; }
inline void DeleteCriticalSection(CRITICAL_SECTION *) {}
inline void Sleep(DWORD) {}

// Named by the file layer's headers only; the fuzzer lists no folders.
struct WIN32_FIND_DATAA;

DWORD GetCurrentDirectoryA(DWORD bufferBytes, char *buffer);
// Strings are never UTF-8 in the fuzzer, so nothing is converted.
inline int WideCharToMultiByte(UINT, DWORD, const wchar_t *, int, char *, int, const char *, BOOL *) { return 0; }
UINT GetOEMCP();

#endif

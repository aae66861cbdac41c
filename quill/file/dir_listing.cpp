// Directory listings on disk.
#include "frame/program_text.h"
#include "file/dir_listing.h"

#include <string.h>

namespace quill {

namespace {

// A null info skips the copy, so the listing still advances without collecting the entry.
void FillEntryInfo(const WIN32_FIND_DATAA &found, DirEntryInfo *info) {
    if (!info) return;
    memset(info, 0, sizeof *info);
    // The copy spans the whole name field, and the next line forces its last byte to 0, so an
    // overlong name is cut short but still terminated.
    memcpy(info->name, found.cFileName, sizeof info->name);
    info->name[sizeof info->name - 1] = 0;
    info->isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    // The size joins the two 32-bit halves; for example, high 1 and low 16 give 4294967312.
    info->size = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    FileTimeToDateStamp(found.ftCreationTime, &info->creationTime);
    FileTimeToDateStamp(found.ftLastWriteTime, &info->lastWriteTime);
}

} // namespace

// The UTC time is first moved to local time, and only then split into calendar fields.
void FileTimeToDateStamp(const FILETIME &time, DateStamp *stamp) {
    FILETIME local;
    SYSTEMTIME fields = {};
    FileTimeToLocalFileTime(&time, &local);
    FileTimeToSystemTime(&local, &fields);
    stamp->year = fields.wYear;
    stamp->month = fields.wMonth;
    stamp->day = fields.wDay;
    stamp->hour = fields.wHour;
    stamp->minute = fields.wMinute;
    stamp->second = fields.wSecond;
}

intptr_t DiskFindFirst(const char *pattern, DirEntryInfo *info) {
    WIN32_FIND_DATAA found;
    HANDLE listing = ProgramFindFirstFile(pattern, &found);
    // INVALID_HANDLE_VALUE has the value -1 once cast, so -1 serves as "nothing matches" for
    // callers and for DiskFindNext and DiskFindEnd.
    if (listing == INVALID_HANDLE_VALUE) return -1;
    FillEntryInfo(found, info);
    return (intptr_t)listing;
}

int DiskFindNext(intptr_t listing, DirEntryInfo *info) {
    WIN32_FIND_DATAA found;
    // The handles -1 and 0 never reach the system. The end of a listing and a failure both give
    // -1.
    if (listing == -1 || listing == 0 || !ProgramFindNextFile((HANDLE)listing, &found)) return -1;
    FillEntryInfo(found, info);
    return 0;
}

int DiskFindEnd(intptr_t listing) {
    if (listing == -1 || listing == 0) return -1;
    return FindClose((HANDLE)listing) ? 0 : -1;
}

} // namespace quill

// Directory listings on disk and the conversion of system times and find
// results into DirEntryInfo.
#ifndef QUILL_FILE_DIR_LISTING_H
#define QUILL_FILE_DIR_LISTING_H

#include <windows.h>

#include "quill.h"

namespace quill {

// A system file time (UTC) as local calendar fields.
void FileTimeToDateStamp(const FILETIME &time, DateStamp *stamp);

// The system listing: the handle is the system's; -1 when nothing matches.
intptr_t DiskFindFirst(const char *pattern, DirEntryInfo *info);
int DiskFindNext(intptr_t listing, DirEntryInfo *info);
int DiskFindEnd(intptr_t listing);

} // namespace quill

#endif

// The file layer as the rest of the library sees it: the current file-access
// table, streams that decoders read through, the settings, temporary files and
// the start-up and shut-down steps.
#ifndef QUILL_FILE_FILE_LAYER_H
#define QUILL_FILE_FILE_LAYER_H

#include "file/stream.h"
#include "quill.h"

namespace quill {

// ---- The file-access table ----

// The table every file operation of the library goes through.
extern FileAccessTable gFileAccess;
// A copy of it, to be put back later with SetFileAccessTable.
FileAccessTable CurrentFileAccessTable();
// The two built-in fillings: archives then disk, and disk only.
extern const FileAccessTable kArchiveFileAccess;
extern const FileAccessTable kDiskFileAccess;

// Start-up: archive manager, built-in table, the start-up folder remembered.
int StartFileLayer();
// Shut-down: the start-up folder restored, archive manager ended.
int EndFileLayer();

// ---- Streams a decoder reads (file/stream.h) ----

// Forwards to the current file-access table (so decoders read inside archives too).
extern const StreamOps FileStreamOps;

// ---- Settings ----

struct FileSettings {
    int useArchives;         // 1: the archive-aware table is the built-in one
    int preferDiskFiles;     // 1: StreamOpen tries the disk before archives
    int hasKeyText;
    char archiveKeyText[256];
    char archiveExtension[64];
};
extern FileSettings gFileSettings;

// ---- Temporary files ----

// Creates a new empty file for writing in the system's temporary folder and
// writes its full path to `name` (at least 260 bytes) when given. The file's
// system handle, or null.
HANDLE MakeTempFile(char *name);
// The same in a given folder (with or without a trailing separator).
HANDLE MakeTempFileIn(const char *folder, char *name);

// ---- The file handle type "ファイル" ----

// Registered when the main window is set up, ended when it goes.
int StartFileReadCache();
int EndFileReadCache();
// A file handle that owns an open stream (closed with the handle), or -1.
int MakeFileHandle(StreamHandle stream);
// The stream of a file handle, or 0.
StreamHandle FileHandleStream(int handle);
int DeleteFileHandle(int handle);

} // namespace quill

#endif

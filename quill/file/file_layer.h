// The file layer as the rest of the library sees it: the current file-access
// table, streams that decoders read through, the settings, temporary files and
// the start-up and shut-down steps.
#ifndef QUILL_FILE_FILE_LAYER_H
#define QUILL_FILE_FILE_LAYER_H

#include "quill.h"

// ---- The file-access table ----

// The table every file operation of the library goes through.
extern FileAccessTable gFileAccess;
// The two built-in fillings: archives then disk, and disk only.
extern const FileAccessTable kArchiveFileAccess;
extern const FileAccessTable kDiskFileAccess;

// Start-up: archive manager, built-in table, the start-up folder remembered.
int StartFileLayer();
// Shut-down: the start-up folder restored, archive manager ended.
int EndFileLayer();

// ---- Streams a decoder reads ----

// Six operations on one kind of stream, with the contracts of the table slots
// of the same role.
struct StreamOps {
    int (*tell)(StreamHandle stream);
    int (*seek)(StreamHandle stream, int offset, int origin);
    int (*read)(void *buffer, size_t elementSize, size_t count, StreamHandle stream);
    int (*atEnd)(StreamHandle stream);
    int (*isIdle)(StreamHandle stream);
    int (*close)(StreamHandle stream);
};

// What a loader hands to a decoder: the operations and the stream they act on.
struct StreamRef {
    StreamOps ops;
    StreamHandle handle;
};

// Forwards to the current file-access table (so decoders read inside archives too).
extern const StreamOps FileStreamOps;
// Works on a MemoryStream.
extern const StreamOps MemoryStreamOps;

// A block of the caller's memory read as a stream (the bytes are not copied).
struct MemoryStream {
    const unsigned char *data;
    int size;
    int position;
    int atEnd;
};

// A new stream over `size` bytes at `data`, closed with MemoryStreamOps.close;
// 0 when memory runs out or the size is negative.
StreamHandle OpenMemoryStream(const void *data, int size);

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

#endif

// Streams as decoders see them: six operations on a handle, and blocks of
// memory read as streams. Nothing here needs the operating system, so the
// decoders built on it can also be built for the host.
#ifndef QUILL_FILE_STREAM_H
#define QUILL_FILE_STREAM_H

#include <stddef.h>
#include <stdint.h>

namespace quill {

// An open stream; 0 means failure (the same type as in quill.h).
typedef uintptr_t StreamHandle;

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

} // namespace quill

#endif

// Reading one entry of a mounted archive whole, as the archive tests compare it.
#ifndef QUILL_TESTS_ARCHIVE_ENTRY_READ_H
#define QUILL_TESTS_ARCHIVE_ENTRY_READ_H

#include <string>

#include "file/archive_reader.h"

using namespace quill;

// The entry's bytes (at most `limit`), or "<none>" when it does not open.
inline std::string ReadReaderEntry(ArchiveReader *reader, const std::string &path, size_t limit) {
    EntryStream stream;
    if (OpenReaderEntryStream(&stream, reader, path.c_str(), 0) != 0) return "<none>";
    std::string back(limit, '\0');
    int got = EntryStreamRead(&stream, &back[0], (int)back.size());
    EntryStreamClose(&stream);
    return back.substr(0, got < 0 ? 0 : got);
}

#endif

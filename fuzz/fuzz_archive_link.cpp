// Fuzzer for the archive reader and manager (quill/file/archive_link.cpp). An
// archive lies at some place of a disk of the fuzzer's own; paths are looked
// up from a current folder as the file layer does, and what they find is read,
// sought, listed and closed, synchronously or not. The same bytes are mounted
// as a memory image, whose streams must give the same bytes as the file's and
// which must be left as it was. Every block must be freed again.
//
// Where the paths are plain enough to work out here (a drive, then names, "."
// and ".."), the lookup must find the archive exactly when it stands for a
// folder of the path, with the rest of the path as the path inside it.
//
// Input: a flags byte (bit 0 asynchronous streams, bit 1 a key text, bits 2-3
// the read size), the current folder, the archive's place and up to 16 paths,
// one a line, an empty line, then the archive's bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "file/archive_link.h"
#include "file/archive_reader.h"
#include "file/dir_listing.h"
#include "file/disk_file.h"
#include "file/file_layer.h"
#include "frame/memory.h"

using namespace quill;

namespace {

bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The disk: files by their path as Windows compares paths (a-z as A-Z,
// double-byte characters unchanged, "/" as "\"), and the current folder.
struct Disk {
    std::string current;
    std::map<std::string, std::vector<unsigned char>> files;
} gDisk;

std::string Upper(const std::string &text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); i++) {
        if (IsShiftJisLead((unsigned char)out[i]) && i + 1 < out.size()) {
            i++;
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = (char)(out[i] - 'a' + 'A');
        } else if (out[i] == '/') {
            out[i] = '\\';
        }
    }
    return out;
}

// A DiskFile of the fuzzer's disk: `file` points at the bytes. Every other
// idle test says "not yet", so that deferred work waits a round.
struct HostFile {
    const std::vector<unsigned char> *bytes;
    int idleCalls;
};

} // namespace

DWORD GetCurrentDirectoryA(DWORD bufferBytes, char *buffer) {
    const std::string &c = gDisk.current;
    if (c.size() + 1 > bufferBytes) return (DWORD)c.size() + 1;
    memcpy(buffer, c.c_str(), c.size() + 1);
    return (DWORD)c.size();
}

UINT GetOEMCP() { return 932; }

int LogWrite(const char *) { return -1; }
int LogPrintf(const char *, ...) { return -1; }

namespace quill {

// The program's strings are the system's multibyte set (code page 932) here.
int ProgramTextIsUtf8() { return 0; }
bool ProgramTextToWide(const char *, std::wstring *) { return false; }
unsigned CodePageOfCharSet(int) { return 932; }
int LibraryCharSet() { return 128; } // Shift-JIS
size_t CopyTextBounded(char *dest, const char *src, size_t maxBytes, int) {
    size_t n = strnlen(src, maxBytes);
    memcpy(dest, src, n);
    dest[n] = '\0';
    return n;
}
DWORD ProgramGetCurrentDirectory(DWORD size, char *buffer) { return GetCurrentDirectoryA(size, buffer); }

void FileTimeToDateStamp(const FILETIME &time, DateStamp *stamp) {
    uint64_t t = (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime;
    *stamp = {};
    stamp->second = (int)(t / 10000000 % 60);
    stamp->year = (int)(1601 + t / 10000000 / 31556952);
}

DiskFile *DiskFileOpen(const char *path, int useCache, int, int async) {
    if (strlen(path) >= (size_t)kDiskPathBytes) return nullptr;
    auto found = gDisk.files.find(Upper(path));
    if (found == gDisk.files.end()) return nullptr;
    DiskFile *f = static_cast<DiskFile *>(TrackedAllocZeroed(sizeof(DiskFile), __FILE__, __LINE__));
    HostFile *h = static_cast<HostFile *>(TrackedAllocZeroed(sizeof(HostFile), __FILE__, __LINE__));
    if (!f || !h) abort();
    h->bytes = &found->second;
    f->file = h;
    f->useCache = useCache;
    f->async = async;
    f->size = (int)found->second.size();
    return f;
}

int DiskFileClose(DiskFile *file) {
    TrackedFree(file->file);
    TrackedFree(file);
    return 0;
}

int DiskFileTell(DiskFile *file) { return file->position; }

int DiskFileSeek(DiskFile *file, int offset, int origin) {
    int64_t to = (int64_t)offset + (origin == 1 ? file->position : origin == 2 ? file->size : 0);
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    file->position = (int)to;
    file->atEnd = 0;
    return 0;
}

int DiskFileRead(void *buffer, size_t elementSize, size_t count, DiskFile *file) {
    if (elementSize == 0) return 0;
    if (file->position >= file->size) {
        file->atEnd = 1;
        return 0;
    }
    size_t left = (size_t)(file->size - file->position);
    if (elementSize * count > left) count = left / elementSize;
    if (count == 0) {
        file->atEnd = 1;
        return 0;
    }
    const HostFile *h = static_cast<const HostFile *>(file->file);
    memcpy(buffer, h->bytes->data() + file->position, elementSize * count);
    file->position += (int)(elementSize * count);
    return (int)count;
}

int DiskFileAtEnd(DiskFile *file) { return file->atEnd ? -1 : 0; }

int DiskFileIsIdle(DiskFile *file) {
    HostFile *h = static_cast<HostFile *>(file->file);
    return h->idleCalls++ % 2;
}

} // namespace quill

namespace {

[[noreturn]] void Fail(const char *what, const std::string &path) {
    fprintf(stderr, "fuzz_archive_link: %s:", what);
    for (unsigned char c : path) fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    fprintf(stderr, "\n");
    abort();
}

std::string Join(const std::vector<std::string> &names, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; i++) out += (i > from ? "\\" : "") + names[i];
    return out;
}

// Names of an upper-case path, "." and ".." resolved; false unless it starts with a drive.
bool Split(const std::string &whole, std::vector<std::string> *names) {
    names->clear();
    std::string name;
    for (size_t i = 0; i <= whole.size(); i++) {
        if (i < whole.size() && IsShiftJisLead((unsigned char)whole[i]) && i + 1 < whole.size()) {
            name += whole.substr(i++, 2);
        } else if (i < whole.size() && whole[i] != '\\') {
            name += whole[i];
        } else if (name == "..") {
            if (names->size() > 1) names->pop_back();
            name.clear();
        } else {
            if (!name.empty() && name != ".") names->push_back(name);
            name.clear();
        }
    }
    return !names->empty() && (*names)[0].size() == 2 && (*names)[0][1] == ':';
}

// The full path of `path` as names after the drive ("C:"), upper case, with
// "." and ".." resolved; false where this is not worked out here (network
// paths, a current folder that is no drive path, long paths).
bool Resolve(const std::string &path, std::vector<std::string> *names) {
    const std::string &c = gDisk.current;
    if (c.size() < 3 || c.size() > 200 || path.size() > 200 || c[1] != ':' || c[2] != '\\' ||
        c.find('/') != std::string::npos)
        return false;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return false;
    // The library takes the current folder as the system gives it: only a
    // plain one (no empty names, "." or "..") is worked out here.
    std::vector<std::string> current;
    if (!Split(Upper(c), &current)) return false;
    const std::string plain = Join(current, 0, current.size());
    if (Upper(c) != plain && Upper(c) != plain + "\\") return false;
    std::string whole;
    if (path.size() >= 2 && path[1] == ':') {
        whole = path.substr(0, 2) + "\\" + path.substr(2);
    } else if (!path.empty() && IsSeparator(path[0])) {
        whole = c.substr(0, 2) + path;
    } else {
        whole = c + "\\" + path;
    }
    return Split(Upper(whole), names) && Join(*names, 0, names->size()).size() <= 200;
}

// A stream's whole content, read in pieces of `piece` bytes, with seeks and
// position checks along the way; "<failed>" when a read fails.
std::string ReadEntry(EntryStream *stream, int piece) {
    std::string out;
    std::vector<char> buffer((size_t)piece);
    bool ended = false;
    for (int rounds = 0; rounds < (1 << 16) && !ended; rounds++) {
        int got = EntryStreamRead(stream, buffer.data(), piece);
        while (EntryStreamIsIdle(stream) != 1) {
        }
        if (got < 0) return "<failed>";
        ended = got == 0;
        out.append(buffer.data(), (size_t)got);
        if (EntryStreamTell(stream) != (int)out.size()) Fail("position after a read", out.substr(0, 40));
    }
    if (ended && EntryStreamAtEnd(stream) != -1) Fail("no end after the last read", out.substr(0, 40));
    // Back and forth: the last byte again, then from the start.
    if (!out.empty()) {
        EntryStreamSeek(stream, -1, 2);
        char last = 0;
        if (EntryStreamRead(stream, &last, 1) != 1) Fail("reading the last byte again", out.substr(0, 40));
        while (EntryStreamIsIdle(stream) != 1) {
        }
        if (last != out.back()) Fail("the last byte read again differs", out.substr(0, 40));
    }
    EntryStreamSeek(stream, -5, 0);
    if (EntryStreamTell(stream) != 0) Fail("a seek before the start", out.substr(0, 40));
    return out;
}

// Lists the folder part of `inner` with a pattern of every name, then `inner` itself.
void List(int archiveIndex, const std::string &inner) {
    size_t split = std::string::npos;
    for (size_t i = 0; i < inner.size(); i++) {
        if (IsShiftJisLead((unsigned char)inner[i]) && i + 1 < inner.size()) {
            i++;
        } else if (IsSeparator(inner[i])) {
            split = i;
        }
    }
    const std::string patterns[] = {(split == std::string::npos ? "" : inner.substr(0, split + 1)) + "*", inner};
    for (const std::string &pattern : patterns) {
        DirEntryInfo info;
        ArchiveListing *listing = ListArchiveFirst(archiveIndex, pattern.c_str(), &info);
        if (!listing) continue;
        for (int i = 0; i < 10000 && ListArchiveNext(listing, &info) == 0; i++) {
        }
        EndArchiveListing(listing);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 22)) return 0;
    const int flags = data[0];
    std::vector<std::string> lines;
    size_t at = 1;
    while (at < size && lines.size() < 18) {
        const uint8_t *end = static_cast<const uint8_t *>(memchr(data + at, '\n', size - at));
        if (!end) return 0;
        std::string line(reinterpret_cast<const char *>(data + at), (size_t)(end - (data + at)));
        at = (size_t)(end - data) + 1;
        if (line.empty()) break;
        line.resize(strlen(line.c_str()));
        lines.push_back(line);
    }
    if (lines.size() < 3) return 0;
    const std::vector<unsigned char> archive(data + at, data + size);
    gDisk.current = lines[0];
    gDisk.files.clear();
    // The archive lies where its place names on this disk, worked out as the
    // library would, or else under the place as it is written.
    std::vector<std::string> place;
    const bool placeKnown = Resolve(lines[1], &place);
    gDisk.files[placeKnown ? Join(place, 0, place.size()) : Upper(lines[1])] = archive;
    const char *keyText = (flags & 2) ? "fuzz" : nullptr;
    SetArchiveKeyText(keyText);
    static const int kPieces[] = {1, 7, 4096, 70000};
    const int piece = kPieces[(flags >> 2) & 3];

    // Whether the archive opens at all, and the folder it stands for.
    bool opens = false;
    if (placeKnown) {
        ArchiveReader probe = {};
        opens = OpenArchiveFile(&probe, Join(place, 0, place.size()).c_str()) == 0;
        CloseArchiveReader(&probe);
    }
    std::vector<std::string> folder = place;
    const bool standsForFolder = placeKnown && opens && place.size() >= 2 && place.back().size() > 4 &&
                                 place.back().compare(place.back().size() - 4, 4, ".QLA") == 0;
    if (standsForFolder) folder.back().resize(folder.back().size() - 4);

    std::vector<std::pair<std::string, std::string>> found; // inner path and its bytes
    StartArchiveManager();
    for (size_t i = 2; i < lines.size(); i++) {
        const std::string &path = lines[i];
        int index = -1;
        char inner[kArchivePathBytes];
        const int located = LocateArchive(path.c_str(), &index, inner, sizeof inner);
        std::vector<std::string> names;
        if (placeKnown && Resolve(path, &names)) {
            bool expected = standsForFolder && names.size() > folder.size();
            for (size_t k = 0; expected && k < folder.size(); k++) expected = names[k] == folder[k];
            if ((located == 0) != expected) Fail(expected ? "archive not found for" : "archive found for", path);
            if (expected && Join(names, folder.size(), names.size()) != inner) Fail("wrong path inside the archive", path);
        }
        if (located != 0) continue;
        EntryStream stream;
        if (OpenEntryStream(&stream, index, inner, flags & 1) == 0) {
            found.push_back({inner, ReadEntry(&stream, piece)});
            EntryStreamClose(&stream);
        }
        List(index, inner);
        DropArchiveReference(index);
    }
    EndArchiveManager();

    // The same archive as a memory image: the same bytes, and the image as it was.
    std::vector<unsigned char> image = archive;
    ArchiveReader reader = {};
    if (image.size() <= 0x7FFFFFFF && MountMemoryArchive(&reader, image.data(), (int)image.size(), keyText) == 0) {
        for (const auto &f : found) {
            if (f.second == "<failed>") continue; // a damaged packed block, refused at once in memory
            EntryStream stream;
            if (OpenReaderEntryStream(&stream, &reader, f.first.c_str(), 0) != 0) Fail("not in the memory image", f.first);
            if (ReadEntry(&stream, piece) != f.second) Fail("other bytes in the memory image", f.first);
            EntryStreamClose(&stream);
            uint32_t offset = 0, bytes = 0;
            GetArchiveEntryPlace(&reader, f.first.c_str(), &offset, &bytes);
        }
        CloseArchiveReader(&reader);
    }
    if (image != archive) Fail("memory image changed", "");
    FreeKeptEntryBlocks();
    if (TrackedBlockCount() != 0) abort(); // a block left behind
    return 0;
}

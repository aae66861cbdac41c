// The archive reader and manager: opening archive files and memory images,
// the table of open archives with reference counts under the archive lock,
// mapping a path to an archive, streams over entries and listings inside
// archives. Every size and offset read from an archive is checked by the
// format code when the archive is opened; a damaged archive counts as none.
#include "file/archive_link.h"

#include <windows.h>
#include <string.h>

#include <string>

#include "file/archive_format.h"
#include "file/archive_reader.h"
#include "file/dir_listing.h"
#include "file/file_layer.h"
#include "frame/kept_block.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/program_text.h"
#include "frame/text_util.h"

namespace quill {

// Opaque fixed-size record inside an archive's file table; code only holds pointers to it and
// turns them back into table offsets with EntryOffsetOf.
struct ArchiveEntry {
    unsigned char bytes[kArchiveEntryBytes];
};

// State of one listing: the directory record being walked, the upper-cased name pattern, and the
// next candidate index, where 0 stands for ".", 1 for ".." and 2 onward for the directory's
// entries.
struct ArchiveListing {
    ArchiveReader *archive;
    char pattern[260];
    uint32_t dir;
    int next;
};

namespace {

// One open archive in the manager's table, found by comparing `path`; PurgeArchives closes and
// frees it only once `references` has dropped to zero.
struct ArchiveSlot {
    int references;
    ArchiveReader reader;
    char path[256];
};

// Shared table of open archives plus a one-entry memory of the last directory prefix that led to
// an archive, so LocateArchive can skip its per-component probing for paths under the same folder.
struct ArchiveManager {
    int started;
    CRITICAL_SECTION lock;
    // A null pointer marks a free slot; `count` is kept equal to the number of non-null slots by
    // AcquireArchive and PurgeArchives.
    ArchiveSlot *slots[kArchiveTableSlots];
    int count;
    int charset;                        // the library's, for paths before they reach an archive
    char prefix[kArchivePathBytes];     // the last directory prefix found to have an archive
    // `prefixArchive` is the archive path that `prefix` resolved to, and `prefixSlot` is only a
    // hint: AcquireArchive checks it by path before trusting it.
    char prefixArchive[kArchivePathBytes];
    int prefixSlot;
};
// Zero-initialised, so `started` is 0 and every slot is free until StartArchiveManager runs.
ArchiveManager gArchives = {};

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Any code page not listed gives charset 0.
int CharsetOfCodePage(UINT codePage) {
    switch (codePage) {
    case 932: return 1;
    case 949: return 2;
    case 950: return 3;
    case 936: return 4;
    default: return 0;
    }
}

// Byte distance of `entry` from the start of the file table inside the info block, the inverse of
// EntryAt; an entry 96 bytes into the table gives 96.
uint32_t EntryOffsetOf(const ArchiveReader *reader, const ArchiveEntry *entry) {
    return (uint32_t)(reinterpret_cast<const unsigned char *>(entry) - (reader->info + reader->header.fileTableOffset));
}

const ArchiveEntry *EntryAt(const ArchiveReader *reader, uint32_t entryOffset) {
    return reinterpret_cast<const ArchiveEntry *>(reader->info + reader->header.fileTableOffset + entryOffset);
}

// Decodes the stream's entry afresh on each call by turning its pointer back into a table offset.
ArchiveEntryFields FieldsOf(const EntryStream *stream) {
    return ReadArchiveEntry(stream->archive->tables, EntryOffsetOf(stream->archive, stream->entry));
}

// Reads exactly `bytes` at `offset` of a direct-mode file.
bool ReadAt(DiskFile *file, uint32_t offset, void *buffer, uint32_t bytes) {
    // After a successful seek a zero-byte request succeeds without reading; otherwise a short read
    // counts as failure.
    if (DiskFileSeek(file, (int)offset, 0) != 0) return false;
    return bytes == 0 || DiskFileRead(buffer, 1, bytes, file) == (int)bytes;
}

} // namespace

// Per-thread record of the last archive that neither key could open; only OpenArchiveFile sets it.
static thread_local int tLockedArchiveMet;
static thread_local char tLockedArchive[MAX_PATH + 1];

// ---- Readers ----

int LockedArchiveMet() { return tLockedArchiveMet; }
// Clears only the flag; the stored name stays until the next locked archive overwrites it.
void ForgetLockedArchive() { tLockedArchiveMet = 0; }
// Logs the name saved by OpenArchiveFile and returns LogPrintf's result.
int LogLockedArchive() { return LogPrintf("ＱＬＡファイル %s は今の鍵では読めませんでした", tLockedArchive); }

// The first 8 bytes are unscrambled with the key from the key text and, if the signature check
// fails, with the alternative key. The header's version then gives the full header size. The info
// block is checked against the file size, read, unscrambled and its tables checked. Any failure
// frees the block and closes the file; the reader is filled and marked in use only at the end.
int OpenArchiveFile(ArchiveReader *reader, const char *path) {
    if (reader->inUse) return -1;
    size_t pathLength = strlen(path);
    if (pathLength >= sizeof reader->path) return -1;
    DiskFile *file = DiskFileOpen(path, 0, 1, 0);
    if (!file) return -1;
    unsigned char key[kArchiveKeyBytes];
    // With no key text set, a null text is passed and DeriveArchiveKey derives the key from that.
    DeriveArchiveKey(gFileSettings.hasKeyText ? gFileSettings.archiveKeyText : nullptr, key);
    unsigned char head[kArchiveHeaderBytes];
    ArchiveHeader header;
    bool ok = ReadAt(file, 0, head, 8);
    if (ok) {
        // The offset argument is the file position of the bytes, so the key stream lines up with
        // where they sit in the file; the later calls pass 8 and infoOffset for the same reason.
        XorWithArchiveKey(8, head, 0, key);
        if (ParseArchiveHeaderStart(head, 8, &header) == -1) {
            // The bytes must be read again because the first unscrambling already changed `head`;
            // the alternative key is applied to the raw bytes.
            AlternativeArchiveKey(key);
            ok = ReadAt(file, 0, head, 8);
            if (ok) XorWithArchiveKey(8, head, 0, key);
            ok = ok && ParseArchiveHeaderStart(head, 8, &header) == 0;
            // Neither key shows the signature: locked with another key text (or
            // none set). Said in the log only if the file is not on disk either.
            if (!ok) {
                CopyTextBounded(tLockedArchive, path, sizeof tLockedArchive - 1, LibraryCharSet());
                tLockedArchiveMet = 1;
            }
        }
    }
    // A version ArchiveHeaderSize does not know gives 0, which fails the next check.
    uint32_t headerSize = ok ? ArchiveHeaderSize(header.version) : 0;
    // The rest of the header follows the first 8 bytes and is unscrambled from offset 8 so it
    // continues the same key stream.
    ok = ok && headerSize != 0 && ReadAt(file, 8, head + 8, headerSize - 8);
    if (ok) {
        XorWithArchiveKey(headerSize - 8, head + 8, 8, key);
        ok = ParseArchiveHeader(head, headerSize, &header) == 0;
    }
    // The information block must lie inside the file before it is allocated.
    uint64_t fileSize = (uint64_t)(uint32_t)file->size;
    ok = ok && file->size >= 0 && (uint64_t)header.infoOffset + header.infoSize <= fileSize;
    unsigned char *info = nullptr;
    if (ok) {
        // An empty info block still gets one byte, so a null result only ever means the allocation
        // failed.
        info = static_cast<unsigned char *>(TrackedAlloc(header.infoSize ? header.infoSize : 1, __FILE__, __LINE__));
        ok = info && ReadAt(file, header.infoOffset, info, header.infoSize);
    }
    if (ok) {
        XorWithArchiveKey(header.infoSize, info, header.infoOffset, key);
        // The checked tables are written straight into the reader, which is still not marked in
        // use if the check fails.
        ok = CheckArchiveTables(header, info, fileSize, &reader->tables, nullptr) == 0;
    }
    if (!ok) {
        if (info) TrackedFree(info);
        DiskFileClose(file);
        return -1;
    }
    // Only a fully checked archive reaches this point; `inUse` is set last.
    reader->header = header;
    reader->charset = ArchiveCharset(header);
    reader->file = file;
    reader->image = nullptr;
    reader->info = info;
    reader->currentDir = 0;
    memcpy(reader->path, path, pathLength + 1);
    // The key is kept because entry data is unscrambled later, at read time.
    memcpy(reader->key, key, sizeof key);
    reader->inMemory = 0;
    reader->callerImage = 0;
    reader->imageSize = 0;
    reader->inUse = 1;
    return 0;
}

// The caller's image is unscrambled in place and stays that way while mounted; a failed mount
// scrambles it back, and CloseArchiveReader does the same when `callerImage` is set.
int MountMemoryArchive(ArchiveReader *reader, void *image, int imageSize, const char *keyText) {
    if (!reader || reader->inUse || !image || imageSize < 8) return -1;
    unsigned char key[kArchiveKeyBytes];
    DeriveArchiveKey(keyText, key);
    unsigned char head[8];
    ArchiveHeader header;
    // The signature is tried on a copy so a wrong first key leaves the image untouched.
    memcpy(head, image, 8);
    XorWithArchiveKey(8, head, 0, key);
    if (ParseArchiveHeaderStart(head, 8, &header) == -1) {
        AlternativeArchiveKey(key);
        memcpy(head, image, 8);
        XorWithArchiveKey(8, head, 0, key);
        if (ParseArchiveHeaderStart(head, 8, &header) == -1) return -1;
    }
    unsigned char *bytes = static_cast<unsigned char *>(image);
    // The whole image is unscrambled once the key is known; applying the same call again is what
    // returns the caller's bytes on failure and on close.
    XorWithArchiveKey((size_t)imageSize, bytes, 0, key);
    ArchiveTables tables;
    // An infoOffset past the image end is replaced by 0 only to keep the pointer inside the image;
    // the table check against imageSize then decides.
    if (ParseArchiveHeader(bytes, (size_t)imageSize, &header) == -1 ||
        CheckArchiveTables(header, bytes + (header.infoOffset <= (uint32_t)imageSize ? header.infoOffset : 0),
                           (uint64_t)imageSize, &tables, nullptr) == -1) {
        XorWithArchiveKey((size_t)imageSize, bytes, 0, key);
        return -1;
    }
    // Clearing first leaves `file`, `path` and `currentDir` at zero for a memory archive.
    memset(reader, 0, sizeof *reader);
    reader->header = header;
    reader->charset = ArchiveCharset(header);
    reader->image = bytes;
    // The info block is a pointer into the image itself, so nothing is allocated and nothing but
    // the image needs restoring on close.
    reader->info = bytes + header.infoOffset;
    reader->tables = tables;
    memcpy(reader->key, key, sizeof key);
    reader->inMemory = 1;
    reader->callerImage = 1;
    reader->imageSize = imageSize;
    reader->inUse = 1;
    return 0;
}

// The entry is looked up from the reader's current directory; the offset returned is absolute, the
// archive's data start plus the entry's own data offset. Either output pointer may be null.
int GetArchiveEntryPlace(ArchiveReader *reader, const char *path, uint32_t *offset, uint32_t *size) {
    if (!reader || !reader->inUse || !path) return -1;
    int64_t found = FindArchiveFile(reader->tables, reader->currentDir, path);
    if (found < 0) return -1;
    ArchiveEntryFields e = ReadArchiveEntry(reader->tables, (uint32_t)found);
    if (offset) *offset = reader->header.dataStart + e.dataOffset;
    if (size) *size = e.size;
    return 0;
}

// Yields an image only for an in-use memory archive, never for one read from disk.
void *GetArchiveImage(ArchiveReader *reader) { return reader && reader->inUse && reader->inMemory ? reader->image : nullptr; }

// Releases by ownership: a disk archive closes its file and frees its info block, a caller's image
// is scrambled back, and an image the reader owns is freed. A reader not in use returns 0 with
// nothing done.
int CloseArchiveReader(ArchiveReader *reader) {
    if (!reader || !reader->inUse) return 0;
    if (!reader->inMemory) {
        DiskFileClose(reader->file);
        TrackedFree(reader->info);
    } else if (reader->callerImage) {
        XorWithArchiveKey((size_t)reader->imageSize, reader->image, 0, reader->key);
    } else {
        TrackedFree(reader->image);
    }
    memset(reader, 0, sizeof *reader);
    return 0;
}

// ---- The manager and its table ----

int StartArchiveManager() {
    // A second start is a no-op, so the lock is initialised once.
    if (gArchives.started) return 0;
    InitializeCriticalSection(&gArchives.lock);
    // UTF-8 paths have no double-byte characters: every byte stands alone.
    gArchives.charset = ProgramTextIsUtf8() ? kSingleByteCharset : CharsetOfCodePage(GetOEMCP());
    gArchives.prefix[0] = 0;
    gArchives.started = 1;
    // On the first start the table is empty, so this purge finds nothing to close.
    EnterArchiveLock();
    PurgeArchives();
    LeaveArchiveLock();
    return 0;
}

// Only slots with no references are closed; the kept stream blocks are freed and the lock deleted,
// leaving the manager ready for another start.
int EndArchiveManager() {
    if (!gArchives.started) return 0;
    EnterArchiveLock();
    PurgeArchives();
    LeaveArchiveLock();
    FreeKeptEntryBlocks();
    DeleteCriticalSection(&gArchives.lock);
    gArchives.started = 0;
    return 0;
}

int IsArchiveManagerStarted() { return gArchives.started; }

void EnterArchiveLock() { EnterCriticalSection(&gArchives.lock); }

void LeaveArchiveLock() { LeaveCriticalSection(&gArchives.lock); }

// Closes every archive no one holds, walking all slots; the caller holds the archive lock.
void PurgeArchives() {
    for (int i = 0; i < kArchiveTableSlots; i++) {
        ArchiveSlot *slot = gArchives.slots[i];
        if (!slot || slot->references > 0) continue;
        CloseArchiveReader(&slot->reader);
        TrackedFree(slot);
        gArchives.slots[i] = nullptr;
        gArchives.count--;
    }
}

int OpenArchiveCount() { return gArchives.count; }

namespace {

// The slot of the archive at `path` with one more reference, opening it when
// needed; -1 when there is no readable archive there.
int AcquireArchive(const char *path, int hint) {
    // A path longer than a slot's `path` field could never be stored or matched.
    if (strlen(path) >= sizeof(ArchiveSlot{}.path)) return -1;
    // The hint may be stale, so it is used only when the slot there has exactly this path.
    if (hint >= 0 && hint < kArchiveTableSlots && gArchives.slots[hint] &&
        strcmp(gArchives.slots[hint]->path, path) == 0) {
        gArchives.slots[hint]->references++;
        return hint;
    }
    // The scan stops once `count` occupied slots have been seen, so `gap` is only the last free
    // slot met before then and may stay -1.
    int gap = -1, used = 0;
    for (int i = 0; i < kArchiveTableSlots && used < gArchives.count; i++) {
        ArchiveSlot *slot = gArchives.slots[i];
        if (!slot) {
            gap = i;
            continue;
        }
        used++;
        if (strcmp(slot->path, path) == 0) {
            slot->references++;
            return i;
        }
    }
    // A full table is purged of unheld archives once before giving up.
    if (gArchives.count >= kArchiveTableSlots) PurgeArchives();
    if (gArchives.count >= kArchiveTableSlots) return -1;
    // The archive is opened into a local reader first so a failed open leaves the table untouched;
    // on success its ownership moves into the slot by copy.
    ArchiveReader reader = {};
    if (OpenArchiveFile(&reader, path) == -1) return -1;
    int empty = gap;
    // The count check above guarantees a free slot exists, so this search ends inside the table.
    if (empty < 0)
        for (empty = 0; gArchives.slots[empty]; empty++) {
        }
    ArchiveSlot *slot = static_cast<ArchiveSlot *>(TrackedAllocZeroed(sizeof(ArchiveSlot), __FILE__, __LINE__));
    if (!slot) {
        CloseArchiveReader(&reader);
        return -1;
    }
    slot->references = 1;
    slot->reader = reader;
    strcpy(slot->path, path);
    gArchives.slots[empty] = slot;
    gArchives.count++;
    return empty;
}

// True when the last character of `text` is a separator; the trail byte of a
// double-byte character (表 is 0x95 0x5C) is none.
bool EndsInSeparator(const std::string &text) {
    // Each step moves over a whole character; for "AB\" the last character starts at index 2, a
    // separator, so the result is true.
    size_t last = 0;
    for (size_t i = 0; i < text.size();) {
        last = i;
        i += IsLeadByte(gArchives.charset, (unsigned char)text[i]) && i + 1 < text.size() ? 2 : 1;
    }
    return !text.empty() && last == text.size() - 1 && IsSeparator(text[last]);
}

// The full path in upper case, with "." and ".." resolved; false when it
// does not fit.
bool MakeUpperFullPath(const char *path, char *out, size_t outBytes) {
    // The current directory is upper-cased so a relative path resolves to the same upper-case text
    // as an absolute one.
    char current[MAX_PATH + 1];
    DWORD length = ProgramGetCurrentDirectory(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH) return false;
    UpperArchiveName(current, gArchives.charset);
    std::string o;
    const char *p = path;
    // A network path keeps its two leading backslashes: "//srv/share/a" becomes "\" and then
    // "\\SRV\SHARE\A" as components are appended.
    if ((p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/')) {
        o = "\\";
        p += 2;
    } else if (IsSeparator(p[0])) {
        o.assign(current, 2);
        p += 1;
    } else if (p[0] && p[1] == ':') {
        o += (p[0] >= 'a' && p[0] <= 'z') ? (char)(p[0] - 'a' + 'A') : p[0];
        o += ':';
        p += 2;
        if (IsSeparator(*p)) p++;
    } else {
        // A relative path starts from the current directory without its trailing separator, so
        // "C:\" becomes "C:" before components are added.
        o = current;
        if (EndsInSeparator(o)) o.pop_back();
    }
    while (*p) {
        const char *start = p;
        while (*p && !IsSeparator(*p)) p += IsLeadByte(gArchives.charset, (unsigned char)*p) && p[1] ? 2 : 1;
        std::string component(start, p);
        if (*p) p++;
        // Doubled separators give empty components, which are dropped along with ".".
        if (component.empty() || component == ".") continue;
        // ".." cuts at the last backslash found outside a double-byte character; on "C:" there is
        // none and nothing is removed.
        if (component == "..") {
            // Back over the last component, stepping over double-byte characters whole.
            size_t lastSeparator = std::string::npos;
            for (size_t i = 0; i < o.size();) {
                if (o[i] == '\\') lastSeparator = i;
                i += IsLeadByte(gArchives.charset, (unsigned char)o[i]) && i + 1 < o.size() ? 2 : 1;
            }
            if (lastSeparator != std::string::npos) o.resize(lastSeparator);
            continue;
        }
        UpperArchiveName(&component[0], gArchives.charset);
        o += '\\';
        o += component;
    }
    // The result must fit with its terminator, or the whole call fails.
    if (o.size() >= outBytes) return false;
    memcpy(out, o.c_str(), o.size() + 1);
    return true;
}

// Copies the path inside the archive into the caller's buffer; in UTF-8 mode it is then converted
// to the archive's own code page, and fails if any character had to be replaced.
bool CopyInner(const char *rest, char *innerPath, int innerPathBytes, int slot) {
    size_t length = strlen(rest);
    if ((int)length >= innerPathBytes) return false;
    memcpy(innerPath, rest, length + 1);
    if (!ProgramTextIsUtf8()) return true;
    // The archive keeps its names in its own code page; a name it cannot
    // hold is in no archive of it.
    std::wstring wide;
    // The UTF-8 copy is widened first because the conversion to the archive's code page works from
    // wide text.
    if (!ProgramTextToWide(innerPath, &wide)) return false;
    BOOL lost = FALSE;
    const UINT codePage = CodePageOfCharSet(gArchives.slots[slot]->reader.charset);
    int n = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, innerPath, innerPathBytes, nullptr, &lost);
    return n > 0 && !lost;
}

} // namespace

// Finds the first archive standing for a folder on the path. For "C:\GAME\DATA\A.PNG" it tries
// "C:\GAME.<ext>" and then "C:\GAME\DATA.<ext>", where <ext> comes from the settings. On success
// the slot carries one more reference, which the caller gives back with DropArchiveReference.
int LocateArchive(const char *path, int *archiveIndex, char *innerPath, int innerPathBytes) {
    if (!path || !archiveIndex || !innerPath || innerPathBytes <= 0) return -1;
    char full[kArchivePathBytes];
    if (!MakeUpperFullPath(path, full, sizeof full)) return -1;

    size_t prefixLength = strlen(gArchives.prefix);
    // A separator must follow the remembered prefix, so a prefix "C:\DATA" does not match
    // "C:\DATAX\A".
    if (prefixLength && strncmp(full, gArchives.prefix, prefixLength) == 0 && IsSeparator(full[prefixLength])) {
        // The remembered slot is only a hint; AcquireArchive reopens the archive if the slot has
        // since been purged.
        int slot = AcquireArchive(gArchives.prefixArchive, gArchives.prefixSlot);
        if (slot >= 0) {
            if (!CopyInner(full + prefixLength + 1, innerPath, innerPathBytes, slot)) {
                DropArchiveReference(slot);
                return -1;
            }
            // The archive may have landed in another slot after a reopen, so the hint is updated.
            gArchives.prefixSlot = slot;
            *archiveIndex = slot;
            return 0;
        }
    }

    // A network path keeps its two leading backslashes on the first prefix.
    size_t i = (full[0] == '\\' && full[1] == '\\') ? 2 : 0;
    // Where the current component starts: the byte before a separator may be
    // the trail byte of a double-byte character, so it says nothing.
    size_t componentStart = i;
    const char *extension = gFileSettings.archiveExtension;
    for (; full[i];) {
        if (!IsSeparator(full[i])) {
            i += IsLeadByte(gArchives.charset, (unsigned char)full[i]) && full[i + 1] ? 2 : 1;
            continue;
        }
        // A separator straight after another, or at the start, gives no name to probe and ends the
        // search.
        if (i == componentStart) return -1; // an empty component
        char archivePath[kArchivePathBytes];
        // The archive path is the prefix, a dot and the extension, and must fit with its
        // terminator.
        if (i + 1 + strlen(extension) >= sizeof archivePath) return -1;
        memcpy(archivePath, full, i);
        archivePath[i] = '.';
        strcpy(archivePath + i + 1, extension);
        // A bare drive ("C:") is no folder an archive could stand for.
        if (!(i == 2 && full[1] == ':')) {
            int slot = AcquireArchive(archivePath, -1);
            if (slot >= 0) {
                if (!CopyInner(full + i + 1, innerPath, innerPathBytes, slot)) {
                    DropArchiveReference(slot);
                    return -1;
                }
                // The matched prefix is remembered so the next path under the same folder needs
                // only one lookup.
                memcpy(gArchives.prefix, full, i);
                gArchives.prefix[i] = 0;
                strcpy(gArchives.prefixArchive, archivePath);
                gArchives.prefixSlot = slot;
                *archiveIndex = slot;
                return 0;
            }
        }
        i++;
        componentStart = i;
    }
    // The last component is never tried as an archive name because probing happens only at
    // separators.
    return -1;
}

// The count never goes below zero, and the archive stays open until a purge finds it unheld.
int DropArchiveReference(int archiveIndex) {
    if (archiveIndex < 0 || archiveIndex >= kArchiveTableSlots || !gArchives.slots[archiveIndex]) return -1;
    if (gArchives.slots[archiveIndex]->references > 0) gArchives.slots[archiveIndex]->references--;
    return 0;
}

// ---- Entry streams ----

namespace {

// Blocks given back by closed entry streams: one for unpacked files and one
// for packed bytes, which the next entries of a similar size use.
KeptBlock gKeptUnpacked(32 << 20, __FILE__), gKeptPacked(32 << 20, __FILE__);

// Unscrambles and unpacks the packed bytes into the stream's unpacked buffer.
// A block that fails to unpack leaves the stream without an entry, so every
// later operation fails.
void FinishUnpacking(EntryStream *stream) {
    // The packed bytes are unscrambled from their file offset. A dry run with no output checks
    // that the block unpacks to exactly the entry's size before anything is written into the
    // buffer of that size. The packed block always goes back to its keeper.
    ArchiveEntryFields e = FieldsOf(stream);
    XorWithArchiveKey(e.packedSize, stream->packed, stream->pendingOffset, stream->archive->key);
    int64_t got = UnpackBlock(stream->packed, e.packedSize, nullptr) == (int64_t)e.size
                      ? UnpackBlock(stream->packed, e.packedSize, stream->unpacked)
                      : -1;
    GiveBackBlock(gKeptPacked, stream->packed);
    stream->packed = nullptr;
    if (got != (int64_t)e.size) {
        GiveBackBlock(gKeptUnpacked, stream->unpacked);
        stream->unpacked = nullptr;
        stream->entry = nullptr;
    }
}

// Returns 1 when nothing is pending or the pending work is done, 0 while the disk file is still
// busy. `pending` is 1 for a whole packed block awaiting unpacking and 2 for a plain read awaiting
// unscrambling.
int CompleteStep(EntryStream *stream) {
    if (!stream->async || stream->pending == 0) return 1;
    if (stream->file && !DiskFileIsIdle(stream->file)) return 0;
    if (stream->pending == 1) {
        FinishUnpacking(stream);
    } else {
        XorWithArchiveKey((size_t)stream->pendingLength, stream->pendingBuffer, stream->pendingOffset,
                          stream->archive->key);
    }
    stream->pending = 0;
    return 1;
}

// Blocks by polling every millisecond until the pending work is done.
void Complete(EntryStream *stream) {
    while (CompleteStep(stream) != 1) Sleep(1);
}

} // namespace

// The kept blocks outlive single streams, so they are freed only here, when the manager ends.
void FreeKeptEntryBlocks() {
    FreeKeptBlock(gKeptUnpacked);
    FreeKeptBlock(gKeptPacked);
}

// Streams keep their own file handle for disk archives so each can seek independently. An unpacked
// entry is read straight from its data; a packed one is unpacked whole into a kept block, directly
// from a memory image or after reading the packed bytes from disk. In async mode that last step
// waits until the first read, seek or tell.
int OpenReaderEntryStream(EntryStream *stream, ArchiveReader *reader, const char *innerPath, int async) {
    if (!stream || !reader || !reader->inUse || !innerPath) return -1;
    uint32_t saved = reader->currentDir;
    int64_t found = FindArchiveFile(reader->tables, reader->currentDir, innerPath);
    // The lookup leaves the reader's current directory as it was.
    reader->currentDir = saved;
    if (found < 0) return -1;
    memset(stream, 0, sizeof *stream);
    stream->archive = reader;
    stream->entry = EntryAt(reader, (uint32_t)found);
    stream->async = async ? 1 : 0;
    ArchiveEntryFields e = ReadArchiveEntry(reader->tables, (uint32_t)found);
    uint32_t stored = reader->header.dataStart + e.dataOffset;
    // A packed entry is unpacked whole, so its size is checked against what
    // its packed block can give before that size is allocated.
    if (e.packedSize != kArchiveNone && e.size > PackedBlockLimit(e.packedSize)) {
        memset(stream, 0, sizeof *stream);
        return LogWrite("ＱＬＡファイルの中のファイルのサイズが圧縮データから展開できる大きさを超えています\n");
    }
    if (!reader->inMemory) {
        stream->file = DiskFileOpen(reader->path, 0, 1, 0);
        if (!stream->file) return -1;
    }
    // An entry with no packed size is stored as is and needs no buffers.
    if (e.packedSize == kArchiveNone) return 0;

    // In memory the block's own unpacked size is also known before allocating.
    if (reader->inMemory && UnpackBlock(reader->image + stored, e.packedSize, nullptr) != (int64_t)e.size) {
        EntryStreamClose(stream);
        return -1;
    }
    stream->unpacked = TakeKeptBlock(gKeptUnpacked, e.size);
    if (!stream->unpacked) {
        EntryStreamClose(stream);
        return -1;
    }
    if (reader->inMemory) {
        if (UnpackBlock(reader->image + stored, e.packedSize, stream->unpacked) != (int64_t)e.size) {
            EntryStreamClose(stream);
            return -1;
        }
        return 0;
    }
    stream->packed = TakeKeptBlock(gKeptPacked, e.packedSize);
    // The packed bytes are still scrambled here; FinishUnpacking unscrambles them.
    if (!stream->packed || !ReadAt(stream->file, stored, stream->packed, e.packedSize)) {
        EntryStreamClose(stream);
        return -1;
    }
    // The packed bytes' file offset is kept so the key stream can be aligned when they are
    // unscrambled.
    stream->pendingOffset = stored;
    // The stream returns with the packed block unread by the unpacker; the next Complete finishes
    // it.
    if (stream->async) {
        stream->pending = 1;
        return 0;
    }
    FinishUnpacking(stream);
    if (!stream->entry) {
        EntryStreamClose(stream);
        return -1;
    }
    return 0;
}

int OpenEntryStream(EntryStream *stream, int archiveIndex, const char *innerPath, int async) {
    if (archiveIndex < 0 || archiveIndex >= kArchiveTableSlots || !gArchives.slots[archiveIndex]) return -1;
    return OpenReaderEntryStream(stream, &gArchives.slots[archiveIndex]->reader, innerPath, async);
}

// Reads come from the unpacked buffer, from the memory image, or from disk with unscrambling. The
// count is clamped to what is left: size 100, position 90 and 50 bytes asked give 10. A read at or
// past the end sets `atEnd` and returns 0.
int EntryStreamRead(EntryStream *stream, void *buffer, int bytes) {
    Complete(stream);
    if (!stream->entry || bytes < 0) return -1;
    if (stream->atEnd) return 0;
    ArchiveEntryFields e = FieldsOf(stream);
    int size = (int)e.size;
    if (stream->position >= size) {
        stream->atEnd = 1;
        return 0;
    }
    int n = bytes < size - stream->position ? bytes : size - stream->position;
    ArchiveReader *reader = stream->archive;
    uint32_t place = reader->header.dataStart + e.dataOffset + (uint32_t)stream->position;
    if (stream->unpacked) {
        memcpy(buffer, stream->unpacked + stream->position, (size_t)n);
    } else if (reader->inMemory) {
        memcpy(buffer, reader->image + place, (size_t)n);
    } else {
        // The seek is skipped when the file is already at the right place, as it is after a
        // previous read of the following bytes.
        if (DiskFileTell(stream->file) != (int)place && DiskFileSeek(stream->file, (int)place, 0) != 0) return -1;
        int got = DiskFileRead(buffer, 1, (size_t)n, stream->file);
        if (got < 0) return -1;
        n = got;
        // In async mode the bytes are unscrambled only at the next Complete, so the caller's
        // buffer must stay valid until then.
        if (stream->async) {
            stream->pending = 2;
            stream->pendingOffset = place;
            stream->pendingBuffer = static_cast<unsigned char *>(buffer);
            stream->pendingLength = n;
        } else {
            // The data's file offset aligns the key stream, so reading from the middle of an entry
            // still unscrambles correctly.
            XorWithArchiveKey((size_t)n, buffer, place, reader->key);
        }
    }
    stream->position += n;
    stream->atEnd = 0;
    return n;
}

// Origins 0, 1 and 2 count from the start, the current position and the end; the target is clamped
// into 0..size, so size 100 with -30 from the end gives 70 and 500 from the start gives 100.
int EntryStreamSeek(EntryStream *stream, int offset, int origin) {
    Complete(stream);
    if (!stream->entry) return -1;
    int64_t size = FieldsOf(stream).size;
    int64_t to = offset;
    if (origin == 1) to += stream->position;
    if (origin == 2) to += size;
    if (to < 0) to = 0;
    if (to > size) to = size;
    stream->position = (int)to;
    // Even a seek to the end clears `atEnd`; the next read sets it again.
    stream->atEnd = 0;
    return 0;
}

int EntryStreamTell(EntryStream *stream) {
    Complete(stream);
    return stream->entry ? stream->position : -1;
}

// Returns -1 once a read has met the end, 0 otherwise.
int EntryStreamAtEnd(EntryStream *stream) {
    Complete(stream);
    return stream->atEnd ? -1 : 0;
}

// Unlike the other calls this does not block: it advances pending work at most one step.
int EntryStreamIsIdle(EntryStream *stream) { return CompleteStep(stream); }

// A stream whose `archive` is still null skips completion, so a stream cleared by a failed open
// can be closed too.
int EntryStreamClose(EntryStream *stream) {
    if (stream->archive) Complete(stream);
    GiveBackBlock(gKeptUnpacked, stream->unpacked);
    GiveBackBlock(gKeptPacked, stream->packed);
    if (stream->file) DiskFileClose(stream->file);
    memset(stream, 0, sizeof *stream);
    return 0;
}

// ---- Listings ----

namespace {

// Fills `info` with the first candidate from listing->next that matches.
int StepListing(ArchiveListing *listing, DirEntryInfo *info) {
    // Walks virtual indexes: 0 for ".", 1 for "..", then one per directory entry. A directory with
    // 3 entries gives a total of 5, and index 3 reads the entry at firstEntryOffset plus one
    // entryBytes. ".." is skipped at the root, where there is no parent. The pattern is matched
    // against the upper-case name, while the name as written is returned.
    const ArchiveTables &t = listing->archive->tables;
    ArchiveDirRecord dir = ReadArchiveDir(t, listing->dir);
    int total = 2 + (int)dir.entryCount;
    for (int index = listing->next; index < total; index++) {
        DirEntryInfo found = {};
        if (index < 2) {
            if (index == 1 && dir.parentOffset == kArchiveNone) continue;
            const char *name = index == 0 ? "." : "..";
            if (!MatchArchivePattern(name, listing->pattern, listing->archive->charset)) continue;
            strcpy(found.name, name);
            found.isDirectory = 1;
        } else {
            uint32_t entryOffset = dir.firstEntryOffset + (uint32_t)(index - 2) * t.entryBytes;
            ArchiveEntryFields e = ReadArchiveEntry(t, entryOffset);
            if (!MatchArchivePattern(ArchiveUpperName(t, e.nameOffset), listing->pattern, listing->archive->charset))
                continue;
            // `found` was zeroed, so the last byte stays a terminator even when the name is cut
            // short.
            strncpy(found.name, ArchiveWrittenName(t, e.nameOffset), sizeof found.name - 1);
            found.isDirectory = (e.attributes & kArchiveDirectoryBit) ? 1 : 0;
            found.size = e.size;
            FILETIME created, written;
            // The 64-bit times are split into the low and high halves of a FILETIME.
            created.dwLowDateTime = (DWORD)e.creationTime;
            created.dwHighDateTime = (DWORD)(e.creationTime >> 32);
            written.dwLowDateTime = (DWORD)e.lastWriteTime;
            written.dwHighDateTime = (DWORD)(e.lastWriteTime >> 32);
            FileTimeToDateStamp(created, &found.creationTime);
            FileTimeToDateStamp(written, &found.lastWriteTime);
        }
        listing->next = index + 1;
        if (info) *info = found;
        return 0;
    }
    // An exhausted listing stays exhausted: later calls return -1 at once.
    listing->next = total;
    return -1;
}

} // namespace

// The pattern is split at its last separator or colon. For "IMG\*.PNG" the listing walks from the
// reader's current directory to "IMG\" and matches "*.PNG" there. The first match is returned at
// once in `info`; if nothing matches, the listing is freed and null returned.
ArchiveListing *ListArchiveFirst(int archiveIndex, const char *pattern, DirEntryInfo *info) {
    if (archiveIndex < 0 || archiveIndex >= kArchiveTableSlots || !gArchives.slots[archiveIndex] || !pattern)
        return nullptr;
    ArchiveReader *reader = &gArchives.slots[archiveIndex]->reader;
    // Split at the last separator or colon, never inside a double-byte character.
    const char *split = nullptr;
    for (const char *p = pattern; *p;) {
        if (IsSeparator(*p) || *p == ':') split = p;
        p += IsLeadByte(reader->charset, (unsigned char)*p) && p[1] ? 2 : 1;
    }
    const char *namePart = split ? split + 1 : pattern;
    if (strlen(namePart) >= sizeof(ArchiveListing{}.pattern)) return nullptr;
    uint32_t dir = reader->currentDir;
    if (split) {
        std::string dirPart(pattern, split + 1);
        UpperArchiveName(&dirPart[0], reader->charset);
        // The directory part must lead to a directory, which WalkArchivePath reports as 1.
        if (WalkArchivePath(reader->tables, &dir, dirPart.c_str(), nullptr, nullptr) != 1) return nullptr;
    }
    ArchiveListing *listing =
        static_cast<ArchiveListing *>(TrackedAllocZeroed(sizeof(ArchiveListing), __FILE__, __LINE__));
    if (!listing) return nullptr;
    listing->archive = reader;
    // The pattern is upper-cased to match the upper-case names it is compared against.
    strcpy(listing->pattern, namePart);
    UpperArchiveName(listing->pattern, reader->charset);
    listing->dir = dir;
    if (StepListing(listing, info) == -1) {
        TrackedFree(listing);
        return nullptr;
    }
    return listing;
}

// Continues from the stored index; a null listing gives -1.
int ListArchiveNext(ArchiveListing *listing, DirEntryInfo *info) {
    if (!listing) return -1;
    return StepListing(listing, info);
}

// A listing holds no reference to its archive, so freeing it is all that is needed.
int EndArchiveListing(ArchiveListing *listing) {
    if (!listing) return -1;
    TrackedFree(listing);
    return 0;
}

} // namespace quill

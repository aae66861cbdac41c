// The QLA archive format without any system calls: the header and record
// layouts, the 12-byte key and the scrambling, the packed-block format with its
// unpacker and packer, checking an archive's tables, names, path walking and
// listing patterns, and building whole archive images. The library's archive
// reader and the host tool `qla` both use this file.
#ifndef QUILL_FILE_ARCHIVE_FORMAT_H
#define QUILL_FILE_ARCHIVE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace quill {

const int kArchiveKeyBytes = 12;
const int kArchiveMaxVersion = 4;
const uint32_t kArchiveHeaderBytesOld = 24;   // versions 1 to 3
const uint32_t kArchiveHeaderBytes = 28;      // version 4
const uint32_t kArchiveEntryBytesV1 = 40;
const uint32_t kArchiveEntryBytes = 44;
const uint32_t kArchiveDirRecordBytes = 16;
const uint32_t kArchiveNone = 0xFFFFFFFFu;
const uint32_t kArchiveDirectoryBit = 0x10;
const uint32_t kPackedHeaderBytes = 9;
// Longest name (bytes, without the terminating zero) the reader accepts.
const int kArchiveMaxNameBytes = 259;

struct ArchiveHeader {
    char signature[2];
    uint16_t version;
    uint32_t infoSize;
    uint32_t dataStart;
    uint32_t infoOffset;
    uint32_t fileTableOffset;
    uint32_t dirTableOffset;
    uint32_t codePage;
};

// One entry of the entry table, as read.
struct ArchiveEntryFields {
    uint32_t nameOffset;
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint32_t dataOffset;
    uint32_t size;
    uint32_t packedSize;   // kArchiveNone when stored plain (always for version 1)
};

struct ArchiveDirRecord {
    uint32_t entryOffset;
    uint32_t parentOffset;
    uint32_t entryCount;
    uint32_t firstEntryOffset;
};

// ---- Key and scrambling ----

// Without a key text (null or empty) every byte starts as the fill value.
void DeriveArchiveKey(const char *keyText, unsigned char key[kArchiveKeyBytes]);
// The key tried when the derived one does not reveal the signature.
void AlternativeArchiveKey(unsigned char key[kArchiveKeyBytes]);
// Scrambles or unscrambles `count` bytes whose first byte sits at archive
// offset `keyPosition`.
void XorWithArchiveKey(size_t count, void *bytes, uint32_t keyPosition, const unsigned char key[kArchiveKeyBytes]);

// ---- Packed blocks ----

// The unpacked size of the block; with a destination (which must hold that
// many bytes) also unpacks it. -1 for a block that is malformed or claims more
// than `available` bytes: the unpacker never reads past the packed size, never
// writes past the unpacked size and refuses distances before the output start.
int64_t UnpackBlock(const void *packed, size_t available, void *destination);
// The most bytes a block of `packedSize` bytes (header included) can unpack
// to: a match code of four bytes gives at most 8195 bytes, and nothing gives
// more per byte. An entry claiming more is damaged, and is refused before its
// unpacked size is allocated.
uint64_t PackedBlockLimit(uint32_t packedSize);
// Packs `size` bytes into a block with the least frequent byte as escape byte.
// The block, or an empty vector when packing would not make it smaller.
std::vector<unsigned char> PackBlock(const void *source, size_t size);

// ---- Header and tables ----

// Header from unscrambled bytes (at least 8); 0, or -1 without the signature.
int ParseArchiveHeaderStart(const unsigned char *bytes, size_t length, ArchiveHeader *header);
// The header's size for its version (24 or 28), 0 for a version above 4.
uint32_t ArchiveHeaderSize(uint32_t version);
// The whole header from unscrambled bytes; -1 for a bad signature, a version
// above 4 or too few bytes.
int ParseArchiveHeader(const unsigned char *bytes, size_t length, ArchiveHeader *header);
// Character-set code from the code page (version 4) or 0.
int ArchiveCharset(const ArchiveHeader &header);
// 1 when `c` starts a double-byte character under charset code `charset`.
int IsLeadByte(int charset, unsigned char c);
// The charset code of text in which no byte starts a double-byte character (UTF-8 paths).
const int kSingleByteCharset = -1;

// A checked view of an unscrambled information block.
struct ArchiveTables {
    ArchiveHeader header;
    int charset;
    const unsigned char *info;
    uint32_t entryBytes;
    uint32_t nameTableSize;
    uint32_t entryTableSize;
    uint32_t dirTableSize;
};

// Checks the header against the archive's total size and every record of the
// information block that a lookup can reach: the table offsets, each
// directory record (visited once, so a cycle fails), its entry range, each
// entry's name record and each file's stored range and sizes. A name that
// could leave its folder when written out is refused: empty, "." or "..", or
// holding a separator, a colon or a control character. 0 and the view, or -1
// with `why` set.
int CheckArchiveTables(const ArchiveHeader &header, const unsigned char *info, uint64_t archiveSize,
                       ArchiveTables *tables, const char **why);

ArchiveEntryFields ReadArchiveEntry(const ArchiveTables &tables, uint32_t entryOffset);
ArchiveDirRecord ReadArchiveDir(const ArchiveTables &tables, uint32_t dirOffset);
// The name record's copies: upper case and as written.
const char *ArchiveUpperName(const ArchiveTables &tables, uint32_t nameOffset);
const char *ArchiveWrittenName(const ArchiveTables &tables, uint32_t nameOffset);

// ---- Names and paths ----

// A name record (units, checksum, upper-case copy) made from the component at
// `path` up to the first separator or end; the bytes consumed go to
// *consumed. The record's bytes, 4 + units * 4, or -1 when the name is
// longer than the reader accepts.
struct NameKey {
    uint16_t units;
    uint16_t checksum;
    unsigned char upper[kArchiveMaxNameBytes + 5];
};
int MakeNameKey(const char *path, int charset, NameKey *key, int *consumed);
// The entry offset of the entry of `dirOffset` with that name, of the wanted
// kind (1 directory, 0 file); -1 when there is none.
int64_t FindArchiveEntry(const ArchiveTables &tables, uint32_t dirOffset, const NameKey &key, int wantDirectory);

// Walks `path` from `*dirOffset` (which ends at the directory reached). 1 when
// the whole path names a directory; 0 when a component was not found as a
// directory, with its name key in `last` and *rest pointing at it.
int WalkArchivePath(const ArchiveTables &tables, uint32_t *dirOffset, const char *path, NameKey *last,
                    const char **rest);
// The entry offset of the file that `path` names from `dirOffset`, or -1.
int64_t FindArchiveFile(const ArchiveTables &tables, uint32_t dirOffset, const char *path);

// Listing patterns: `*` and `?`, no backtracking; both upper case.
int MatchArchivePattern(const char *name, const char *pattern, int charset);
// Upper-cases a-z, leaving double-byte characters as they are.
void UpperArchiveName(char *text, int charset);

// ---- Building archives ----

struct ArchiveSourceItem {
    std::string path;          // inside the archive, components split by '/' or '\\'
    int isDirectory;
    uint32_t attributes;       // the directory bit is added for directories
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    std::string data;          // file bytes
};

struct ArchiveBuildOptions {
    int version = 4;           // 1 to 4
    uint32_t codePage = 932;   // version 4
    int pack = 1;              // pack files that get smaller (versions 2 to 4)
    const char *keyText = nullptr;
    int alternativeKey = 0;    // scramble with the alternative key instead
};

// A complete scrambled archive image; missing parent folders are added.
std::vector<unsigned char> BuildArchive(const std::vector<ArchiveSourceItem> &items,
                                        const ArchiveBuildOptions &options);

} // namespace quill

#endif

// The QLA archive format: key, scrambling, packed blocks, checked tables,
// names, path walking, listing patterns and archive building. No system calls
// here; the library's reader and the host tool `qla` share this file.
//
// The key. DeriveArchiveKey repeats the key text end to end to 12 bytes, or
// without a key text fills all 12 bytes with 0xA5, and then sends byte i
// through operation i:
//    0: complement                       6: xor 0xA7
//    1: rotate left 1                    7: xor 0x33, complement
//    2: xor 0x5C                         8: rotate left 4
//    3: rotate left 3, xor 0x1F          9: rotate right 3, xor 0x6E
//    4: rotate left 2, complement       10: rotate left 5, complement
//    5: rotate right 1                  11: xor 0xC9
// The alternative key is twelve bytes of 0x3C. The byte at archive offset k is
// stored xor key[k mod 12].
//
// Packed blocks: 4 bytes unpacked size, 4 bytes packed size (header
// included), the escape byte, then literals and codes. escape escape is one
// escape byte; escape c (c above the escape byte stored plus one) is a match:
// length = c >> 3 (bit 2: one more byte gives bits 5-12), the low two bits the
// width of the distance field (1, 2 or 3 bytes), length + 4 bytes copied from
// distance field + 1 bytes back.
#include "file/archive_format.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace quill {

namespace {

const unsigned char kKeyFill = 0xA5;
const unsigned char kAlternativeKeyByte = 0x3C;

// Operands are promoted to int, so bits pushed past bit 7 are dropped by the cast. For example,
// RotateLeft(0x81, 1) gives 0x03. n is 1 to 7 here.
inline unsigned char RotateLeft(unsigned char b, int n) { return (unsigned char)((b << n) | (b >> (8 - n))); }
inline unsigned char RotateRight(unsigned char b, int n) { return (unsigned char)((b >> n) | (b << (8 - n))); }

// Reads are little-endian. Callers must already know that the bytes exist, because none of these
// readers checks a length.
inline uint16_t Read16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t Read64(const unsigned char *p) { return (uint64_t)Read32(p) | ((uint64_t)Read32(p + 4) << 32); }
// The writers store little-endian into a vector that is already sized and never grow it.
// BuildArchive resizes names, entries and dirs before each Put.
inline void Put16(std::vector<unsigned char> &v, size_t at, uint32_t x) {
    v[at] = (unsigned char)x;
    v[at + 1] = (unsigned char)(x >> 8);
}
inline void Put32(std::vector<unsigned char> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (unsigned char)(x >> (8 * i));
}
inline void Put64(std::vector<unsigned char> &v, size_t at, uint64_t x) {
    Put32(v, at, (uint32_t)x);
    Put32(v, at + 4, (uint32_t)(x >> 32));
}

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A name that, written out as a file or folder name, could name something
// outside its folder. Double-byte characters are stepped over whole, since
// 0x5C is also a trail byte; no code page has a trail byte below 0x40, so a
// slash, colon or control character is refused even there.
bool IsUnsafeName(const char *name, int charset) {
    // The empty name and the two dot names are refused outright, whatever the charset.
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        // A lead byte counts as a pair only when a trail byte follows. A lead byte at the very end
        // is checked as a single byte.
        bool pair = IsLeadByte(charset, *p) && p[1];
        if (pair) p++;
        // After the step, *p is the trail byte of a pair. A backslash is accepted only in that
        // position, while slash, colon and bytes below 0x20 are refused in either position.
        if (*p < 0x20 || *p == '/' || *p == ':' || (*p == '\\' && !pair)) return true;
    }
    return false;
}

} // namespace

// ---- Key and scrambling ----

void DeriveArchiveKey(const char *keyText, unsigned char key[kArchiveKeyBytes]) {
    // A null key text is treated like an empty one.
    size_t length = keyText ? strlen(keyText) : 0;
    // The text is repeated cyclically. For example, "abc" gives a,b,c,a,b,c,a,b,c,a,b,c before the
    // per-position operations below.
    for (int i = 0; i < kArchiveKeyBytes; i++) key[i] = length ? (unsigned char)keyText[i % length] : kKeyFill;
    key[0] = (unsigned char)~key[0];
    key[1] = RotateLeft(key[1], 1);
    key[2] ^= 0x5C;
    key[3] = (unsigned char)(RotateLeft(key[3], 3) ^ 0x1F);
    key[4] = (unsigned char)~RotateLeft(key[4], 2);
    key[5] = RotateRight(key[5], 1);
    key[6] ^= 0xA7;
    key[7] = (unsigned char)~(key[7] ^ 0x33);
    key[8] = RotateLeft(key[8], 4);
    key[9] = (unsigned char)(RotateRight(key[9], 3) ^ 0x6E);
    key[10] = (unsigned char)~RotateLeft(key[10], 5);
    key[11] ^= 0xC9;
}

void AlternativeArchiveKey(unsigned char key[kArchiveKeyBytes]) { memset(key, kAlternativeKeyByte, kArchiveKeyBytes); }

// Scrambling is a plain xor, so the same call both scrambles and unscrambles. keyPosition only
// selects which key byte meets the first byte.
void XorWithArchiveKey(size_t count, void *bytes, uint32_t keyPosition, const unsigned char key[kArchiveKeyBytes]) {
    unsigned char *p = static_cast<unsigned char *>(bytes);
    unsigned int k = keyPosition % kArchiveKeyBytes;
    // Bytes up to a key position that is a multiple of 12, then whole groups of 12.
    while (count && k) {
        *p++ ^= key[k];
        k = (k + 1) % kArchiveKeyBytes;
        count--;
    }
    // The key bytes are copied in memory order, so xoring 32-bit words gives the same result as
    // xoring bytes on any endianness. memcpy avoids unaligned access to p.
    uint32_t words[3];
    memcpy(words, key, sizeof words);
    while (count >= (size_t)kArchiveKeyBytes) {
        uint32_t group[3];
        memcpy(group, p, sizeof group);
        group[0] ^= words[0];
        group[1] ^= words[1];
        group[2] ^= words[2];
        memcpy(p, group, sizeof group);
        p += kArchiveKeyBytes;
        count -= kArchiveKeyBytes;
    }
    // The tail always begins at key position 0, since whole groups ended on a multiple of 12.
    for (size_t i = 0; i < count; i++) p[i] ^= key[i];
}

// ---- Packed blocks ----

int64_t UnpackBlock(const void *packed, size_t available, void *destination) {
    const unsigned char *in = static_cast<const unsigned char *>(packed);
    // The 9 header bytes are the unpacked size, the packed size and the escape byte.
    if (!in || available < kPackedHeaderBytes) return -1;
    uint32_t unpackedSize = Read32(in);
    uint32_t packedSize = Read32(in + 4);
    // The block's own sizes are checked against what the caller holds.
    if (packedSize < kPackedHeaderBytes || packedSize > available) return -1;
    // Size query: with no destination, only the header is checked and the body is not walked.
    if (!destination) return unpackedSize;
    unsigned char *out = static_cast<unsigned char *>(destination);
    const unsigned char escape = in[8];
    const unsigned char *p = in + kPackedHeaderBytes;
    const unsigned char *end = in + packedSize;
    size_t produced = 0;
    // Every extra byte read is preceded by a p >= end test, so nothing beyond packedSize is read.
    while (p < end) {
        unsigned char b = *p++;
        if (b != escape) {
            // produced never exceeds unpackedSize. Each write checks it first, and this keeps the
            // subtraction in the match check from wrapping.
            if (produced >= unpackedSize) return -1;
            out[produced++] = b;
            continue;
        }
        if (p >= end) return -1;
        unsigned int c = *p++;
        if (c == escape) {
            if (produced >= unpackedSize) return -1;
            out[produced++] = escape;
            continue;
        }
        // The packer shifted codes at or above the escape value up by one, freeing the escape
        // value to mean a literal escape. For example, with escape 0x10, a stored 0x11 becomes
        // code 0x10.
        if (c > escape) c--;
        // Code layout: bits 7-3 are the low five length bits, bit 2 says an extra length byte
        // follows, and bits 1-0 are the distance width minus one. For example, code 0x2D has
        // length 5, an extension and width 2.
        size_t length = c >> 3;
        if (c & 4) {
            if (p >= end) return -1;
            length |= (size_t)*p++ << 5;
        }
        unsigned int width = (c & 3) + 1;
        // Low bits 3 (width 4) are never produced by PackBlock and are refused.
        if (width == 4 || (size_t)(end - p) < width) return -1;
        size_t distance = p[0];
        if (width >= 2) distance |= (size_t)p[1] << 8;
        if (width == 3) distance |= (size_t)p[2] << 16;
        p += width;
        length += 4;
        distance += 1;
        // A match may neither reach before the output's start nor run past its end.
        if (distance > produced || length > unpackedSize - produced) return -1;
        unsigned char *to = out + produced;
        // When the source ends at or before the destination start, the ranges do not overlap and
        // one memcpy suffices.
        if (distance >= length) {
            memcpy(to, to - distance, length);
        } else {
            // Overlapping: the pattern of `distance` bytes, then doubling.
            size_t step = distance, left = length;
            unsigned char *at = to;
            while (left) {
                size_t n = std::min(step, left);
                memcpy(at, at - step, n);
                at += n;
                left -= n;
                step *= 2;
            }
        }
        produced += length;
    }
    // A block that ends before filling its claimed size is rejected, so a success always fills the
    // whole destination.
    if (produced != unpackedSize) return -1;
    return unpackedSize;
}

uint64_t PackedBlockLimit(uint32_t packedSize) {
    const uint64_t kLongestMatch = 8195, kLongestMatchCode = 4;
    // The test runs before the subtraction, so a packed size below the header cannot wrap to a
    // huge limit.
    if (packedSize < kPackedHeaderBytes) return 0;
    return (uint64_t)(packedSize - kPackedHeaderBytes) * kLongestMatch / kLongestMatchCode;
}

std::vector<unsigned char> PackBlock(const void *source, size_t size) {
    std::vector<unsigned char> block;
    const unsigned char *in = static_cast<const unsigned char *>(source);
    // Inputs under 8 bytes or over 0x7FFFFFFF give an empty vector, which BuildArchive stores as
    // plain data. The upper limit also keeps positions within the int32 chain arrays.
    if (size < 8 || size > 0x7FFFFFFF) return block;
    size_t counts[256] = {};
    for (size_t i = 0; i < size; i++) counts[in[i]]++;
    // The least frequent byte becomes the escape, with ties going to the lowest value. Every
    // literal occurrence of it costs one extra byte.
    unsigned char escape = 0;
    for (int b = 1; b < 256; b++)
        if (counts[b] < counts[escape]) escape = (unsigned char)b;

    const int kHashBits = 16;
    const int kMaxChain = 32;
    const size_t kMaxLength = 8195;
    const size_t kMaxDistance = 16777216;
    // Hash chains: head holds the newest position for each 16-bit hash, previous links each
    // position to the older one with the same hash, and -1 ends a chain.
    std::vector<int32_t> head((size_t)1 << kHashBits, -1);
    std::vector<int32_t> previous(size, -1);
    auto hashAt = [&](size_t at) {
        // The hash covers the 4 bytes at `at`. Callers ensure at + 4 <= size.
        uint32_t x = Read32(in + at) * 2654435761u;
        return x >> (32 - kHashBits);
    };
    auto insert = [&](size_t at) {
        // The last three positions are never inserted, because they lack four bytes to hash.
        if (at + 4 > size) return;
        uint32_t h = hashAt(at);
        previous[at] = head[h];
        head[h] = (int32_t)at;
    };

    block.reserve(size / 2 + 64);
    block.resize(kPackedHeaderBytes);
    size_t pos = 0;
    while (pos < size) {
        size_t bestLength = 0, bestDistance = 0;
        if (pos + 4 <= size) {
            // The limit caps a match both at the longest encodable length and at the input end, so
            // the compare loop stays in bounds.
            size_t limit = std::min(kMaxLength, size - pos);
            int32_t candidate = head[hashAt(pos)];
            // Chains run newest first, so nearer candidates are tried first. Because the test is
            // strictly greater, a later equal-length candidate never replaces a nearer one.
            for (int depth = 0; candidate >= 0 && depth < kMaxChain; depth++) {
                size_t distance = pos - (size_t)candidate;
                // Positions along a chain only decrease, so once one is too far, every later one
                // is farther. 16777216 minus one is the largest 3-byte distance field.
                if (distance > kMaxDistance) break;
                size_t n = 0;
                while (n < limit && in[candidate + n] == in[pos + n]) n++;
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = distance;
                    if (n == limit) break;
                }
                candidate = previous[candidate];
            }
        }
        // The stored field is distance minus one. width 0, 1 or 2 means 1, 2 or 3 field bytes.
        size_t field = bestDistance - 1;
        unsigned int width = field < 0x100 ? 0 : field < 0x10000 ? 1 : 2;
        // The cost counts the escape, the code, the optional length byte and the field bytes. For
        // example, bestLength 5 at distance 300 needs width 1 and costs 4, which is less than 5,
        // so the match is used.
        size_t cost = 2 + (bestLength - 4 > 31 ? 1 : 0) + width + 1;
        if (bestLength >= 4 && cost < bestLength) {
            size_t length = bestLength - 4;
            // Example: bestLength 44 gives length 40. (40 & 31) << 3 is 64, bit 2 is set, and the
            // extra byte is 40 >> 5 = 1.
            unsigned int c = (unsigned int)((length & 31) << 3) | (length > 31 ? 4u : 0u) | width;
            // The largest code is 254 (width 3 never used), so plus one still fits.
            if (c >= escape) c++;
            block.push_back(escape);
            block.push_back((unsigned char)c);
            if (length > 31) block.push_back((unsigned char)(length >> 5));
            for (unsigned int i = 0; i <= width; i++) block.push_back((unsigned char)(field >> (8 * i)));
            // Every covered position is inserted, so later matches can start inside this one.
            for (size_t i = 0; i < bestLength; i++) insert(pos + i);
            pos += bestLength;
        } else {
            insert(pos);
            // A literal escape byte is written twice, which the unpacker reads as one escape.
            if (in[pos] == escape) block.push_back(escape);
            block.push_back(in[pos]);
            pos++;
        }
        // Packing stops as soon as the output reaches the input's size. The empty result tells the
        // caller to store the bytes plain.
        if (block.size() >= size) return std::vector<unsigned char>();
    }
    // The sizes are known only at the end. block.size() already includes the 9 header bytes, as
    // the unpacker expects.
    Put32(block, 0, (uint32_t)size);
    Put32(block, 4, (uint32_t)block.size());
    block[8] = escape;
    return block;
}

// ---- Header and tables ----

int ParseArchiveHeaderStart(const unsigned char *bytes, size_t length, ArchiveHeader *header) {
    // Only the signature is checked here. The version is judged later by ArchiveHeaderSize.
    if (length < 8 || bytes[0] != 'Q' || bytes[1] != 'L') return -1;
    memset(header, 0, sizeof *header);
    header->signature[0] = 'Q';
    header->signature[1] = 'L';
    header->version = Read16(bytes + 2);
    header->infoSize = Read32(bytes + 4);
    return 0;
}

uint32_t ArchiveHeaderSize(uint32_t version) {
    if (version > (uint32_t)kArchiveMaxVersion) return 0;
    // Every version below 4, including 0, gets the 24-byte header.
    return version == 4 ? kArchiveHeaderBytes : kArchiveHeaderBytesOld;
}

int ParseArchiveHeader(const unsigned char *bytes, size_t length, ArchiveHeader *header) {
    if (ParseArchiveHeaderStart(bytes, length, header) == -1) return -1;
    uint32_t headerSize = ArchiveHeaderSize(header->version);
    if (headerSize == 0 || length < headerSize) return -1;
    header->dataStart = Read32(bytes + 8);
    header->infoOffset = Read32(bytes + 12);
    header->fileTableOffset = Read32(bytes + 16);
    header->dirTableOffset = Read32(bytes + 20);
    // Older versions carry no code page, so ArchiveCharset gives charset 0 for them.
    header->codePage = header->version == 4 ? Read32(bytes + 24) : 0;
    return 0;
}

// Charset 0 and 1 both use the same lead-byte ranges in IsLeadByte, so an unknown code page is
// read like charset 1.
int ArchiveCharset(const ArchiveHeader &header) {
    if (header.version != 4) return 0;
    switch (header.codePage) {
    case 932: return 1;
    case 949: return 2;
    case 950: return 3;
    case 936: return 4;
    default: return 0;
    }
}

int IsLeadByte(int charset, unsigned char c) {
    if (charset == kSingleByteCharset) return 0;
    // Charsets 2 to 4 treat every byte from 0x80 up as a lead byte.
    if (charset >= 2) return c >= 0x80;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// No bounds are checked. entryOffset must come from tables already passed by CheckArchiveTables.
// Version 1 entries are 40 bytes, so byte 40 is read only from version 2 on.
ArchiveEntryFields ReadArchiveEntry(const ArchiveTables &tables, uint32_t entryOffset) {
    const unsigned char *p = tables.info + tables.header.fileTableOffset + entryOffset;
    ArchiveEntryFields e;
    e.nameOffset = Read32(p);
    e.attributes = Read32(p + 4);
    e.creationTime = Read64(p + 8);
    e.lastAccessTime = Read64(p + 16);
    e.lastWriteTime = Read64(p + 24);
    e.dataOffset = Read32(p + 32);
    e.size = Read32(p + 36);
    e.packedSize = tables.header.version >= 2 ? Read32(p + 40) : kArchiveNone;
    return e;
}

ArchiveDirRecord ReadArchiveDir(const ArchiveTables &tables, uint32_t dirOffset) {
    const unsigned char *p = tables.info + tables.header.dirTableOffset + dirOffset;
    ArchiveDirRecord d;
    d.entryOffset = Read32(p);
    d.parentOffset = Read32(p + 4);
    d.entryCount = Read32(p + 8);
    d.firstEntryOffset = Read32(p + 12);
    return d;
}

// A name record holds a 16-bit unit count, a 16-bit checksum, then two zero-padded copies of units
// * 4 bytes each: upper case first, then as written.
const char *ArchiveUpperName(const ArchiveTables &tables, uint32_t nameOffset) {
    return reinterpret_cast<const char *>(tables.info + nameOffset + 4);
}

const char *ArchiveWrittenName(const ArchiveTables &tables, uint32_t nameOffset) {
    uint32_t units = Read16(tables.info + nameOffset);
    // For example, units 3 puts the written copy 4 + 12 = 16 bytes into the record.
    return reinterpret_cast<const char *>(tables.info + nameOffset + 4 + units * 4);
}

int CheckArchiveTables(const ArchiveHeader &header, const unsigned char *info, uint64_t archiveSize,
                       ArchiveTables *tables, const char **why) {
    const char *unused;
    // `why` is optional, and messages go to a local when it is null.
    if (!why) why = &unused;
    uint32_t headerSize = ArchiveHeaderSize(header.version);
    // The comma operator stores the message and then returns -1.
    if (headerSize == 0) return *why = "version above 4", -1;
    if (archiveSize < headerSize) return *why = "shorter than its header", -1;
    // The sums are done in 64 bits so that large offsets cannot wrap past the size checks.
    if ((uint64_t)header.infoOffset + header.infoSize > archiveSize) return *why = "information block past the end", -1;
    if (header.dataStart > archiveSize) return *why = "data start past the end", -1;
    // The info block is laid out as the name table from 0, the entry table, then the directory
    // table up to infoSize. The directory table must hold at least the root record, so reading
    // record 0 below is in bounds.
    if (header.fileTableOffset > header.dirTableOffset || header.dirTableOffset > header.infoSize ||
        header.infoSize - header.dirTableOffset < kArchiveDirRecordBytes)
        return *why = "table offsets outside the information block", -1;

    ArchiveTables t;
    t.header = header;
    t.charset = ArchiveCharset(header);
    t.info = info;
    t.entryBytes = header.version == 1 ? kArchiveEntryBytesV1 : kArchiveEntryBytes;
    t.nameTableSize = header.fileTableOffset;
    t.entryTableSize = header.dirTableOffset - header.fileTableOffset;
    t.dirTableSize = header.infoSize - header.dirTableOffset;

    // Every directory reachable from the root is checked once; meeting one a
    // second time means a cycle or a shared record.
    std::vector<unsigned char> visited(t.dirTableSize / kArchiveDirRecordBytes, 0);
    std::vector<uint32_t> pending(1, 0);
    visited[0] = 1;
    // Record 0 is the root. It alone must have no parent, which is what lets WalkArchivePath
    // refuse ".." at the root.
    if (ReadArchiveDir(t, 0).parentOffset != kArchiveNone) return *why = "root with a parent", -1;
    while (!pending.empty()) {
        uint32_t dirOffset = pending.back();
        pending.pop_back();
        ArchiveDirRecord dir = ReadArchiveDir(t, dirOffset);
        // The 64-bit product keeps a huge entryCount from wrapping. After this check, every
        // entryOffset below is in the entry table.
        if ((uint64_t)dir.firstEntryOffset + (uint64_t)dir.entryCount * t.entryBytes > t.entryTableSize)
            return *why = "directory entries past the entry table", -1;
        for (uint32_t i = 0; i < dir.entryCount; i++) {
            uint32_t entryOffset = dir.firstEntryOffset + i * t.entryBytes;
            ArchiveEntryFields e = ReadArchiveEntry(t, entryOffset);
            // The unit count and checksum must fit before they are read.
            if ((uint64_t)e.nameOffset + 4 > t.nameTableSize) return *why = "name record past the name table", -1;
            uint32_t units = Read16(info + e.nameOffset);
            // A 259-byte name plus its zero needs 65 units, so units * 4 may not exceed 260. Both
            // copies must lie in the name table; for example, 65 units make a 524-byte record.
            if (units == 0 || units * 4 > (uint32_t)kArchiveMaxNameBytes + 1 ||
                (uint64_t)e.nameOffset + 4 + units * 8 > t.nameTableSize)
                return *why = "name record past the name table", -1;
            // Each copy's last byte must be zero, so string reads of either copy stop inside the
            // record.
            if (info[e.nameOffset + 4 + units * 4 - 1] != 0 || info[e.nameOffset + 4 + units * 8 - 1] != 0)
                return *why = "name without its terminating zero", -1;
            // The written copy is tested, because that is the form written out as a file or folder
            // name.
            if (IsUnsafeName(ArchiveWrittenName(t, e.nameOffset), t.charset))
                return *why = "name that leaves its folder", -1;
            if (e.attributes & kArchiveDirectoryBit) {
                if (e.dataOffset % kArchiveDirRecordBytes != 0 ||
                    (uint64_t)e.dataOffset + kArchiveDirRecordBytes > t.dirTableSize)
                    return *why = "directory record past the directory table", -1;
                uint32_t index = e.dataOffset / kArchiveDirRecordBytes;
                // Marking records prevents both cycles and two entries sharing one record. Each
                // record is queued at most once, so the loop ends.
                if (visited[index]) return *why = "directory reached twice", -1;
                // The parent must point back at the record being scanned, so ".." in
                // WalkArchivePath retraces the same tree.
                if (ReadArchiveDir(t, e.dataOffset).parentOffset != dirOffset)
                    return *why = "directory with a wrong parent", -1;
                visited[index] = 1;
                pending.push_back(e.dataOffset);
            } else {
                // A packed file's stored range is its packed size, not its unpacked size.
                if (e.size > 0x7FFFFFFF) return *why = "file larger than 2 GB", -1;
                uint64_t stored = e.size;
                if (e.packedSize != kArchiveNone) {
                    if (e.packedSize < kPackedHeaderBytes) return *why = "packed block shorter than its header", -1;
                    stored = e.packedSize;
                }
                if ((uint64_t)header.dataStart + e.dataOffset + stored > archiveSize)
                    return *why = "file data past the end", -1;
            }
        }
    }
    *tables = t;
    return 0;
}

// ---- Names and paths ----

void UpperArchiveName(char *text, int charset) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++) {
        // Trail bytes are skipped, so a trail byte in a-z is never changed.
        if (IsLeadByte(charset, *p) && p[1]) {
            p++;
        } else if (*p >= 'a' && *p <= 'z') {
            *p = (unsigned char)(*p - 'a' + 'A');
        }
    }
}

int MakeNameKey(const char *path, int charset, NameKey *key, int *consumed) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(path);
    int length = 0;
    uint32_t sum = 0;
    while (*p && !IsSeparator((char)*p)) {
        // A lead byte at the end of the text counts as one byte.
        int n = IsLeadByte(charset, *p) && p[1] ? 2 : 1;
        // The length is checked before writing, so key->upper never gets more than 259 name bytes.
        if (length + n > kArchiveMaxNameBytes) return -1;
        for (int i = 0; i < n; i++) {
            unsigned char c = p[i];
            // Only single-byte a-z is upper-cased. The checksum sums the upper-cased bytes,
            // matching the stored upper copy.
            if (n == 1 && c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
            key->upper[length++] = c;
            sum += c;
        }
        p += n;
    }
    // units is the number of 4-byte groups that hold the name plus at least one zero. For example,
    // length 5 gives 2 units, length 4 also gives 2, and length 0 gives 1.
    key->units = (uint16_t)((length + 4) / 4);
    // For example, "AB" gives 0x41 + 0x42 = 0x83. Only the low 16 bits of the sum are kept.
    key->checksum = (uint16_t)sum;
    // The padding is zeroed so that memcmp against a stored record also compares the padding.
    memset(key->upper + length, 0, key->units * 4 - length);
    if (consumed) *consumed = (int)(p - reinterpret_cast<const unsigned char *>(path));
    // The returned size leaves out the written copy.
    return 4 + key->units * 4;
}

int64_t FindArchiveEntry(const ArchiveTables &tables, uint32_t dirOffset, const NameKey &key, int wantDirectory) {
    ArchiveDirRecord dir = ReadArchiveDir(tables, dirOffset);
    for (uint32_t i = 0; i < dir.entryCount; i++) {
        uint32_t entryOffset = dir.firstEntryOffset + i * tables.entryBytes;
        const unsigned char *e = tables.info + tables.header.fileTableOffset + entryOffset;
        // The kind is filtered first, so a file and a folder with the same name are found
        // separately.
        if (((Read32(e + 4) & kArchiveDirectoryBit) != 0) != (wantDirectory != 0)) continue;
        const unsigned char *name = tables.info + Read32(e);
        // Units and checksum are a cheap reject before memcmp. Both sides are upper case, so a-z
        // matches without regard to case, and the first match wins.
        if (Read16(name) != key.units || Read16(name + 2) != key.checksum) continue;
        if (memcmp(name + 4, key.upper, key.units * 4) == 0) return entryOffset;
    }
    return -1;
}

int WalkArchivePath(const ArchiveTables &tables, uint32_t *dirOffset, const char *path, NameKey *last,
                    const char **rest) {
    uint32_t dir = *dirOffset;
    const char *p = path;
    while (*p) {
        NameKey key;
        int consumed = 0;
        // A component that is too long makes the whole walk fail with -1.
        if (MakeNameKey(p, tables.charset, &key, &consumed) == -1) return -1;
        // consumed 0 means p sits on a separator. After a doubled separator, as in "a//b", the
        // walk also restarts at the root.
        if (consumed == 0) {
            dir = 0; // a leading separator starts at the root
        } else if (consumed == 1 && p[0] == '.') {
        } else if (consumed == 2 && p[0] == '.' && p[1] == '.') {
            uint32_t parent = ReadArchiveDir(tables, dir).parentOffset;
            // ".." at the root fails the walk.
            if (parent == kArchiveNone) return -1;
            dir = parent;
        } else {
            int64_t found = FindArchiveEntry(tables, dir, key, 1);
            // The walk stops at the first component that is not a directory. rest may still hold
            // further components, and *dirOffset holds the last directory reached.
            if (found < 0) {
                if (last) *last = key;
                if (rest) *rest = p;
                *dirOffset = dir;
                return 0;
            }
            // A directory entry's dataOffset is its record offset in the directory table.
            dir = ReadArchiveEntry(tables, (uint32_t)found).dataOffset;
        }
        p += consumed;
        // One separator is skipped. A trailing separator ends the loop, and an empty path returns
        // 1 with the directory unchanged.
        if (IsSeparator(*p)) p++;
    }
    *dirOffset = dir;
    return 1;
}

int64_t FindArchiveFile(const ArchiveTables &tables, uint32_t dirOffset, const char *path) {
    NameKey key;
    const char *rest = nullptr;
    // Result 1 means the path named a directory (or was empty), so it names no file.
    if (WalkArchivePath(tables, &dirOffset, path, &key, &rest) != 0) return -1;
    // Only the last component may be missing as a directory: it names the file.
    int consumed = 0;
    // This call only measures the component again. It cannot fail, because the walk already built
    // this same key.
    MakeNameKey(rest, tables.charset, &key, &consumed);
    // Anything after the component means a middle folder is missing, as in "x/y" without folder x,
    // or the path has a trailing separator.
    if (rest[consumed] != 0) return -1;
    return FindArchiveEntry(tables, dirOffset, key, 0);
}

int MatchArchivePattern(const char *name, const char *pattern, int charset) {
    const unsigned char *n = reinterpret_cast<const unsigned char *>(name);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern);
    for (;;) {
        if (!*p && !*n) return 1;
        // A double-byte character in the pattern must match both bytes exactly; '?' and '*' have
        // no meaning inside a pair.
        if (IsLeadByte(charset, *p) && p[1]) {
            if (n[0] != p[0] || n[1] != p[1]) return 0;
            n += 2;
            p += 2;
            continue;
        }
        // Consecutive stars act as one.
        if (*p == '*') {
            while (*p == '*') p++;
            // A star stands for at least one byte.
            if (!*n) return 0;
            if (!*p) return 1;
            // The star ends at the first occurrence of the next pattern byte. For example, "*.TXT"
            // against "README.TXT" jumps to the dot, then matches "TXT" byte by byte.
            const unsigned char *at = reinterpret_cast<const unsigned char *>(strchr(reinterpret_cast<const char *>(n), *p));
            if (!at) return 0;
            n = at + 1;
            p++;
            continue;
        }
        // One side has ended while the other has not.
        if (!*p || !*n) return 0;
        // '?' matches any single byte, including a lone lead byte.
        if (*p != '?' && *p != *n) return 0;
        n++;
        p++;
    }
}

// ---- Building archives ----

namespace {

// A tree node for building. item points into the caller's items, or is null for an implied folder,
// and children are indices into the node vector.
struct BuildNode {
    std::string name;
    int isDirectory;
    const ArchiveSourceItem *item;
    std::vector<size_t> children;
};

// Names match without regard to a-z case and only with the same kind, mirroring FindArchiveEntry.
// A repeated path therefore returns the existing node.
size_t FindOrAddChild(std::vector<BuildNode> &nodes, size_t parent, const std::string &name, int isDirectory,
                      int charset) {
    std::string upper = name;
    UpperArchiveName(&upper[0], charset);
    for (size_t child : nodes[parent].children) {
        std::string other = nodes[child].name;
        UpperArchiveName(&other[0], charset);
        if (other == upper && nodes[child].isDirectory == isDirectory) return child;
    }
    // Indices are used rather than references, because push_back may reallocate the nodes.
    nodes.push_back(BuildNode{name, isDirectory, nullptr, {}});
    nodes[parent].children.push_back(nodes.size() - 1);
    return nodes.size() - 1;
}

} // namespace

std::vector<unsigned char> BuildArchive(const std::vector<ArchiveSourceItem> &items, const ArchiveBuildOptions &options) {
    // The probe header exists only so that ArchiveCharset can be reused; versions below 4 give
    // charset 0.
    ArchiveHeader probe = {};
    probe.version = (uint16_t)options.version;
    probe.codePage = options.codePage;
    int charset = ArchiveCharset(probe);

    std::vector<BuildNode> nodes(1, BuildNode{"", 1, nullptr, {}});
    for (const ArchiveSourceItem &item : items) {
        std::vector<std::string> parts;
        std::string part;
        // Splitting keeps double-byte pairs whole, so a 0x5C trail byte does not split a name.
        // Empty parts from leading or doubled separators are dropped.
        for (size_t i = 0; i < item.path.size(); i++) {
            unsigned char c = (unsigned char)item.path[i];
            if (IsLeadByte(charset, c) && i + 1 < item.path.size()) {
                part += item.path[i];
                part += item.path[++i];
            } else if (IsSeparator((char)c)) {
                if (!part.empty()) parts.push_back(part);
                part.clear();
            } else {
                part += (char)c;
            }
        }
        if (!part.empty()) parts.push_back(part);
        // Items whose path has no component are skipped.
        if (parts.empty()) continue;
        size_t at = 0;
        // Intermediate components are always folders. Missing ones are added with no item, so
        // their attributes and times are written as 0.
        for (size_t i = 0; i + 1 < parts.size(); i++) at = FindOrAddChild(nodes, at, parts[i], 1, charset);
        at = FindOrAddChild(nodes, at, parts.back(), item.isDirectory ? 1 : 0, charset);
        // A later item with the same path and kind replaces the earlier item on that node.
        nodes[at].item = &item;
    }

    const uint32_t entryBytes = options.version == 1 ? kArchiveEntryBytesV1 : kArchiveEntryBytes;
    std::vector<unsigned char> names, entries, dirs, data;
    // Directories in breadth-first order; a directory's record index is given
    // when it is queued, so its entry can point at it at once.
    std::vector<size_t> queue(1, 0);
    // Both arrays are filled when a directory is queued, before its record is written. The root
    // keeps kArchiveNone for both, as CheckArchiveTables requires of record 0.
    std::vector<uint32_t> parentIndex(nodes.size(), kArchiveNone),
        ownEntry(nodes.size(), kArchiveNone);
    for (size_t q = 0; q < queue.size(); q++) {
        size_t node = queue[q];
        uint32_t recordOffset = (uint32_t)q * kArchiveDirRecordBytes;
        dirs.resize(dirs.size() + kArchiveDirRecordBytes);
        Put32(dirs, recordOffset, ownEntry[node]);
        Put32(dirs, recordOffset + 4, parentIndex[node]);
        Put32(dirs, recordOffset + 8, (uint32_t)nodes[node].children.size());
        // A directory's children are appended together, so they form one contiguous run that
        // starts at the current entry table size.
        Put32(dirs, recordOffset + 12, (uint32_t)entries.size());
        for (size_t child : nodes[node].children) {
            const BuildNode &c = nodes[child];
            uint32_t entryOffset = (uint32_t)entries.size();
            entries.resize(entries.size() + entryBytes);
            // Name record: units, checksum, upper-case copy, written copy.
            NameKey key;
            MakeNameKey(c.name.c_str(), charset, &key, nullptr);
            uint32_t nameOffset = (uint32_t)names.size();
            // The record is zero-filled, and units * 4 is always more than the name length. The
            // written copy therefore ends in zero padding.
            names.resize(names.size() + 4 + key.units * 8, 0);
            Put16(names, nameOffset, key.units);
            Put16(names, nameOffset + 2, key.checksum);
            memcpy(&names[nameOffset + 4], key.upper, key.units * 4);
            memcpy(&names[nameOffset + 4 + key.units * 4], c.name.data(), c.name.size());

            const ArchiveSourceItem *item = c.item;
            uint32_t attributes = item ? item->attributes : 0;
            Put32(entries, entryOffset, nameOffset);
            Put64(entries, entryOffset + 8, item ? item->creationTime : 0);
            Put64(entries, entryOffset + 16, item ? item->lastAccessTime : 0);
            Put64(entries, entryOffset + 24, item ? item->lastWriteTime : 0);
            if (c.isDirectory) {
                Put32(entries, entryOffset + 4, attributes | kArchiveDirectoryBit);
                ownEntry[child] = entryOffset;
                parentIndex[child] = recordOffset;
                // The child's record index is the queue slot it is about to take.
                Put32(entries, entryOffset + 32, (uint32_t)queue.size() * kArchiveDirRecordBytes);
                // Folders store size 0 and no packed block.
                Put32(entries, entryOffset + 36, 0);
                if (entryBytes > 40) Put32(entries, entryOffset + 40, kArchiveNone);
                queue.push_back(child);
            } else {
                const std::string empty;
                const std::string &bytes = item ? item->data : empty;
                Put32(entries, entryOffset + 4, attributes & ~kArchiveDirectoryBit);
                // Offsets are relative to dataStart. Files are stored back to back in
                // breadth-first order.
                Put32(entries, entryOffset + 32, (uint32_t)data.size());
                Put32(entries, entryOffset + 36, (uint32_t)bytes.size());
                std::vector<unsigned char> packed;
                // Only versions 2 and up are packed. An empty PackBlock result means the bytes are
                // stored plain.
                if (options.pack && options.version >= 2) packed = PackBlock(bytes.data(), bytes.size());
                if (!packed.empty()) {
                    Put32(entries, entryOffset + 40, (uint32_t)packed.size());
                    data.insert(data.end(), packed.begin(), packed.end());
                } else {
                    if (entryBytes > 40) Put32(entries, entryOffset + 40, kArchiveNone);
                    data.insert(data.end(), bytes.begin(), bytes.end());
                }
            }
        }
    }

    // The image is laid out as the header, the file data, then the info block of names, entries
    // and directories. The table offsets are relative to the info block's start.
    uint32_t headerSize = ArchiveHeaderSize((uint32_t)options.version);
    std::vector<unsigned char> image(headerSize, 0);
    uint32_t dataStart = headerSize;
    uint32_t infoOffset = dataStart + (uint32_t)data.size();
    uint32_t infoSize = (uint32_t)(names.size() + entries.size() + dirs.size());
    image[0] = 'Q';
    image[1] = 'L';
    Put16(image, 2, (uint32_t)options.version);
    Put32(image, 4, infoSize);
    Put32(image, 8, dataStart);
    Put32(image, 12, infoOffset);
    Put32(image, 16, (uint32_t)names.size());
    Put32(image, 20, (uint32_t)(names.size() + entries.size()));
    // Only the version 4 header has room for the code page.
    if (options.version == 4) Put32(image, 24, options.codePage);
    image.insert(image.end(), data.begin(), data.end());
    image.insert(image.end(), names.begin(), names.end());
    image.insert(image.end(), entries.begin(), entries.end());
    image.insert(image.end(), dirs.begin(), dirs.end());

    unsigned char key[kArchiveKeyBytes];
    if (options.alternativeKey) {
        AlternativeArchiveKey(key);
    } else {
        DeriveArchiveKey(options.keyText, key);
    }
    // The whole image is scrambled from key position 0, header included, so a reader must
    // unscramble the signature before parsing.
    XorWithArchiveKey(image.size(), image.data(), 0, key);
    return image;
}

} // namespace quill

// The archive format on its own: packed blocks (hand-made and from the
// packer), the key and scrambling, and table checks on damaged images.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

namespace {

// Builds a packed block by hand: a 9-byte header of the unpacked size and the packed size, both
// little-endian, then the escape byte, then the codes as given. The packed size counts the header,
// so three codes and no delta give 12. packedSizeDelta skews it so the header disagrees with the
// bytes actually held.
std::vector<unsigned char> Block(uint32_t unpackedSize, unsigned char escape, const std::vector<unsigned char> &codes,
                                 int packedSizeDelta = 0) {
    std::vector<unsigned char> b(9);
    uint32_t packedSize = (uint32_t)(9 + codes.size() + packedSizeDelta);
    for (int i = 0; i < 4; i++) {
        b[i] = (unsigned char)(unpackedSize >> (8 * i));
        b[4 + i] = (unsigned char)(packedSize >> (8 * i));
    }
    b[8] = escape;
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

std::string Bytes(uint32_t seed, size_t size) {
    std::string s(size, '\0');
    // Deterministic xorshift bytes, keeping only the top byte of each state. The same seed always
    // gives the same string, so calling this twice repeats a stretch exactly.
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

// One row of the unpack table. An expectedLength of 0 means the block must be rejected. A null
// expected with a nonzero length means every output byte must be 'q'.
struct UnpackCase {
    const char *what;
    uint32_t unpackedSize;
    unsigned char escape;
    std::vector<unsigned char> codes;
    int packedSizeDelta;
    const char *expected; // null: rejected
    size_t expectedLength;
};

// Every output is checked inside a guarded buffer: bytes past the unpacked
// size must stay untouched.
TEST(UnpackBlockTest, TableOfBlocks) {
    // After the escape, the code's low two bits give one to three distance bytes, and width code 3
    // is invalid. Bit 2 adds a byte holding the length's high bits. The bits above hold the length
    // less 4, and the distance is stored less one. In the extended row the code keeps 295 & 31 and
    // the extra byte holds 295 >> 5, so the match is 295 + 4 = 299 bytes after the literal, 300 in
    // all.
    const UnpackCase cases[] = {
        {"escape twice is one escape byte", 1, 0xEE, {0xEE, 0xEE}, 0, "\xEE", 1},
        {"distance 1 length 10 after a literal", 11, 0xEE, {'A', 0xEE, (6 << 3) | 0, 0}, 0, "AAAAAAAAAAA", 11},
        {"code above the escape byte is stored plus one", 9, 0x10, {'x', 'y', 'z', 0x10, 0x11, 2}, 0, "xyzxyzxyz", 9},
        {"two-byte distance", 6, 0xEE, {'a', 'b', 0xEE, 1, 1, 0}, 0, "ababab", 6},
        {"extended length", 300, 0xEE, {'q', 0xEE, (uint8_t)((((295) & 31) << 3) | 4), (uint8_t)(295 >> 5), 0}, 0,
         nullptr, 300},
        {"distance before the output start", 5, 0xEE, {'A', 0xEE, 0, 1}, 0, nullptr, 0},
        {"match past the unpacked size", 4, 0xEE, {'A', 0xEE, (6 << 3), 0}, 0, nullptr, 0},
        {"literal past the unpacked size", 1, 0xEE, {'A', 'B'}, 0, nullptr, 0},
        {"stream ends inside a code", 5, 0xEE, {'A', 0xEE}, 0, nullptr, 0},
        {"stream ends inside a distance", 5, 0xEE, {'A', 'B', 0xEE, 1, 0}, 0, nullptr, 0},
        {"width code 3", 5, 0xEE, {'A', 0xEE, 3, 0, 0, 0}, 0, nullptr, 0},
        {"stream shorter than the unpacked size", 9, 0xEE, {'A', 'B'}, 0, nullptr, 0},
        {"packed size past the bytes held", 2, 0xEE, {'A', 'B'}, 5, nullptr, 0},
        {"packed size below the header", 2, 0xEE, {}, -3, nullptr, 0},
    };
    for (const UnpackCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> block = Block(c.unpackedSize, c.escape, c.codes, c.packedSizeDelta);
        // 64 guard bytes of 0xCD follow the room the header asks for, so a write past the unpacked
        // size shows up even when the call fails.
        std::vector<unsigned char> out(c.unpackedSize + 64, 0xCD);
        int64_t got = UnpackBlock(block.data(), block.size(), out.data());
        // Checked before the result, so a rejected block must not have overrun either.
        for (size_t i = c.unpackedSize; i < out.size(); i++) ASSERT_EQ(out[i], 0xCD) << "written past the end at " << i;
        if (c.expectedLength == 0) {
            EXPECT_EQ(got, -1);
        } else {
            ASSERT_EQ(got, (int64_t)c.expectedLength);
            if (c.expected) EXPECT_EQ(0, memcmp(out.data(), c.expected, c.expectedLength));
            else
                for (size_t i = 0; i < c.expectedLength; i++) ASSERT_EQ(out[i], 'q');
        }
    }
}

TEST(UnpackBlockTest, NullDestinationReturnsTheSizeWithoutReadingTheStream) {
    // The code stream is garbage that would be rejected if it were read.
    std::vector<unsigned char> block = Block(123456, 0x01, {0x01, 0xFF, 0xFF});
    // With no destination only the header is read, so the size comes back even though the codes
    // would fail. A buffer of 8 bytes cannot hold the 9-byte header and is rejected even then.
    EXPECT_EQ(UnpackBlock(block.data(), block.size(), nullptr), 123456);
    EXPECT_EQ(UnpackBlock(block.data(), 8, nullptr), -1);
}

// The densest blocks there are, a literal and then matches of 8195 bytes from
// four-byte codes, stay within the limit, and the limit stays within one
// match of them.
TEST(UnpackBlockTest, LimitCoversTheDensestBlocks) {
    for (uint32_t matches : {1u, 7u, 1000u}) {
        SCOPED_TRACE(matches);
        std::vector<unsigned char> codes(1, 'A');
        // Each match is four bytes: the escape, then the code 0xFC stored as 0xFD because it is
        // above the escape, then a length byte of 0xFF and a one-byte distance of 1. Its length is
        // (31 | 0xFF << 5) + 4 = 8195, copied from the run of 'A's.
        for (uint32_t i = 0; i < matches; i++) codes.insert(codes.end(), {0xEE, (31 << 3 | 4) + 1, 0xFF, 0});
        const uint64_t unpacked = 1 + 8195ull * matches;
        std::vector<unsigned char> block = Block((uint32_t)unpacked, 0xEE, codes);
        std::vector<unsigned char> out(unpacked);
        ASSERT_EQ(UnpackBlock(block.data(), block.size(), out.data()), (int64_t)unpacked);
        // A block of 9 + 1 + 4m bytes may unpack to 1 + 8195m bytes. The limit must admit that
        // without exceeding it by a whole match.
        EXPECT_GE(PackedBlockLimit((uint32_t)block.size()), unpacked);
        EXPECT_LT(PackedBlockLimit((uint32_t)block.size()), unpacked + 8195);
    }
    // Nine bytes is a header with no codes, and three bytes cannot hold a header, so neither may
    // unpack to anything.
    EXPECT_EQ(PackedBlockLimit(9), 0u);
    EXPECT_EQ(PackedBlockLimit(3), 0u);
}

TEST(UnpackBlockTest, TruncatedEverywhereIsRejected) {
    // Noise, a run, then the same noise again give the packer literals, a run match and a far
    // match, so the cuts land inside every kind of code.
    std::string source = Bytes(3, 5000) + std::string(3000, 'z') + Bytes(3, 5000);
    std::vector<unsigned char> block = PackBlock(source.data(), source.size());
    ASSERT_FALSE(block.empty());
    for (size_t cut = 0; cut < block.size(); cut++) {
        // A shorter buffer with the header's packed size left as it was...
        std::vector<unsigned char> held(block.begin(), block.begin() + cut);
        std::vector<unsigned char> out(source.size());
        ASSERT_EQ(UnpackBlock(held.data(), held.size(), out.data()), -1) << cut;
        // ...and one whose packed size says the stream ends early.
        if (cut < 9) continue;
        std::vector<unsigned char> shortened = held;
        // Writes cut as the little-endian packed size, so the header and the held bytes agree and
        // only the code stream is short.
        for (int i = 0; i < 4; i++) shortened[4 + i] = (unsigned char)(cut >> (8 * i));
        ASSERT_EQ(UnpackBlock(shortened.data(), shortened.size(), out.data()), -1) << cut;
    }
}

TEST(PackBlockTest, RoundTripsAndNeverEmitsTheEscapeAsCodeOrWidthThree) {
    struct Source {
        const char *what;
        std::string bytes;
    };
    std::string mixed;
    // Repeated names with a counter mix short matches with literals, and over 4000 rounds the
    // appended byte takes every value.
    for (int i = 0; i < 4000; i++) mixed += "tile" + std::to_string(i % 37) + (char)(i & 0xFF);
    std::string allBytes;
    // Every byte value occurs, so whatever escape the packer picks also appears in the data and
    // must be written as the escape twice.
    for (int r = 0; r < 64; r++)
        for (int b = 0; b < 256; b++) allBytes += (char)b;
    // The far repeat sits 70000 bytes back, which a stored distance of 69999 cannot reach in two
    // bytes, so it needs a three-byte distance.
    const Source sources[] = {
        {"long run", std::string(100000, '\x07')},
        {"text", mixed},
        {"every byte value repeated", allBytes},
        {"far repeat", Bytes(9, 70000) + Bytes(9, 70000)},
        {"noise then run", Bytes(5, 300) + std::string(9000, 'a') + Bytes(6, 300)},
    };
    for (const Source &s : sources) {
        SCOPED_TRACE(s.what);
        std::vector<unsigned char> block = PackBlock(s.bytes.data(), s.bytes.size());
        ASSERT_FALSE(block.empty());
        // The packer returns a block only when it is smaller than its source. The noise at the end
        // gets an empty result instead.
        ASSERT_LT(block.size(), s.bytes.size());
        // Walk the codes: an escape is followed by the escape (literal) or a
        // code that is neither the escape nor of width 3.
        unsigned char escape = block[8];
        // Literals are stepped over one byte at a time. At an escape the walk reads the code and
        // undoes the plus-one storage for codes above the escape. It then skips the optional
        // length byte and the one to three distance bytes, so the next escape it finds starts a
        // new code.
        for (size_t i = 9; i < block.size(); i++) {
            if (block[i] != escape) continue;
            ASSERT_LT(i + 1, block.size());
            unsigned int c = block[++i];
            if (c == escape) continue;
            if (c > escape) c--;
            ASSERT_NE(c & 3, 3u);
            if (c & 4) i++;
            // This leaves i on the last distance byte, and the loop's increment moves past it.
            i += (c & 3) + 1;
        }
        std::string back(s.bytes.size(), '\0');
        ASSERT_EQ(UnpackBlock(block.data(), block.size(), &back[0]), (int64_t)s.bytes.size());
        EXPECT_EQ(back, s.bytes);
    }
    std::string noise = Bytes(11, 4096);
    EXPECT_TRUE(PackBlock(noise.data(), noise.size()).empty()) << "noise cannot get smaller";
}

TEST(ArchiveKeyTest, ScramblingIsItsOwnInverseAtAnyKeyPosition) {
    unsigned char key[kArchiveKeyBytes];
    DeriveArchiveKey("pass", key);
    std::string plain = Bytes(1, 1000);
    // Starts of 11, 12 and 13 straddle the point where the 12-byte key wraps, and a length of 0
    // must leave the text unchanged.
    for (uint32_t start : {0u, 1u, 11u, 12u, 13u, 100u}) {
        for (size_t length : {(size_t)0, (size_t)5, (size_t)12, (size_t)37, (size_t)1000}) {
            std::string whole = plain.substr(0, length);
            // Scrambling all at once equals scrambling byte by byte at each position.
            std::string oneByOne = whole;
            XorWithArchiveKey(whole.size(), &whole[0], start, key);
            // The reference rule: byte i is XORed with key byte (start + i) mod 12.
            for (size_t i = 0; i < oneByOne.size(); i++) oneByOne[i] ^= key[(start + i) % 12];
            ASSERT_EQ(whole, oneByOne) << start << " " << length;
            // XOR with the same key bytes a second time restores the plain text.
            XorWithArchiveKey(whole.size(), &whole[0], start, key);
            ASSERT_EQ(whole, plain.substr(0, length));
        }
    }
}

// The derived keys, worked out by hand from the twelve byte operations for no
// key text, a short one that repeats, and one longer than the key.
TEST(ArchiveKeyTest, DerivedKeysArePinned) {
    // The keys are pinned by value, so any change to the derivation fails here even when
    // scrambling and unscrambling still agree.
    const struct {
        const char *text;
        unsigned char key[kArchiveKeyBytes];
    } cases[] = {
        {nullptr, {0x5A, 0x4B, 0xF9, 0x32, 0x69, 0xD2, 0x02, 0x69, 0x5A, 0xDA, 0x4B, 0x6C}},
        {"abc", {0x9E, 0xC4, 0x3F, 0x14, 0x76, 0xB1, 0xC6, 0xAE, 0x36, 0x42, 0xB3, 0xAA}},
        {"QuillArchiveKey!", {0xAE, 0xEA, 0x35, 0x7C, 0x4E, 0xA0, 0xD5, 0xAF, 0x86, 0x43, 0x31, 0xAC}},
    };
    for (const auto &c : cases) {
        unsigned char key[kArchiveKeyBytes];
        DeriveArchiveKey(c.text, key);
        for (int i = 0; i < kArchiveKeyBytes; i++)
            EXPECT_EQ(key[i], c.key[i]) << (c.text ? c.text : "(none)") << " byte " << i;
    }
}

TEST(ArchiveKeyTest, KeyTextRepeatsAndDefaultsDiffer) {
    unsigned char a[12], b[12], c[12], none[12], empty[12], alt[12];
    DeriveArchiveKey("abc", a);
    // Equal keys show that only the first 12 bytes of key text count and that shorter text is
    // repeated to fill them.
    DeriveArchiveKey("abcabcabcabcXYZ", b); // the first 12 bytes are the same
    DeriveArchiveKey("abd", c);
    DeriveArchiveKey(nullptr, none);
    DeriveArchiveKey("", empty);
    AlternativeArchiveKey(alt);
    EXPECT_EQ(0, memcmp(a, b, 12));
    EXPECT_NE(0, memcmp(a, c, 12));
    // No key text and empty key text give the same key. The alternative key differs from it, and
    // its 12 bytes are all equal.
    EXPECT_EQ(0, memcmp(none, empty, 12));
    EXPECT_NE(0, memcmp(none, alt, 12));
    for (int i = 1; i < 12; i++) EXPECT_EQ(alt[i], alt[0]);
}

// ---- Tables ----

std::vector<unsigned char> Unscrambled(std::vector<unsigned char> image) {
    // Built images come out scrambled from offset 0 with the key of no text, so the same XOR
    // undoes that before the tables are read.
    unsigned char key[12];
    DeriveArchiveKey(nullptr, key);
    XorWithArchiveKey(image.size(), image.data(), 0, key);
    return image;
}

// Returns 0 on a sound image, or -1 with why naming what failed. The header and the info-block
// bounds are checked here, so the table check only ever gets a pointer inside the image.
int Check(const std::vector<unsigned char> &plain, const char **why) {
    ArchiveHeader header;
    if (ParseArchiveHeader(plain.data(), plain.size(), &header) == -1) return *why = "header", -1;
    ArchiveTables tables;
    // The sum is taken in 64 bits, so an offset and size that wrap in 32 bits still count as past
    // the end.
    if ((uint64_t)header.infoOffset + header.infoSize > plain.size()) return *why = "info", -1;
    return CheckArchiveTables(header, plain.data() + header.infoOffset, plain.size(), &tables, why);
}

uint32_t Get32(const std::vector<unsigned char> &v, size_t at) {
    // The top byte is widened before shifting, so a byte of 0x80 or more does not shift into the
    // sign bit of an int.
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | ((uint32_t)v[at + 3] << 24);
}
void Set32(std::vector<unsigned char> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (unsigned char)(x >> (8 * i));
}

// Two files, one of them two folders deep, give a root with a folder entry and a file entry to
// damage.
TEST(ArchiveTablesTest, DamagedTablesAreRejected) {
    std::vector<ArchiveSourceItem> items = {
        {"A/B/file.txt", 0, 0x20, 1, 2, 3, std::string(500, 'k')},
        {"top.bin", 0, 0x20, 1, 2, 3, Bytes(2, 40)},
    };
    ArchiveBuildOptions options;
    const std::vector<unsigned char> good = Unscrambled(BuildArchive(items, options));
    const char *why = nullptr;
    ASSERT_EQ(Check(good, &why), 0) << why;
    ArchiveHeader h;
    ASSERT_EQ(ParseArchiveHeader(good.data(), good.size(), &h), 0);
    // Byte offsets into the unscrambled image: info is where the info block starts, and entries
    // and dirs are where its entry table and directory table start.
    const size_t info = h.infoOffset, entries = info + h.fileTableOffset, dirs = info + h.dirTableOffset;
    // Root: entries A (directory) and top.bin; A holds B; B holds file.txt.
    struct Damage {
        const char *what;
        size_t at;
        uint32_t value;
    };
    // The header fields at 4, 8, 12, 16 and 20 are the info size, the data start, the info offset
    // and the two table offsets within the info block. Directory records are 16 bytes: own entry,
    // parent, entry count, first entry. Entries are 44 bytes, with the name offset at 0 and the
    // directory record or data offset, the size and the packed size at 32, 36 and 40.
    const Damage damages[] = {
        {"info size past the end", 4, 0x7FFFFFF0},
        {"info offset past the end", 12, (uint32_t)good.size()},
        {"entry table after the directory table", 16, h.dirTableOffset + 4},
        {"directory table past the block", 20, h.infoSize},
        {"data start past the end", 8, (uint32_t)good.size() + 1},
        {"root entry count past the table", dirs + 8, 1000},
        {"root first entry past the table", dirs + 12, 0xFFFFFFF0},
        {"name record past the name table", entries + 0, h.fileTableOffset},
        {"directory record past the table", entries + 32, 0x10000},
        {"directory pointing back at the root (cycle)", entries + 32, 0},
        {"file data past the end", entries + 44 + 32, 0x7FFFFF00},
        {"file size past the end", entries + 44 + 36, 0x100000},
        {"packed size below its header", entries + 44 + 40, 3},
        {"root with a parent", dirs + 4, 16},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<unsigned char> bad = good;
        // Each damage is a single 32-bit write on a fresh copy, so every row must fail on its own.
        Set32(bad, d.at, d.value);
        EXPECT_EQ(Check(bad, &why), -1);
    }
    // A name record whose units claim more than the name table holds.
    std::vector<unsigned char> bad = good;
    // The first entry's name offset locates its name record, whose first two bytes are its unit
    // count. 0xFF units would need 4 + 0xFF * 8 bytes.
    uint32_t nameOffset = Get32(good, entries);
    bad[info + nameOffset] = 0xFF;
    bad[info + nameOffset + 1] = 0x00;
    EXPECT_EQ(Check(bad, &why), -1);
}

// Names that would leave their folder once written out, in a file entry and
// in a folder entry: the packer never writes them, so the written copy of a
// placeholder name is overwritten in the built image.
TEST(ArchiveTablesTest, NamesThatLeaveTheirFolderAreRejected) {
    struct Case {
        const char *what;
        std::string name;
        bool accepted;
    };
    // "\x95\x5C" stays one double-byte character, so its 0x5C is not a backslash. A '/' after a
    // lead byte is still rejected, while a lead byte with nothing after it is accepted.
    const Case cases[] = {
        {"parent", "..", false},
        {"current", ".", false},
        {"empty", "", false},
        {"slash", "../x", false},
        {"backslash", "..\\x", false},
        {"backslash at the end", "A\\", false},
        {"drive colon", "c:x", false},
        {"control character", "a\x01" "b", false},
        {"tab", "a\tb", false},
        {"slash after a lead byte", "\x81/..", false},
        {"0x5C as a trail byte", "\x95\x5C.bin", true},
        {"double-byte name", "\x83\x65\x83\x58\x83\x67", true},
        {"lead byte at the end", "end\x81", true},
        {"dots inside", "a..b", true},
    };
    // "placeholder" becomes a file entry, and "folderholdr" becomes a folder entry through the
    // file inside it.
    const std::vector<ArchiveSourceItem> items = {
        {"placeholder", 0, 0x20, 1, 2, 3, "file"},
        {"folderholdr/inside.txt", 0, 0x20, 1, 2, 3, "inside"},
    };
    const std::vector<unsigned char> good = Unscrambled(BuildArchive(items, ArchiveBuildOptions()));
    const char *why = nullptr;
    ASSERT_EQ(Check(good, &why), 0) << why;
    // Both placeholders are 11 characters, so the written copy plus its terminator fills exactly
    // three units, the 12 bytes cleared below. Every test name is at most 11 bytes, so a
    // terminator always remains.
    for (const char *placeholder : {"placeholder", "folderholdr"}) {
        // The written copy follows the upper-case one, so the lower-case text is found once.
        const std::string written = std::string(placeholder) + '\0';
        auto at = std::search(good.begin(), good.end(), written.begin(), written.end());
        ASSERT_NE(at, good.end());
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(placeholder) + ": " + c.what);
            std::vector<unsigned char> bad = good;
            size_t offset = (size_t)(at - good.begin());
            std::fill(bad.begin() + offset, bad.begin() + offset + 12, 0);
            std::copy(c.name.begin(), c.name.end(), bad.begin() + offset);
            EXPECT_EQ(Check(bad, &why), c.accepted ? 0 : -1);
        }
    }
}

TEST(ArchivePatternTest, MatchesWithoutBacktracking) {
    struct Case {
        const char *name, *pattern;
        int match;
    } cases[] = {
        {"ABC", "ABC*", 0},     {"ABCD", "ABC*", 1},  {"ABC", "*.*", 0},    {"A.B", "*.*", 1},
        {"A.B.PNG", "*.PNG", 0}, {"A.PNG", "*.PNG", 1}, {".", "*", 1},        {"ABC", "A?C", 1},
        {"AB", "A?C", 0},       {"ABC", "AB", 0},     {"X", "**", 1},       {"\x82\xA0.TXT", "\x82\xA0*", 1},
        {"\x82\xA1.TXT", "\x82\xA0*", 0},
    };
    // A star that has matched up to the first dot is not moved on to a later one, so "A.B.PNG"
    // fails "*.PNG" while "A.PNG" passes. Both bytes of a double-byte character are compared.
    for (const Case &c : cases) EXPECT_EQ(MatchArchivePattern(c.name, c.pattern, 1), c.match) << c.name << " " << c.pattern;
}

TEST(ArchiveNameTest, NameRecordsFromPathComponents) {
    NameKey key;
    int consumed = 0;
    // Reading stops at the '/', so 4 bytes are consumed. The 12 returned is four bytes of units
    // and checksum plus two 4-byte units of one copy.
    ASSERT_EQ(MakeNameKey("Test/rest", 0, &key, &consumed), 12);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(key.units, 2); // four bytes take two units, with four zero bytes after them
    EXPECT_EQ(0, memcmp(key.upper, "TEST\0\0\0\0", 8));
    // The checksum sums the upper-case bytes.
    EXPECT_EQ(key.checksum, 'T' + 'E' + 'S' + 'T');
    // "abc" and its terminator fit one unit, so the result is 4 + 4 = 8.
    ASSERT_EQ(MakeNameKey("abc", 0, &key, &consumed), 8);
    EXPECT_EQ(key.units, 1);
    // A double-byte character whose trail byte is a backslash stays whole, and
    // its lower-case-looking trail byte is not upper-cased.
    ASSERT_EQ(MakeNameKey("\x83\x5C" "a\\b", 1, &key, &consumed), 8);
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(0, memcmp(key.upper, "\x83\x5C" "A", 3));
    // 0x61 here is the trail byte after lead 0x82, so it stays as it is.
    ASSERT_EQ(MakeNameKey("\x82\x61", 1, &key, &consumed), 8);
    EXPECT_EQ(key.upper[1], 0x61);
}

} // namespace

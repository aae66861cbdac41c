// Fuzzer for the archive format: the input is taken as an archive image and
// opened as the library's reader does in memory (key, then the alternative
// key, header and table checks), every directory is walked, every name read
// and looked up again by path, and every packed file unpacked whose block claims the
// size its entry does.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

namespace {

// Files unpacked per input; claims above this are checked but not unpacked.
const uint32_t kUnpackLimit = 1u << 24;

bool Reveal(std::vector<unsigned char> &bytes, const unsigned char key[kArchiveKeyBytes]) {
    unsigned char head[8];
    memcpy(head, bytes.data(), 8);
    XorWithArchiveKey(8, head, 0, key);
    ArchiveHeader header;
    if (ParseArchiveHeaderStart(head, 8, &header) == -1) return false;
    XorWithArchiveKey(bytes.size(), bytes.data(), 0, key);
    return true;
}

void Visit(const std::vector<unsigned char> &bytes, const ArchiveTables &tables) {
    struct Pending {
        uint32_t dir;
        std::string path;
    };
    std::vector<Pending> pending(1, Pending{0, ""});
    while (!pending.empty()) {
        Pending at = pending.back();
        pending.pop_back();
        ArchiveDirRecord dir = ReadArchiveDir(tables, at.dir);
        for (uint32_t i = 0; i < dir.entryCount; i++) {
            ArchiveEntryFields e = ReadArchiveEntry(tables, dir.firstEntryOffset + i * tables.entryBytes);
            std::string name = ArchiveWrittenName(tables, e.nameOffset);
            std::string path = at.path + name;
            MatchArchivePattern(ArchiveUpperName(tables, e.nameOffset), "*.?X*", tables.charset);
            if (e.attributes & kArchiveDirectoryBit) {
                // The checked tables reach every directory once.
                if (path.size() < 4096) pending.push_back({e.dataOffset, path + "\\"});
                continue;
            }
            if (path.size() < 4096) FindArchiveFile(tables, 0, path.c_str());
            // As the reader does: a claim beyond what the block can expand to is refused first.
            if (e.packedSize == kArchiveNone || e.size > kUnpackLimit || e.size > PackedBlockLimit(e.packedSize))
                continue;
            const unsigned char *packed = bytes.data() + tables.header.dataStart + e.dataOffset;
            if (UnpackBlock(packed, e.packedSize, nullptr) != (int64_t)e.size) continue;
            std::vector<unsigned char> out(e.size ? e.size : 1);
            // The block is checked as it is unpacked: its size, or a refusal.
            int64_t got = UnpackBlock(packed, e.packedSize, out.data());
            if (got != -1 && got != (int64_t)e.size) abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8 || size > 0x7FFFFFFF) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    unsigned char key[kArchiveKeyBytes];
    DeriveArchiveKey(nullptr, key);
    if (!Reveal(bytes, key)) {
        AlternativeArchiveKey(key);
        if (!Reveal(bytes, key)) return 0;
    }
    ArchiveHeader header;
    if (ParseArchiveHeader(bytes.data(), bytes.size(), &header) == -1) return 0;
    if (header.infoOffset > bytes.size()) return 0;
    ArchiveTables tables;
    const char *why = nullptr;
    if (CheckArchiveTables(header, bytes.data() + header.infoOffset, bytes.size(), &tables, &why) == -1) return 0;
    Visit(bytes, tables);
    return 0;
}

// Fuzzer for the archive packer and the tool qla (tools/qla):
//   - the packed block of the input's bytes must be smaller and unpack to them;
//   - an archive built from the tree the input describes must pass the
//     reader's checks and give back every file by its path;
//   - qla, packing that tree from a folder (under TMPDIR) with the
//     input's code page, must either refuse with exit code 1, or write an
//     archive that qla lists and unpacks into the same names and bytes.
//
// Input: an options byte (bits 0-1 version - 1, bit 2 pack, bit 3 the
// alternative key, bits 4-7 a row of kCodePages), then items: a kind byte
// (bit 0 a folder), the path's length, the path (folders split by "/"), the
// data's length (16 bits, little-endian) and the data.
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

// qla's command line (tools/qla/qla.cpp, built with its main renamed).
int Run(int argc, char **argv);

namespace {

// Code pages Windows names, some that this system's converter calls
// otherwise (37, 20127, 28591), and one that no system has.
const uint32_t kCodePages[16] = {932, 1252, 949, 936, 950, 37, 65001, 1047,
                                 437, 866, 1250, 874, 20127, 28591, 51932, 12345};

struct Item {
    bool folder;
    std::vector<std::string> names;
    std::string data;
};

[[noreturn]] void Fail(const char *what, const std::string &detail) {
    fprintf(stderr, "fuzz_packer: %s: ", what);
    for (unsigned char c : detail) fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    fprintf(stderr, "\n");
    abort();
}

// ---- The packed block ----

void CheckPackedBlock(const uint8_t *data, size_t size) {
    std::vector<unsigned char> block = PackBlock(data, size);
    if (block.empty()) return;
    if (block.size() >= size) Fail("a packed block no smaller than its data", std::to_string(size));
    if (PackedBlockLimit((uint32_t)block.size()) < size) Fail("a packed block beyond its own limit", std::to_string(size));
    if (UnpackBlock(block.data(), block.size(), nullptr) != (int64_t)size) Fail("wrong unpacked size", std::to_string(size));
    std::vector<unsigned char> out(size);
    if (UnpackBlock(block.data(), block.size(), out.data()) != (int64_t)size || memcmp(out.data(), data, size) != 0)
        Fail("a packed block unpacks to other bytes", std::to_string(size));
}

// ---- An archive built in memory ----

bool IsLead(int charset, unsigned char c) {
    return charset >= 2 ? c >= 0x80 : (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A name the format stores as one name: not empty, "." or "..", no control
// character, "/" or ":" (not even as a trail byte), no "\\" outside a
// double-byte character, no lead byte left without its trail byte, and no
// longer than a reader accepts.
bool IsStorableName(const std::string &name, int charset) {
    if (name.empty() || name == "." || name == ".." || name.size() > (size_t)kArchiveMaxNameBytes) return false;
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        const bool pair = IsLead(charset, c);
        if (pair) {
            if (i + 1 >= name.size()) return false;
            c = (unsigned char)name[++i];
        }
        if (c < 0x20 || c == '/' || c == ':' || (c == '\\' && !pair)) return false;
    }
    return true;
}

std::string UpperName(const std::string &name, int charset) {
    std::string out = name;
    for (size_t i = 0; i < out.size(); i++) {
        if (IsLead(charset, (unsigned char)out[i])) i++;
        else if (out[i] >= 'a' && out[i] <= 'z') out[i] = (char)(out[i] - 'a' + 'A');
    }
    return out;
}

std::string JoinNames(const std::vector<std::string> &names, char separator) {
    std::string out;
    for (size_t i = 0; i < names.size(); i++) out += (i ? std::string(1, separator) : "") + names[i];
    return out;
}

void CheckBuiltArchive(const std::vector<Item> &items, int options) {
    ArchiveBuildOptions build;
    build.version = (options & 3) + 1;
    build.pack = (options >> 2) & 1;
    build.alternativeKey = (options >> 3) & 1;
    build.codePage = kCodePages[options >> 4];
    ArchiveHeader probe = {};
    probe.version = (uint16_t)build.version;
    probe.codePage = build.codePage;
    const int charset = ArchiveCharset(probe);

    std::vector<ArchiveSourceItem> sources;
    std::map<std::string, std::string> expected; // upper-case path of each file, its last bytes
    std::set<std::string> folders;               // upper-case path of each folder
    for (const Item &item : items) {
        bool storable = true;
        for (const std::string &name : item.names) storable = storable && IsStorableName(name, charset);
        if (!storable) continue;
        sources.push_back({JoinNames(item.names, '/'), item.folder ? 1 : 0, 0x20, 1, 2, 3, item.data});
        std::vector<std::string> upper;
        for (const std::string &name : item.names) upper.push_back(UpperName(name, charset));
        if (!item.folder) expected[JoinNames(upper, '/')] = item.data;
        for (size_t n = item.folder ? upper.size() : upper.size() - 1; n > 0; n--)
            folders.insert(JoinNames(std::vector<std::string>(upper.begin(), upper.begin() + n), '/'));
    }
    // A path that names a folder opens no file, as in the library: a file of
    // the same name beside a folder (which no disk holds) is not looked for.
    for (const std::string &folder : folders) expected.erase(folder);
    std::vector<unsigned char> image = BuildArchive(sources, build);
    unsigned char key[kArchiveKeyBytes];
    if (build.alternativeKey) AlternativeArchiveKey(key);
    else DeriveArchiveKey(nullptr, key);
    XorWithArchiveKey(image.size(), image.data(), 0, key);
    ArchiveHeader header;
    if (ParseArchiveHeader(image.data(), image.size(), &header) == -1) Fail("built header refused", "");
    ArchiveTables tables;
    const char *why = "";
    if (CheckArchiveTables(header, image.data() + header.infoOffset, image.size(), &tables, &why) == -1)
        Fail("built archive refused", why);
    for (const auto &file : expected) {
        int64_t entry = FindArchiveFile(tables, 0, file.first.c_str());
        if (entry < 0) Fail("file not found in the built archive", file.first);
        ArchiveEntryFields e = ReadArchiveEntry(tables, (uint32_t)entry);
        const unsigned char *stored = image.data() + header.dataStart + e.dataOffset;
        std::string back;
        if (e.packedSize == kArchiveNone) {
            back.assign(reinterpret_cast<const char *>(stored), e.size);
        } else {
            back.assign(e.size, '\0');
            if (UnpackBlock(stored, e.packedSize, &back[0]) != (int64_t)e.size) Fail("built block damaged", file.first);
        }
        if (back != file.second) Fail("other bytes in the built archive", file.first);
    }
}

// ---- qla on a folder in memory ----

std::string gRoot;

int RemoveOne(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

void RemoveTree(const std::string &path) { nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

// qla with the given arguments, its output and messages dropped (the
// sanitizers write to the descriptor, not through stderr, and are still seen).
int Qla(std::vector<std::string> args) {
    static FILE *null = fopen("/dev/null", "w");
    args.insert(args.begin(), "qla");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE *out = stdout, *err = stderr;
    stdout = null;
    stderr = null;
    int status = Run((int)args.size(), argv.data());
    stdout = out;
    stderr = err;
    return status;
}

// The tree below `dir`: every path (folders end in "/") and the bytes of each file.
void ReadTree(const std::string &dir, const std::string &prefix, std::map<std::string, std::string> *tree) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            (*tree)[prefix + name + "/"] = "";
            ReadTree(full, prefix + name + "/", tree);
        } else {
            std::string bytes;
            FILE *f = fopen(full.c_str(), "rb");
            char buffer[4096];
            size_t n;
            while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
            if (f) fclose(f);
            (*tree)[prefix + name] = bytes;
        }
    }
}

void CheckQla(const std::vector<Item> &items, int options) {
    const std::string source = gRoot + "/tree", archive = gRoot + "/tree.qla", target = gRoot + "/back";
    RemoveTree(source);
    RemoveTree(target);
    remove(archive.c_str());
    mkdir(source.c_str(), 0777);
    for (const Item &item : items) {
        bool fits = true;
        for (const std::string &name : item.names)
            fits = fits && !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
                   name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
        if (!fits) continue;
        std::string path = source;
        for (size_t i = 0; i + 1 < item.names.size(); i++) {
            path += "/" + item.names[i];
            mkdir(path.c_str(), 0777);
        }
        path += "/" + item.names.back();
        if (item.folder) {
            mkdir(path.c_str(), 0777);
        } else {
            FILE *f = fopen(path.c_str(), "wb");
            if (!f) continue;
            fwrite(item.data.data(), 1, item.data.size(), f);
            fclose(f);
        }
    }
    const std::string codePage = std::to_string(kCodePages[options >> 4]);
    int packed = Qla({"pack", source, archive, "--codepage", codePage});
    if (packed == 1) return; // refused, with a message
    if (packed != 0) Fail("qla pack ended with", std::to_string(packed));
    if (Qla({"list", archive}) != 0) Fail("qla cannot list what it packed", codePage);
    if (Qla({"unpack", archive, target}) != 0) Fail("qla cannot unpack what it packed", codePage);
    std::map<std::string, std::string> before, after;
    ReadTree(source, "", &before);
    ReadTree(target, "", &after);
    if (before != after) {
        std::string shown;
        for (const auto &p : before) shown += " [" + p.first + "]";
        shown += " became";
        for (const auto &p : after) shown += " [" + p.first + "]";
        Fail("qla unpacked another tree", "code page " + codePage + ":" + shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    gRoot = std::string(base) + "/quill-fuzz-packer-" + std::to_string(getpid());
    mkdir(gRoot.c_str(), 0777);
    atexit([] { RemoveTree(gRoot); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    CheckPackedBlock(data, size);
    const int options = data[0];
    std::vector<Item> items;
    size_t at = 1;
    while (at + 2 <= size && items.size() < 64) {
        Item item;
        item.folder = data[at] & 1;
        size_t length = data[at + 1];
        at += 2;
        if (at + length + 2 > size) break;
        std::string path(reinterpret_cast<const char *>(data + at), length);
        at += length;
        size_t dataLength = data[at] | data[at + 1] << 8;
        at += 2;
        if (at + dataLength > size) dataLength = size - at;
        item.data.assign(reinterpret_cast<const char *>(data + at), dataLength);
        at += dataLength;
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            item.names.push_back(path.substr(start, slash - start));
        item.names.push_back(path.substr(start));
        if (item.names.size() > 8) continue;
        items.push_back(item);
    }
    if (items.empty()) return 0;
    CheckBuiltArchive(items, options);
    CheckQla(items, options);
    return 0;
}

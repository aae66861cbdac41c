// qla: packs a folder tree into a QLA archive, lists an archive and unpacks
// one, on the build machine. Shares the format code with the library.
//
//   qla pack DIR ARCHIVE [--key TEXT] [--codepage 932]
//   qla list ARCHIVE [--key TEXT]
//   qla unpack ARCHIVE DIR [--key TEXT]
//
// Names are converted from UTF-8 to the archive's code page on packing and
// back on unpacking; times and the read-only and directory attributes are kept.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/archive_format.h"

namespace {

const uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

int Fail(const std::string &message) {
    fprintf(stderr, "qla: %s\n", message.c_str());
    return 1;
}

bool ReadWhole(const std::string &path, std::string *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool WriteWhole(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Converts between UTF-8 and the archive's code page; false when a name has no
// form in the target.
bool Convert(const std::string &from, const char *fromCode, const char *toCode, std::string *to) {
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == (iconv_t)-1) return false;
    std::string in = from;
    std::vector<char> out(in.size() * 4 + 8);
    char *inp = &in[0];
    char *outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != (size_t)-1;
    iconv_close(cd);
    if (ok) to->assign(out.data(), out.size() - outLeft);
    return ok;
}

std::string CodePageName(uint32_t codePage) { return "CP" + std::to_string(codePage); }

uint64_t ToFileTime(const struct timespec &t) {
    return (uint64_t)t.tv_sec * 10000000ull + (uint64_t)t.tv_nsec / 100 + kUnixEpochAsFileTime;
}

struct timespec FromFileTime(uint64_t ft) {
    struct timespec t = {};
    if (ft >= kUnixEpochAsFileTime) {
        ft -= kUnixEpochAsFileTime;
        t.tv_sec = (time_t)(ft / 10000000ull);
        t.tv_nsec = (long)(ft % 10000000ull) * 100;
    }
    return t;
}

struct PackState {
    uint32_t codePage;
    std::vector<ArchiveSourceItem> items;
    size_t files = 0;
    std::string error;
};

bool Collect(const std::string &dir, const std::string &inner, PackState *state) {
    DIR *d = opendir(dir.c_str());
    if (!d) return state->error = "cannot read folder " + dir + ": " + strerror(errno), false;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) return state->error = "cannot stat " + full, false;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        std::string stored;
        if (!Convert(name, "UTF-8", CodePageName(state->codePage).c_str(), &stored))
            return state->error = "name not representable in code page " + std::to_string(state->codePage) + ": " + full,
                   false;
        if (stored.size() > (size_t)kArchiveMaxNameBytes) return state->error = "name too long: " + full, false;
        ArchiveSourceItem item;
        item.path = inner.empty() ? stored : inner + "/" + stored;
        item.isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
        item.attributes = (item.isDirectory ? kArchiveDirectoryBit : 0x20) | ((st.st_mode & S_IWUSR) ? 0 : 0x01);
        item.creationTime = ToFileTime(st.st_mtim);
        item.lastAccessTime = ToFileTime(st.st_atim);
        item.lastWriteTime = ToFileTime(st.st_mtim);
        if (!item.isDirectory) {
            if (st.st_size > 0x7FFFFFFF) return state->error = "file larger than 2 GB: " + full, false;
            if (!ReadWhole(full, &item.data)) return state->error = "cannot read " + full, false;
            if (++state->files % 500 == 0) fprintf(stderr, "qla: %zu files read\n", state->files);
        }
        std::string path = item.path;
        state->items.push_back(std::move(item));
        if (S_ISDIR(st.st_mode) && !Collect(full, path, state)) return false;
    }
    return true;
}

// An archive file loaded, unscrambled and checked.
struct LoadedArchive {
    std::vector<unsigned char> image;
    ArchiveTables tables;
};

bool Load(const std::string &path, const char *keyText, LoadedArchive *archive, std::string *error) {
    std::string bytes;
    if (!ReadWhole(path, &bytes)) return *error = "cannot read " + path, false;
    if (bytes.size() < 8 || bytes.size() > 0xFFFFFFFFu) return *error = path + " is no archive", false;
    archive->image.assign(bytes.begin(), bytes.end());
    unsigned char key[kArchiveKeyBytes];
    DeriveArchiveKey(keyText, key);
    unsigned char head[8];
    ArchiveHeader header;
    memcpy(head, archive->image.data(), 8);
    XorWithArchiveKey(8, head, 0, key);
    if (ParseArchiveHeaderStart(head, 8, &header) == -1) AlternativeArchiveKey(key);
    XorWithArchiveKey(archive->image.size(), archive->image.data(), 0, key);
    if (ParseArchiveHeader(archive->image.data(), archive->image.size(), &header) == -1)
        return *error = path + " is no archive (wrong key, damaged header or a version above 4)", false;
    const char *why = "";
    const unsigned char *info =
        archive->image.data() + (header.infoOffset <= archive->image.size() ? header.infoOffset : 0);
    if (CheckArchiveTables(header, info, archive->image.size(), &archive->tables, &why) == -1)
        return *error = path + " is damaged: " + why, false;
    return true;
}

// Calls `visit` for every entry, depth first, with its path inside the archive.
template <typename Visit>
void Walk(const LoadedArchive &a, uint32_t dirOffset, const std::string &prefix, Visit visit) {
    ArchiveDirRecord dir = ReadArchiveDir(a.tables, dirOffset);
    for (uint32_t i = 0; i < dir.entryCount; i++) {
        ArchiveEntryFields e = ReadArchiveEntry(a.tables, dir.firstEntryOffset + i * a.tables.entryBytes);
        std::string path = prefix + ArchiveWrittenName(a.tables, e.nameOffset);
        visit(path, e);
        if (e.attributes & kArchiveDirectoryBit) Walk(a, e.dataOffset, path + "/", visit);
    }
}

bool EntryBytes(const LoadedArchive &a, const ArchiveEntryFields &e, std::string *out) {
    const unsigned char *stored = a.image.data() + a.tables.header.dataStart + e.dataOffset;
    if (e.packedSize == kArchiveNone) {
        out->assign(reinterpret_cast<const char *>(stored), e.size);
        return true;
    }
    if (UnpackBlock(stored, e.packedSize, nullptr) != (int64_t)e.size) return false;
    out->assign(e.size, '\0');
    return UnpackBlock(stored, e.packedSize, e.size ? &(*out)[0] : nullptr) == (int64_t)e.size || e.size == 0;
}

std::string ToUtf8(const LoadedArchive &a, const std::string &name) {
    std::string out;
    uint32_t cp = a.tables.header.version == 4 ? a.tables.header.codePage : 932;
    return Convert(name, CodePageName(cp).c_str(), "UTF-8", &out) ? out : name;
}

int Usage() {
    fprintf(stderr, "usage: qla pack DIR ARCHIVE [--key TEXT] [--codepage N]\n"
                    "       qla list ARCHIVE [--key TEXT]\n"
                    "       qla unpack ARCHIVE DIR [--key TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args;
    const char *keyText = nullptr;
    uint32_t codePage = 932;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--key" && i + 1 < argc) {
            keyText = argv[++i];
        } else if (a == "--codepage" && i + 1 < argc) {
            char *end = nullptr;
            unsigned long cp = strtoul(argv[++i], &end, 10);
            if (!*argv[i] || *end || cp == 0 || cp > 65535) return Fail(std::string("bad code page ") + argv[i]);
            codePage = (uint32_t)cp;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return Fail("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return Usage();
    std::string error;
    if (args[0] == "pack" && args.size() == 3) {
        PackState state;
        state.codePage = codePage;
        struct stat st;
        if (stat(args[1].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(args[1] + " is not a folder");
        if (!Collect(args[1], "", &state)) return Fail(state.error);
        ArchiveBuildOptions options;
        options.version = 4;
        options.codePage = codePage;
        options.keyText = keyText;
        std::vector<unsigned char> image = BuildArchive(state.items, options);
        if (!WriteWhole(args[2], image.data(), image.size())) return Fail("cannot write " + args[2]);
        fprintf(stderr, "qla: %zu files, %zu bytes\n", state.files, image.size());
        return 0;
    }
    if (args[0] == "list" && args.size() == 2) {
        LoadedArchive a;
        if (!Load(args[1], keyText, &a, &error)) return Fail(error);
        Walk(a, 0, "", [&](const std::string &path, const ArchiveEntryFields &e) {
            if (e.attributes & kArchiveDirectoryBit) {
                printf("%s/\n", ToUtf8(a, path).c_str());
            } else if (e.packedSize == kArchiveNone) {
                printf("%s\t%u\n", ToUtf8(a, path).c_str(), e.size);
            } else {
                printf("%s\t%u\tpacked %u\n", ToUtf8(a, path).c_str(), e.size, e.packedSize);
            }
        });
        return 0;
    }
    if (args[0] == "unpack" && args.size() == 3) {
        LoadedArchive a;
        if (!Load(args[1], keyText, &a, &error)) return Fail(error);
        if (mkdir(args[2].c_str(), 0777) != 0 && errno != EEXIST) return Fail("cannot make folder " + args[2]);
        std::vector<std::pair<std::string, ArchiveEntryFields>> folders;
        size_t files = 0;
        Walk(a, 0, "", [&](const std::string &path, const ArchiveEntryFields &e) {
            if (!error.empty()) return;
            std::string target = args[2] + "/" + ToUtf8(a, path);
            if (e.attributes & kArchiveDirectoryBit) {
                if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) error = "cannot make folder " + target;
                folders.push_back({target, e});
                return;
            }
            std::string bytes;
            if (!EntryBytes(a, e, &bytes)) {
                error = "damaged packed data in " + path;
                return;
            }
            if (!WriteWhole(target, bytes.data(), bytes.size())) {
                error = "cannot write " + target;
                return;
            }
            struct timespec times[2] = {FromFileTime(e.lastAccessTime), FromFileTime(e.lastWriteTime)};
            utimensat(AT_FDCWD, target.c_str(), times, 0);
            if (e.attributes & 0x01) chmod(target.c_str(), 0444);
            if (++files % 500 == 0) fprintf(stderr, "qla: %zu files written\n", files);
        });
        if (!error.empty()) return Fail(error);
        // Folder times last, since writing their files changed them.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            struct timespec times[2] = {FromFileTime(it->second.lastAccessTime), FromFileTime(it->second.lastWriteTime)};
            utimensat(AT_FDCWD, it->first.c_str(), times, 0);
        }
        return 0;
    }
    return Usage();
}

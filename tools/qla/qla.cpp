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
#include <new>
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

// Deepest folder nesting that list and unpack accept.
const int kMaxFolderDepth = 256;

// Refuses nesting deeper than kMaxFolderDepth, before anything is listed or
// written. The walk keeps one record per folder, so memory stays linear.
bool CheckDepth(const LoadedArchive &a, std::string *error) {
    std::vector<std::pair<uint32_t, int>> pending(1, {0, 0});
    while (!pending.empty()) {
        std::pair<uint32_t, int> at = pending.back();
        pending.pop_back();
        ArchiveDirRecord dir = ReadArchiveDir(a.tables, at.first);
        for (uint32_t i = 0; i < dir.entryCount; i++) {
            ArchiveEntryFields e = ReadArchiveEntry(a.tables, dir.firstEntryOffset + i * a.tables.entryBytes);
            if (!(e.attributes & kArchiveDirectoryBit)) continue;
            if (at.second + 1 > kMaxFolderDepth)
                return *error = "folders nested deeper than " + std::to_string(kMaxFolderDepth) + " levels", false;
            pending.push_back({e.dataOffset, at.second + 1});
        }
    }
    return true;
}

// Calls `visit(path, entry)` for every entry, depth first, with its path
// inside the archive, and `leave(path, entry)` for a folder once everything in
// it has been visited. Either returns false to stop the walk, and then Walk
// returns false. Iterative: one frame per open folder and one path string.
template <typename Visit, typename Leave>
bool Walk(const LoadedArchive &a, Visit visit, Leave leave) {
    struct Frame {
        uint32_t dirOffset;
        uint32_t next;
        size_t prefixLength;
        ArchiveEntryFields folder;
    };
    std::vector<Frame> stack(1, Frame{0, 0, 0, {}});
    std::string path;
    while (!stack.empty()) {
        Frame &top = stack.back();
        ArchiveDirRecord dir = ReadArchiveDir(a.tables, top.dirOffset);
        if (top.next >= dir.entryCount) {
            Frame done = top;
            stack.pop_back();
            if (stack.empty()) break;
            path.resize(done.prefixLength - 1);
            if (!leave(path, done.folder)) return false;
            continue;
        }
        ArchiveEntryFields e = ReadArchiveEntry(a.tables, dir.firstEntryOffset + top.next * a.tables.entryBytes);
        top.next++;
        path.resize(top.prefixLength);
        path += ArchiveWrittenName(a.tables, e.nameOffset);
        if (!visit(path, e)) return false;
        if (e.attributes & kArchiveDirectoryBit) {
            path += '/';
            stack.push_back(Frame{e.dataOffset, 0, path.size(), e});
        }
    }
    return true;
}

// The entry's bytes; false with `error` set for a damaged packed block or a
// size its packed block cannot reach, checked before the size is allocated.
bool EntryBytes(const LoadedArchive &a, const ArchiveEntryFields &e, std::string *out, std::string *error) {
    const unsigned char *stored = a.image.data() + a.tables.header.dataStart + e.dataOffset;
    if (e.packedSize == kArchiveNone) {
        out->assign(reinterpret_cast<const char *>(stored), e.size);
        return true;
    }
    if (e.size > PackedBlockLimit(e.packedSize))
        return *error = "claims " + std::to_string(e.size) + " bytes, more than its packed block of " +
                        std::to_string(e.packedSize) + " bytes can hold",
               false;
    if (UnpackBlock(stored, e.packedSize, nullptr) != (int64_t)e.size) return *error = "damaged packed data", false;
    out->assign(e.size, '\0');
    if (e.size && UnpackBlock(stored, e.packedSize, &(*out)[0]) != (int64_t)e.size)
        return *error = "damaged packed data", false;
    return true;
}

std::string ToUtf8(const LoadedArchive &a, const std::string &name) {
    std::string out;
    uint32_t cp = a.tables.header.version == 4 ? a.tables.header.codePage : 932;
    return Convert(name, CodePageName(cp).c_str(), "UTF-8", &out) ? out : name;
}

// Converts a path inside the archive one name at a time, so that a code page
// whose bytes mean something else never turns a separator into a name.
std::string PathToUtf8(const LoadedArchive &a, const std::string &path) {
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        out += ToUtf8(a, path.substr(start, slash - start));
        if (slash == std::string::npos) return out;
        out += '/';
        start = slash + 1;
    }
}

// True for a name that, made inside a folder, stays inside it. The table
// check refuses such names in the archive; this catches names that become one
// only through the conversion from the archive's code page.
bool StaysInside(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Creates `name` in the folder `dirFd` with `bytes`, its times and, for a
// read-only entry, mode 0444. Nothing already there is written through: an
// existing file or link (a hard link too) is removed first, and the new one
// made exclusively.
bool WriteEntryFile(int dirFd, const std::string &name, const std::string &bytes, const ArchiveEntryFields &e) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dirFd, name.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
        if (unlinkat(dirFd, name.c_str(), 0) != 0) return false;
        fd = openat(dirFd, name.c_str(), flags, 0666);
    }
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += (size_t)n;
    }
    struct timespec times[2] = {FromFileTime(e.lastAccessTime), FromFileTime(e.lastWriteTime)};
    bool ok = futimens(fd, times) == 0;
    if (e.attributes & 0x01) ok = fchmod(fd, 0444) == 0 && ok;
    return close(fd) == 0 && ok;
}

// Makes (or finds) the folder `name` in `dirFd` and opens it; an existing link
// there is refused rather than followed. -1 with `error` set.
int EnterFolder(int dirFd, const std::string &name, const std::string &shown, std::string *error) {
    if (mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST)
        return *error = "cannot make folder " + shown + ": " + strerror(errno), -1;
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return *error = shown + " is a link; qla does not unpack through links", -1;
    return *error = "cannot open folder " + shown + ": " + strerror(errno), -1;
}

int Usage() {
    fprintf(stderr, "usage: qla pack DIR ARCHIVE [--key TEXT] [--codepage N]\n"
                    "       qla list ARCHIVE [--key TEXT]\n"
                    "       qla unpack ARCHIVE DIR [--key TEXT]\n");
    return 2;
}

} // namespace

int Run(int argc, char **argv) {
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
        if (!Load(args[1], keyText, &a, &error) || !CheckDepth(a, &error)) return Fail(error);
        auto none = [](const std::string &, const ArchiveEntryFields &) { return true; };
        Walk(
            a,
            [&](const std::string &path, const ArchiveEntryFields &e) {
                std::string shown = PathToUtf8(a, path);
                if (e.attributes & kArchiveDirectoryBit) {
                    printf("%s/\n", shown.c_str());
                } else if (e.packedSize == kArchiveNone) {
                    printf("%s\t%u\n", shown.c_str(), e.size);
                } else {
                    printf("%s\t%u\tpacked %u\n", shown.c_str(), e.size, e.packedSize);
                }
                return true;
            },
            none);
        return 0;
    }
    if (args[0] == "unpack" && args.size() == 3) {
        LoadedArchive a;
        if (!Load(args[1], keyText, &a, &error) || !CheckDepth(a, &error)) return Fail(error);
        if (mkdir(args[2].c_str(), 0777) != 0 && errno != EEXIST) return Fail("cannot make folder " + args[2]);
        int root = open(args[2].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return Fail("cannot open folder " + args[2]);
        // Every file and folder is made relative to its open parent folder,
        // one checked name at a time, so no path leaves the target.
        std::vector<int> folders(1, root);
        size_t files = 0;
        bool ok = Walk(
            a,
            [&](const std::string &path, const ArchiveEntryFields &e) {
                std::string name = ToUtf8(a, ArchiveWrittenName(a.tables, e.nameOffset));
                std::string shown = args[2] + "/" + PathToUtf8(a, path);
                if (!StaysInside(name)) return error = shown + " would leave the target folder", false;
                if (e.attributes & kArchiveDirectoryBit) {
                    int fd = EnterFolder(folders.back(), name, shown, &error);
                    if (fd < 0) return false;
                    folders.push_back(fd);
                    return true;
                }
                std::string bytes, why;
                if (!EntryBytes(a, e, &bytes, &why)) return error = PathToUtf8(a, path) + ": " + why, false;
                if (!WriteEntryFile(folders.back(), name, bytes, e))
                    return error = "cannot write " + shown + ": " + strerror(errno), false;
                if (++files % 500 == 0) fprintf(stderr, "qla: %zu files written\n", files);
                return true;
            },
            [&](const std::string &, const ArchiveEntryFields &e) {
                // A folder's times last, since making its files changed them.
                struct timespec times[2] = {FromFileTime(e.lastAccessTime), FromFileTime(e.lastWriteTime)};
                futimens(folders.back(), times);
                close(folders.back());
                folders.pop_back();
                return true;
            });
        for (int fd : folders) close(fd);
        if (!ok) return Fail(error);
        return 0;
    }
    return Usage();
}

int main(int argc, char **argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        return Fail("out of memory");
    }
}

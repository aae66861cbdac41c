// qla: packs a folder tree into a QLA archive, lists an archive and unpacks
// one. Shares the format code with the library. Built for the build machine
// (POSIX) and as qla.exe for Windows; `qla help` prints the usage.
//
// Names are converted from UTF-8 to the archive's code page on packing and
// back on unpacking, and refused when they do not convert or the archive
// cannot hold them; times and the read-only and directory attributes are kept.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

namespace {

const uint32_t kUtf8 = 65001;
const uint32_t kDefaultCodePage = 932;

int Fail(const std::string &message) {
    fprintf(stderr, "qla: %s\n", message.c_str());
    return 1;
}

// One file or folder found in a folder being packed.
struct FolderItem {
    std::string name; // UTF-8
    bool isDirectory;
    bool readOnly;
    uint64_t size; // bytes of a file
    uint64_t creationTime, lastAccessTime, lastWriteTime; // FILETIME
    std::string identity; // compared with the archive's own (see ArchiveIdentity)
};

// ---- Disk access, one version per system ---------------------------------

#ifdef _WIN32

std::wstring Widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

std::string Narrow(const std::wstring &text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

std::string LastErrorText() {
    char text[256] = "";
    DWORD code = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    size_t n = strlen(text);
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
    return n ? std::string(text) : "error " + std::to_string(code);
}

uint64_t FromFileTimeRecord(const FILETIME &t) { return (uint64_t)t.dwHighDateTime << 32 | t.dwLowDateTime; }

FILETIME ToFileTimeRecord(uint64_t t) {
    FILETIME out;
    out.dwLowDateTime = (DWORD)t;
    out.dwHighDateTime = (DWORD)(t >> 32);
    return out;
}

// Converts between two code pages (65001 is UTF-8); false when a name has no
// form in the target.
bool Convert(const std::string &from, uint32_t fromCodePage, uint32_t toCodePage, std::string *to) {
    if (from.empty()) return to->clear(), true;
    int n = MultiByteToWideChar(fromCodePage, MB_ERR_INVALID_CHARS, from.data(), (int)from.size(), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(fromCodePage, MB_ERR_INVALID_CHARS, from.data(), (int)from.size(), &wide[0], n);
    BOOL usedDefault = FALSE;
    BOOL *usedDefaultOut = toCodePage == kUtf8 ? nullptr : &usedDefault;
    DWORD flags = toCodePage == kUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int m = WideCharToMultiByte(toCodePage, flags, wide.data(), n, nullptr, 0, nullptr, usedDefaultOut);
    if (m <= 0 || usedDefault) return false;
    to->assign(m, '\0');
    WideCharToMultiByte(toCodePage, flags, wide.data(), n, &(*to)[0], m, nullptr, usedDefaultOut);
    return !usedDefault;
}

FILE *OpenFile(const std::string &path, const char *mode) { return _wfopen(Widen(path).c_str(), Widen(mode).c_str()); }

bool IsFolder(const std::string &path) {
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows names compare without case: the full path in upper case.
std::string FullPathIdentity(const std::string &path) {
    std::wstring wide = Widen(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::string();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    CharUpperBuffW(&full[0], (DWORD)full.size());
    return Narrow(full);
}

std::string ArchiveIdentity(const std::string &archivePath) { return FullPathIdentity(archivePath); }

// The files and folders in `dir`, sorted by name; links (reparse points) are left out.
bool ListFolder(const std::string &dir, std::vector<FolderItem> *items, std::string *error) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Widen(dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return *error = "cannot read folder " + dir + ": " + LastErrorText(), false;
    do {
        if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        FolderItem item;
        item.name = Narrow(found.cFileName);
        item.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        item.size = (uint64_t)found.nFileSizeHigh << 32 | found.nFileSizeLow;
        item.creationTime = FromFileTimeRecord(found.ftCreationTime);
        item.lastAccessTime = FromFileTimeRecord(found.ftLastAccessTime);
        item.lastWriteTime = FromFileTimeRecord(found.ftLastWriteTime);
        item.identity = FullPathIdentity(dir + "\\" + item.name);
        items->push_back(item);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(items->begin(), items->end(),
              [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return true;
}

// Names Windows would take for a device or change on its own.
bool IsReservedName(const std::string &name) {
    if (name.back() == '.' || name.back() == ' ') return true;
    std::string base = name.substr(0, name.find('.'));
    for (char &c : base) c = (char)toupper((unsigned char)c);
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *d : devices)
        if (base == d) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

// A folder being unpacked into, by its path.
typedef std::wstring Folder;

bool OpenRootFolder(const std::string &path, Folder *folder, std::string *error) {
    std::wstring wide = Widen(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return *error = "cannot make folder " + path + ": " + LastErrorText(), false;
    if (!IsFolder(path)) return *error = "cannot open folder " + path, false;
    *folder = wide;
    return true;
}

// Makes (or finds) the folder `name` in `parent`; an existing link there is
// refused rather than followed.
bool EnterFolder(const Folder &parent, const std::string &name, const std::string &shown, Folder *folder,
                 std::string *error) {
    std::wstring path = parent + L"\\" + Widen(name);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return *error = "cannot make folder " + shown + ": " + LastErrorText(), false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return *error = shown + " is a link; qla does not unpack through links", false;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return *error = "cannot open folder " + shown, false;
    *folder = path;
    return true;
}

// Creates `name` in `folder` with `bytes`, its times and attributes. Whatever
// is already there (a file or a link) is removed first, never written through.
bool WriteEntryFile(const Folder &folder, const std::string &name, const std::string &bytes,
                    const ArchiveEntryFields &e, std::string *why) {
    std::wstring path = folder + L"\\" + Widen(name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return *why = "a folder of that name is in the way", false;
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!((attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())))
            return *why = LastErrorText(), false;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return *why = LastErrorText(), false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD chunk = (DWORD)std::min<size_t>(bytes.size() - done, 1u << 30), written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    FILETIME creation = ToFileTimeRecord(e.creationTime), access = ToFileTimeRecord(e.lastAccessTime),
             write = ToFileTimeRecord(e.lastWriteTime);
    ok = ok && SetFileTime(h, &creation, &access, &write);
    if (!ok) *why = LastErrorText();
    CloseHandle(h);
    if (ok && (e.attributes & 0x01) && !SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY))
        return *why = LastErrorText(), false;
    return ok;
}

// Done with a folder: its times last, since making its files changed them.
void LeaveFolder(const Folder &folder, const ArchiveEntryFields &e) {
    HANDLE h = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME creation = ToFileTimeRecord(e.creationTime), access = ToFileTimeRecord(e.lastAccessTime),
             write = ToFileTimeRecord(e.lastWriteTime);
    SetFileTime(h, &creation, &access, &write);
    CloseHandle(h);
}

void CloseFolder(Folder &) {}

#else

const uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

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

// The converter's name of a Windows code page: "CP" and the number, with three
// digits at least (37 is CP037), except a few it knows by other names.
std::string CodePageName(uint32_t codePage) {
    switch (codePage) {
    case kUtf8: return "UTF-8";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    }
    if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    char name[16];
    snprintf(name, sizeof name, "CP%03u", (unsigned)codePage);
    return name;
}

// Converts between two code pages (65001 is UTF-8); false when a name has no
// form in the target.
bool Convert(const std::string &from, uint32_t fromCodePage, uint32_t toCodePage, std::string *to) {
    iconv_t cd = iconv_open(CodePageName(toCodePage).c_str(), CodePageName(fromCodePage).c_str());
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

FILE *OpenFile(const std::string &path, const char *mode) { return fopen(path.c_str(), mode); }

bool IsFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string StatIdentity(const struct stat &st) {
    return std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
}

// The archive file's device and inode; empty while it does not exist.
std::string ArchiveIdentity(const std::string &archivePath) {
    struct stat st;
    return stat(archivePath.c_str(), &st) == 0 ? StatIdentity(st) : std::string();
}

// The files and folders in `dir`, sorted by name; links and special files are left out.
bool ListFolder(const std::string &dir, std::vector<FolderItem> *items, std::string *error) {
    DIR *d = opendir(dir.c_str());
    if (!d) return *error = "cannot read folder " + dir + ": " + strerror(errno), false;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) return *error = "cannot stat " + full, false;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        FolderItem item;
        item.name = name;
        item.isDirectory = S_ISDIR(st.st_mode);
        item.readOnly = !(st.st_mode & S_IWUSR);
        item.size = (uint64_t)st.st_size;
        item.creationTime = ToFileTime(st.st_mtim);
        item.lastAccessTime = ToFileTime(st.st_atim);
        item.lastWriteTime = ToFileTime(st.st_mtim);
        item.identity = StatIdentity(st);
        items->push_back(item);
    }
    return true;
}

bool IsReservedName(const std::string &) { return false; }

// A folder being unpacked into, by an open descriptor: every file and folder is
// made relative to its open parent, one checked name at a time.
typedef int Folder;

bool OpenRootFolder(const std::string &path, Folder *folder, std::string *error) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return *error = "cannot make folder " + path, false;
    *folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*folder < 0) return *error = "cannot open folder " + path, false;
    return true;
}

// Makes (or finds) the folder `name` in `parent` and opens it; an existing link
// there is refused rather than followed.
bool EnterFolder(const Folder &parent, const std::string &name, const std::string &shown, Folder *folder,
                 std::string *error) {
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return *error = "cannot make folder " + shown + ": " + strerror(errno), false;
    *folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (*folder >= 0) return true;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return *error = shown + " is a link; qla does not unpack through links", false;
    return *error = "cannot open folder " + shown + ": " + strerror(errno), false;
}

// Creates `name` in `folder` with `bytes`, its times and, for a read-only
// entry, mode 0444. Nothing already there is written through: an existing file
// or link (a hard link too) is removed first, and the new one made exclusively.
bool WriteEntryFile(const Folder &folder, const std::string &name, const std::string &bytes,
                    const ArchiveEntryFields &e, std::string *why) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(folder, name.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            return *why = strerror(EEXIST), false;
        if (unlinkat(folder, name.c_str(), 0) != 0) return *why = strerror(errno), false;
        fd = openat(folder, name.c_str(), flags, 0666);
    }
    if (fd < 0) return *why = strerror(errno), false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = strerror(errno);
            close(fd);
            return false;
        }
        done += (size_t)n;
    }
    struct timespec times[2] = {FromFileTime(e.lastAccessTime), FromFileTime(e.lastWriteTime)};
    bool ok = futimens(fd, times) == 0;
    if (e.attributes & 0x01) ok = fchmod(fd, 0444) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) *why = strerror(errno);
    return ok;
}

// Done with a folder: its times last, since making its files changed them.
void LeaveFolder(const Folder &folder, const ArchiveEntryFields &e) {
    struct timespec times[2] = {FromFileTime(e.lastAccessTime), FromFileTime(e.lastWriteTime)};
    futimens(folder, times);
}

void CloseFolder(Folder &folder) {
    if (folder >= 0) close(folder);
    folder = -1;
}

#endif

// ---- Commands --------------------------------------------------------------

bool ReadWhole(const std::string &path, std::string *bytes) {
    FILE *f = OpenFile(path, "rb");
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
    FILE *f = OpenFile(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Why the archive cannot hold a stored name as it is, or null. Its readers
// refuse a control character, "/", ":" or "\\" outside a double-byte
// character (other systems allow them in names), and they take a folder
// name's last byte, when it starts a double-byte character for their
// character set, together with the separator behind it (code page 1252's
// "é" is 0xE9, a Shift-JIS lead byte).
const char *Unstorable(const std::string &name, int charset, bool folder) {
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        bool pair = IsLeadByte(charset, c) && i + 1 < name.size();
        if (pair) c = (unsigned char)name[++i];
        if (c < 0x20 || c == '/' || c == ':' || (c == '\\' && !pair))
            return "it holds a control character, \\, / or :";
        if (folder && IsLeadByte(charset, c) && !pair && i + 1 == name.size())
            return "the folder's name ends in a byte that starts a double-byte character";
    }
    return nullptr;
}

struct PackState {
    uint32_t codePage;
    int charset; // of the archive's names
    std::string archiveIdentity; // the archive being written, left out when it lies in the tree
    std::vector<ArchiveSourceItem> items;
    size_t files = 0;
    bool skippedArchive = false;
    std::string error;
};

bool Collect(const std::string &dir, const std::string &inner, PackState *state) {
    std::vector<FolderItem> found;
    if (!ListFolder(dir, &found, &state->error)) return false;
    // The archive's readers compare names without the case of a-z: of two
    // names that differ only in it, one would be lost.
    std::map<std::string, std::string> seen; // upper-case stored name, name
    for (const FolderItem &f : found) {
        std::string full = dir + "/" + f.name;
        if (!f.isDirectory && !state->archiveIdentity.empty() && f.identity == state->archiveIdentity) {
            state->skippedArchive = true;
            continue;
        }
        std::string stored;
        if (!Convert(f.name, kUtf8, state->codePage, &stored))
            return state->error = "name not representable in code page " + std::to_string(state->codePage) + ": " + full,
                   false;
        if (stored.size() > (size_t)kArchiveMaxNameBytes) return state->error = "name too long: " + full, false;
        std::string upper = stored;
        UpperArchiveName(&upper[0], state->charset);
        if (!seen.insert({upper, f.name}).second)
            return state->error = dir + ": " + seen[upper] + " and " + f.name +
                                  " are one name in the archive, whose readers ignore the case of a-z",
                   false;
        if (const char *why = Unstorable(stored, state->charset, f.isDirectory))
            return state->error = full + ": the archive cannot hold this name in code page " +
                                  std::to_string(state->codePage) + ": " + why,
                   false;
        ArchiveSourceItem item;
        item.path = inner.empty() ? stored : inner + "/" + stored;
        item.isDirectory = f.isDirectory ? 1 : 0;
        item.attributes = (item.isDirectory ? kArchiveDirectoryBit : 0x20) | (f.readOnly ? 0x01 : 0);
        item.creationTime = f.creationTime;
        item.lastAccessTime = f.lastAccessTime;
        item.lastWriteTime = f.lastWriteTime;
        if (!item.isDirectory) {
            // Checked before reading: a larger file would only fill memory.
            if (f.size > 0x7FFFFFFF) return state->error = "file larger than 2 GB: " + full, false;
            if (!ReadWhole(full, &item.data)) return state->error = "cannot read " + full, false;
            if (item.data.size() > 0x7FFFFFFF) return state->error = "file larger than 2 GB: " + full, false;
            if (++state->files % 500 == 0) fprintf(stderr, "qla: %zu files read\n", state->files);
        }
        std::string path = item.path;
        state->items.push_back(std::move(item));
        if (f.isDirectory && !Collect(full, path, state)) return false;
    }
    return true;
}

// An archive file loaded, unscrambled and checked.
struct LoadedArchive {
    std::vector<unsigned char> image;
    ArchiveTables tables;
};

// Unscrambles and checks an archive image as the library's reader does; `path`
// names it in messages.
bool Reveal(const std::string &path, const char *keyText, LoadedArchive *archive, std::string *error) {
    if (archive->image.size() < 8 || archive->image.size() > 0xFFFFFFFFu) return *error = path + " is no archive", false;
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

bool Load(const std::string &path, const char *keyText, LoadedArchive *archive, std::string *error) {
    std::string bytes;
    if (!ReadWhole(path, &bytes)) return *error = "cannot read " + path, false;
    archive->image.assign(bytes.begin(), bytes.end());
    return Reveal(path, keyText, archive, error);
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

uint32_t NameCodePage(const LoadedArchive &a) { return a.tables.header.version == 4 ? a.tables.header.codePage : 932; }

// True when this system's converter knows the code page.
bool KnownCodePage(uint32_t codePage) {
    std::string probe;
    return Convert("A", kUtf8, codePage, &probe);
}

// Bytes as they are where they are printable ASCII, others as \xNN.
std::string Escaped(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : std::string(hex);
    }
    return out;
}

// The name in UTF-8; false when it does not convert from the archive's code page.
bool ToUtf8(const LoadedArchive &a, const std::string &name, std::string *out) {
    return Convert(name, NameCodePage(a), kUtf8, out);
}

// Converts a path inside the archive one name at a time, so that a code page
// whose bytes mean something else never turns a separator into a name. A name
// that does not convert is shown with its bytes escaped, and the result is false.
bool PathToUtf8(const LoadedArchive &a, const std::string &path, std::string *out) {
    out->clear();
    bool converted = true;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash - start), utf8;
        if (ToUtf8(a, name, &utf8)) {
            *out += utf8;
        } else {
            *out += Escaped(name);
            converted = false;
        }
        if (slash == std::string::npos) return converted;
        *out += '/';
        start = slash + 1;
    }
}

std::string Shown(const LoadedArchive &a, const std::string &path) {
    std::string out;
    PathToUtf8(a, path, &out);
    return out;
}

// Refuses an archive whose names this system cannot convert into UTF-8 (a name
// written unconverted would be another name), before anything is written.
bool CheckNames(const LoadedArchive &a, std::string *error) {
    if (!KnownCodePage(NameCodePage(a)))
        return *error = "code page " + std::to_string(NameCodePage(a)) + " is not known to this system's converter",
               false;
    auto none = [](const std::string &, const ArchiveEntryFields &) { return true; };
    return Walk(
        a,
        [&](const std::string &path, const ArchiveEntryFields &e) {
            std::string name = ArchiveWrittenName(a.tables, e.nameOffset), utf8;
            if (ToUtf8(a, name, &utf8)) return true;
            return *error = "name " + Shown(a, path) + " cannot be converted from code page " +
                            std::to_string(NameCodePage(a)),
                   false;
        },
        none);
}

// True for a name that, made inside a folder, stays inside it. The table
// check refuses such names in the archive; this catches names that become one
// only through the conversion from the archive's code page.
bool StaysInside(const std::string &name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
#ifdef _WIN32
    if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return false;
#endif
    return !IsReservedName(name);
}

const char kUsage[] =
    "usage: qla pack FOLDER [ARCHIVE] [--key TEXT] [--codepage N]\n"
    "       qla list ARCHIVE [--key TEXT]\n"
    "       qla unpack ARCHIVE FOLDER [--key TEXT]\n"
    "       qla help\n"
    "\n"
    "pack    packs every file and folder below FOLDER into ARCHIVE, with their\n"
    "        times and read-only marks. Without ARCHIVE it is written beside the\n"
    "        folder, named after it with the extension .qla: the folder\n"
    "        game/image gives game/image.qla. That is the name Quill looks for:\n"
    "        a program that opens \"image/title.png\" reads the entry title.png\n"
    "        of image.qla, and an archive stands in for its folder, which need\n"
    "        not be shipped. An ARCHIVE inside FOLDER is left out of itself.\n"
    "        Names the code page or the archive cannot hold (a colon, a\n"
    "        backslash, two names that differ only in case) are refused.\n"
    "list    prints every entry: folders end in \"/\", files are followed by a tab\n"
    "        and their size, and \"packed N\" when they are stored packed.\n"
    "unpack  writes the archive's files and folders into FOLDER (made when\n"
    "        missing), replacing files of the same names; it never writes\n"
    "        through a link and refuses names that would leave FOLDER.\n"
    "help    prints this text (also --help and -h).\n"
    "\n"
    "options:\n"
    "  --key TEXT     the text the archive's key is made from. A program reads\n"
    "                 the archive only after SetArchiveKeyText with the same text.\n"
    "                 Without --key the built-in key is used, which a program\n"
    "                 reads when it has set no key text. The key scrambles the\n"
    "                 bytes so that the files cannot be taken out with ordinary\n"
    "                 tools; it is not encryption: the text is inside the\n"
    "                 program, and anyone who has the program can recover it\n"
    "                 and unpack the archive.\n"
    "  --codepage N   the Windows code page the names are stored in (pack only);\n"
    "                 default 932 (Shift-JIS). Names are given in UTF-8.\n"
    "\n"
    "Exit code 0 on success, 1 on a failure (with a message), 2 for a wrong command line.\n";

// A wrong command line: the problem, the four usage lines and where the rest is.
int Usage(const std::string &problem) {
    const char *end = strstr(kUsage, "\n\n");
    fprintf(stderr, "qla: %s\n%.*s\nqla help describes the commands and options.\n", problem.c_str(),
            (int)(end - kUsage), kUsage);
    return 2;
}

// FOLDER without its trailing separators, plus ".qla".
std::string ArchiveBeside(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder + ".qla";
}

} // namespace

int Run(int argc, char **argv) {
    std::vector<std::string> args;
    const char *keyText = nullptr;
    uint32_t codePage = kDefaultCodePage;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h" || (a == "help" && args.empty())) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--key" || a == "--codepage") {
            if (i + 1 >= argc) return Usage("option " + a + " needs a value");
            const char *value = argv[++i];
            if (a == "--key") {
                keyText = value;
                continue;
            }
            char *end = nullptr;
            unsigned long cp = strtoul(value, &end, 10);
            if (!*value || *end || cp == 0 || cp > 65535) return Fail(std::string("bad code page ") + value);
            codePage = (uint32_t)cp;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return Usage("no command");
    std::string error;
    if (args[0] == "pack" && (args.size() == 2 || args.size() == 3)) {
        std::string archive = args.size() == 3 ? args[2] : ArchiveBeside(args[1]);
        PackState state;
        state.codePage = codePage;
        ArchiveHeader probe = {};
        probe.version = 4;
        probe.codePage = codePage;
        state.charset = ArchiveCharset(probe);
        if (!IsFolder(args[1])) return Fail(args[1] + " is not a folder");
        if (!KnownCodePage(codePage))
            return Fail("code page " + std::to_string(codePage) + " is not known to this system's converter");
        state.archiveIdentity = ArchiveIdentity(archive);
        bool made = false; // the empty archive file made below, removed again on a failure
#ifndef _WIN32
        // A new archive inside the folder must exist to be recognised there.
        if (state.archiveIdentity.empty()) {
            FILE *f = OpenFile(archive, "ab");
            if (f) {
                fclose(f);
                made = true;
                state.archiveIdentity = ArchiveIdentity(archive);
            }
        }
#endif
        if (!Collect(args[1], "", &state)) {
            if (made) remove(archive.c_str());
            return Fail(state.error);
        }
        ArchiveBuildOptions options;
        options.version = 4;
        options.codePage = codePage;
        options.keyText = keyText;
        std::vector<unsigned char> image = BuildArchive(state.items, options);
        // Never an archive that its readers refuse: the names above are checked, and so is the whole.
        LoadedArchive check;
        check.image = image;
        if (!Reveal(archive, keyText, &check, &error)) {
            if (made) remove(archive.c_str());
            return Fail(error + "; it was not written");
        }
        if (!WriteWhole(archive, image.data(), image.size())) return Fail("cannot write " + archive);
        if (state.skippedArchive) fprintf(stderr, "qla: %s lies in the folder and was left out\n", archive.c_str());
        fprintf(stderr, "qla: %s: %zu files, %zu bytes\n", archive.c_str(), state.files, image.size());
        return 0;
    }
    if (args[0] == "list" && args.size() == 2) {
        LoadedArchive a;
        if (!Load(args[1], keyText, &a, &error) || !CheckDepth(a, &error)) return Fail(error);
        auto none = [](const std::string &, const ArchiveEntryFields &) { return true; };
        size_t unconverted = 0;
        Walk(
            a,
            [&](const std::string &path, const ArchiveEntryFields &e) {
                std::string shown;
                if (!PathToUtf8(a, path, &shown)) unconverted++;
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
        if (!KnownCodePage(NameCodePage(a)))
            return Fail("code page " + std::to_string(NameCodePage(a)) +
                        " is not known to this system's converter: names are shown with bytes other than ASCII as \\xNN");
        if (unconverted)
            return Fail(std::to_string(unconverted) + " names cannot be converted from code page " +
                        std::to_string(NameCodePage(a)) + ": they are shown with bytes other than ASCII as \\xNN");
        return 0;
    }
    if (args[0] == "unpack" && args.size() == 3) {
        LoadedArchive a;
        if (!Load(args[1], keyText, &a, &error) || !CheckDepth(a, &error) || !CheckNames(a, &error))
            return Fail(error);
        Folder root;
        if (!OpenRootFolder(args[2], &root, &error)) return Fail(error);
        std::vector<Folder> folders(1, root);
        size_t files = 0;
        bool ok = Walk(
            a,
            [&](const std::string &path, const ArchiveEntryFields &e) {
                std::string name;
                ToUtf8(a, ArchiveWrittenName(a.tables, e.nameOffset), &name); // converts: CheckNames saw to it
                std::string shown = args[2] + "/" + Shown(a, path);
                if (!StaysInside(name)) return error = shown + " would leave the target folder", false;
                if (e.attributes & kArchiveDirectoryBit) {
                    Folder folder;
                    if (!EnterFolder(folders.back(), name, shown, &folder, &error)) return false;
                    folders.push_back(folder);
                    return true;
                }
                std::string bytes, why;
                if (!EntryBytes(a, e, &bytes, &why)) return error = Shown(a, path) + ": " + why, false;
                if (!WriteEntryFile(folders.back(), name, bytes, e, &why))
                    return error = "cannot write " + shown + ": " + why, false;
                if (++files % 500 == 0) fprintf(stderr, "qla: %zu files written\n", files);
                return true;
            },
            [&](const std::string &, const ArchiveEntryFields &e) {
                LeaveFolder(folders.back(), e);
                CloseFolder(folders.back());
                folders.pop_back();
                return true;
            });
        for (Folder &f : folders) CloseFolder(f);
        if (!ok) return Fail(error);
        return 0;
    }
    if (args[0] == "pack" || args[0] == "list" || args[0] == "unpack")
        return Usage("wrong number of arguments for " + args[0]);
    return Usage("unknown command " + args[0]);
}

#ifdef _WIN32
// Arguments arrive as UTF-16 and are handled as UTF-8, like names on other systems.
int wmain(int argc, wchar_t **wargv) {
    std::vector<std::string> storage;
    for (int i = 0; i < argc; i++) storage.push_back(Narrow(wargv[i]));
    std::vector<char *> argv;
    for (std::string &s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    try {
        return Run(argc, argv.data());
    } catch (const std::bad_alloc &) {
        return Fail("out of memory");
    }
}
#else
int main(int argc, char **argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        return Fail("out of memory");
    }
}
#endif

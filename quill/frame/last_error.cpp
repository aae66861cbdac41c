// The last error text. Each thread keeps its own, so that a loading thread's
// failure does not hide why the main thread's call failed. The log writer,
// the handle lookups, the start-up checks and the sound layer fill it; nothing
// clears it, so it is read right after a call returned -1.
#include "frame/last_error.h"

#include <windows.h>
#include <string.h>

#include "frame/handle_table.h"
#include "frame/text_util.h"
#include "quill.h"

namespace quill {

namespace {

const size_t kLastErrorBytes = 512;

// The text as recorded (library's multibyte text, or ASCII), its UTF-8 form
// made when asked for, and whether the last log piece left its line open.
thread_local char tLastError[kLastErrorBytes];
thread_local char tLastErrorUtf8[kLastErrorBytes * 3];
thread_local int tLineOpen;

// Appends at most what fits, never half a double-byte character.
void AppendText(const char *text, size_t length) {
    size_t used = strlen(tLastError);
    char piece[kLastErrorBytes];
    size_t room = kLastErrorBytes - 1 - used;
    if (length < room) room = length;
    memcpy(piece, text, room);
    piece[room] = 0;
    CopyTextBounded(tLastError + used, piece, room, LibraryCharSet());
}

} // namespace

void RecordLoggedText(const char *text, size_t length) {
    if (!tLineOpen) tLastError[0] = 0;
    // The line's end is not part of the reason.
    tLineOpen = !(length > 0 && text[length - 1] == '\n');
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) length--;
    AppendText(text, length);
}

int FailQuietly(const char *reason) {
    tLineOpen = 0;
    tLastError[0] = 0;
    AppendText(reason, strlen(reason));
    return -1;
}

int FailBeforeStartup() { return FailQuietly("called before LibraryStartup"); }

void RecordBadHandle(int typeBits, int stillLoading) {
    static const char *const kNames[] = {"",      "graph",     "soft image", "sound", "soft sound", "music",
                                         "movie", "mask",      "font",       "key input", "",       "",
                                         "shader", "model",    "model base", "vertex buffer", "index buffer", "file"};
    const int type = typeBits >> 26;
    const char *name = type >= 0 && type < (int)(sizeof kNames / sizeof kNames[0]) && kNames[type][0] ? kNames[type] : "unknown";
    char reason[64];
    strcpy(reason, stillLoading ? "" : "bad ");
    strcat(reason, name);
    strcat(reason, stillLoading ? " handle still loading" : " handle");
    FailQuietly(reason);
}

} // namespace quill

using namespace quill;

const char *GetLastErrorTextUtf8(void) {
    // Recorded text is the log's: Shift-JIS (or the system's double-byte set) whatever the program's strings are.
    wchar_t wide[kLastErrorBytes];
    int n = MultiByteToWideChar(CodePageOfCharSet(LibraryCharSet()), 0, tLastError, -1, wide, (int)kLastErrorBytes);
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, tLastErrorUtf8, (int)sizeof tLastErrorUtf8, nullptr,
                                      nullptr) <= 0)
        tLastErrorUtf8[0] = 0;
    return tLastErrorUtf8;
}

const char *GetLastErrorText(void) { return ProgramTextIsUtf8() ? GetLastErrorTextUtf8() : tLastError; }

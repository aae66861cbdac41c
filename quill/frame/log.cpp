// Log output. Every write opens "Log.txt", appends and closes it again, so the
// file is complete whenever the program stops. Writes from several threads are
// serialised so that their pieces never interleave.
#include "frame/log.h"

#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "frame/last_error.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "frame/text_util.h"

namespace quill {

LogState gLog = {0, "", "Log.txt", 0, 0, 0, nullptr, -1, 0};

namespace {

// Held by LogStart and by the file part of LogWrite, so one write's stamp, tabs and piece are not
// split by another thread's write.
std::mutex gLogLock;

const int kScreenLines = 80, kScreenLineBytes = 255;

// Full path of the log file into out (MAX_PATH + name).
void LogPath(char *out, size_t size) {
    // A folder that already ends in a backslash, found with double-byte awareness, gets no second
    // one; folder "C:\game" and "Log.txt" give "C:\game\Log.txt".
    const char *sep = TextEndsWithChar(gLog.logFolder, '\\', LibraryCharSet()) ? "" : "\\";
    snprintf(out, size, "%s%s%s", gLog.logFolder, sep, gLog.fileName);
}

// Turns each "\n" not preceded by "\r" into "\r\n", stepping over double-byte
// characters whole. At the first "\r\n" already present the rest is copied as is.
size_t ConvertLineEnds(const char *text, size_t len, char *out) {
    // Worked example: "a\nb" becomes "a\r\nb", while "a\r\nb\nc" is copied unchanged since
    // converting stops at its \r\n. The output is at most twice the input plus the terminator,
    // which sets the sizes LogWrite gives it.
    size_t i = 0, o = 0;
    while (i < len) {
        unsigned char c = (unsigned char)text[i];
        // A lead byte goes out together with its trail byte, so the trail byte is never tested as
        // '\n'; a lead byte in the last position is copied alone.
        if (IsLeadByte(c, LibraryCharSet()) && i + 1 < len) {
            out[o++] = text[i++];
            out[o++] = text[i++];
            continue;
        }
        if (c == '\n') {
            if (i > 0 && text[i - 1] == '\r') {
                memcpy(out + o, text + i, len - i);
                o += len - i;
                break;
            }
            out[o++] = '\r';
        }
        out[o++] = text[i++];
    }
    out[o] = 0;
    return o;
}

// Each piece also goes to the debugger, even when the file could not be opened.
void WritePiece(HANDLE file, const char *piece, size_t len) {
    DWORD written;
    if (file != INVALID_HANDLE_VALUE) WriteFile(file, piece, (DWORD)len, &written, nullptr);
    OutputDebugStringA(piece);
}

} // namespace

} // namespace quill

using namespace quill;

int SetLogFileEnabled(int enabled) {
    gLog.disabled = enabled == 0;
    return 0;
}

namespace quill {

void SetDefaultLogFolder(const char *folder) {
    if (gLog.logFolder[0] == 0) CopyTextBounded(gLog.logFolder, folder, sizeof gLog.logFolder - 1, LibraryCharSet());
}

int LogStart() {
    if (gLog.disabled) return 0;
    char path[MAX_PATH + 300];
    LogPath(path, sizeof path);
    std::lock_guard<std::mutex> hold(gLogLock);
    // Deleting and then creating with CREATE_NEW leaves an empty file, so each start-up's log
    // begins afresh.
    DeleteFileA(path);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    gLog.indentDepth = 0;
    gLog.midLine = 0;
    gLog.logStartTime = gSys.timeGetTime ? gSys.timeGetTime() : 0;
    return 0;
}

} // namespace quill

// Recorded as the thread's last error before any log check; every path returns -1, so callers can
// return the result as a failure code.
int LogWrite(const char *text) {
    if (!text) return -1;
    size_t len = strlen(text);
    if (len == 0) return -1;
    // Kept as the reason of the failing call, even where the file is not written.
    RecordLoggedText(text, len);
    // Nothing can be written before start-up has loaded the millisecond timer.
    if (!gSys.timeGetTime) return -1;

    char fixed[255 * 2 + 1];
    char *converted = fixed;
    // Texts up to 255 bytes fit their doubled worst case in the 511-byte stack buffer; longer ones
    // get a tracked block of len * 2 + 1.
    if (len > 255) {
        converted = len < 0x3FFFFFFF ? static_cast<char *>(TrackedAlloc((int32_t)(len * 2 + 1), nullptr, 0)) : nullptr;
        if (!converted) return -1;
    }
    size_t outLen = ConvertLineEnds(text, len, converted);

    if (!gLog.disabled && gLog.logFolder[0]) {
        char path[MAX_PATH + 300];
        LogPath(path, sizeof path);
        std::lock_guard<std::mutex> hold(gLogLock);
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) SetFilePointer(file, 0, nullptr, FILE_END);
        // Only the first piece of a line gets the stamp and the tabs, so pieces without a line end
        // continue that line; a depth of 70 writes 63 tabs, then 7.
        if (!gLog.midLine) {
            char stamp[16];
            int n = snprintf(stamp, sizeof stamp, "%d:", (int)(gSys.timeGetTime() - gLog.logStartTime));
            WritePiece(file, stamp, (size_t)n);
            if (gLog.indentDepth > 0) {
                char tabs[64];
                int depth = gLog.indentDepth;
                while (depth > 0) {
                    int n = depth < 63 ? depth : 63;
                    memset(tabs, '\t', (size_t)n);
                    tabs[n] = 0;
                    WritePiece(file, tabs, (size_t)n);
                    depth -= n;
                }
            }
        }
        WritePiece(file, converted, outLen);
        gLog.midLine = converted[outLen - 1] != '\n';
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    if (converted != fixed) TrackedFree(converted);
    return -1;
}

// Appends the line end itself; formatted output longer than 1022 characters is cut to 1022 before
// the '\n'.
int LogPrintf(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer - 1, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > (int)sizeof buffer - 2) n = (int)sizeof buffer - 2;
    buffer[n] = '\n';
    buffer[n + 1] = 0;
    return LogWrite(buffer);
}

namespace quill {

int LogIndentIn() {
    gLog.indentDepth++;
    return 0;
}

int LogIndentOut() {
    if (gLog.indentDepth > 0) gLog.indentDepth--;
    return 0;
}

void StartScreenLog(int font) {
    // The 80 lines of 255 bytes are allocated once and cleared on each start; a failed allocation
    // still marks the screen log started.
    if (!gLog.screenLines) gLog.screenLines = static_cast<char *>(TrackedAlloc(kScreenLines * kScreenLineBytes, nullptr, 0));
    if (gLog.screenLines) memset(gLog.screenLines, 0, kScreenLines * kScreenLineBytes);
    gLog.screenFont = font;
    gLog.screenLogStarted = 1;
}

int EndScreenLog() {
    if (!gLog.screenLogStarted) return -1;
    int font = gLog.screenFont;
    gLog.screenFont = -1;
    TrackedFree(gLog.screenLines);
    gLog.screenLines = nullptr;
    gLog.screenLogStarted = 0;
    return font;
}

// Unlike SetDefaultLogFolder, replaces a folder already set.
void SetLogFolderForTest(const char *folder) {
    CopyTextBounded(gLog.logFolder, folder, sizeof gLog.logFolder - 1, LibraryCharSet());
}

} // namespace quill

// The log file "Log.txt": time-stamped, tab-indented lines in the program's
// multibyte text, also passed to the debugger.
#ifndef QUILL_FRAME_LOG_H
#define QUILL_FRAME_LOG_H

#include "quill.h"

namespace quill {

struct LogState {
    int disabled;
    char logFolder[260];
    char fileName[256];
    int indentDepth;
    int midLine;
    unsigned logStartTime;
    // On-screen copy of the log (never shown: no call switches it on).
    char *screenLines;
    int screenFont;
    int screenLogStarted;
};

extern LogState gLog;

int LogStart();
int LogIndentIn();
int LogIndentOut();
// Sets the folder of "Log.txt" unless one was set already.
void SetDefaultLogFolder(const char *folder);
// Start-up's on-screen log: an 80-line buffer and the font handle it draws
// with. Ending it returns that handle (-1 when there is none) for the caller
// to release.
void StartScreenLog(int font);
int EndScreenLog();
// Test hook: the log's folder, for tests that write the log without start-up.
void SetLogFolderForTest(const char *folder);

} // namespace quill

#endif

// Where the library is in its life, and the fatal stop.
#include "frame/library_state.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>

#include "frame/call_guard.h"
#include "frame/log.h"

namespace quill {

namespace {

// Read and written by the accessors below without any lock; each getter returns whatever the last
// setter stored.
struct LibraryState {
    bool ready;
    bool starting;
    ShutdownMark shutdown;
    void (*shutdownRoutine)();
};

LibraryState gState = {false, false, kNotShuttingDown, nullptr};

} // namespace

bool LibraryReady() { return gState.ready; }
void SetLibraryReady(bool ready) { gState.ready = ready; }
bool LibraryStarting() { return gState.starting; }
void SetLibraryStarting(bool starting) { gState.starting = starting; }
ShutdownMark CurrentShutdownMark() { return gState.shutdown; }
void SetShutdownMark(ShutdownMark mark) { gState.shutdown = mark; }
void SetShutdownRoutine(void (*routine)()) { gState.shutdownRoutine = routine; }

// The registered shut-down routine runs only when start-up has set one; without it the process
// still ends after the two log writes and the call guard's destruction.
void AbortWithMessage(const char *text) {
    LogWrite(text);
    LogWrite("\n");
    if (gState.shutdownRoutine) gState.shutdownRoutine();
    DestroyCallGuard();
    ExitProcess((UINT)-1);
}

// Formatted text beyond 1023 bytes is cut by vsnprintf before it reaches the log.
void AbortWithFormat(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    AbortWithMessage(buffer);
}

} // namespace quill

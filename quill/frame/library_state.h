// Where the library is in its life (starting, ready, going down), and the
// fatal stop that any subsystem may call.
#ifndef QUILL_FRAME_LIBRARY_STATE_H
#define QUILL_FRAME_LIBRARY_STATE_H

namespace quill {

// Why the library is going down.
enum ShutdownMark {
    kNotShuttingDown = 0,
    kShutdownRunning = 1, // the shut-down body runs
    kClosedByUser = 4,    // the window was closed before any shut-down
};

// 1 between a successful start-up and the shut-down.
bool LibraryReady();
void SetLibraryReady(bool ready);
// 1 while start-up runs.
bool LibraryStarting();
void SetLibraryStarting(bool starting);
ShutdownMark CurrentShutdownMark();
void SetShutdownMark(ShutdownMark mark);

// What the fatal stop runs to take the library down; start-up sets it.
void SetShutdownRoutine(void (*routine)());

// Writes the text and a line break to the log, shuts the library down and ends
// the process with exit code -1.
[[noreturn]] void AbortWithMessage(const char *text);
[[noreturn]] void AbortWithFormat(const char *format, ...);

} // namespace quill

#endif

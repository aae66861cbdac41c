// Library start-up and shut-down, and the fatal stop.
#ifndef QUILL_FRAME_LIFECYCLE_H
#define QUILL_FRAME_LIFECYCLE_H

namespace quill {

extern int gLibraryReady;
extern int gStartupInProgress;
// 1 while the shut-down body runs; 4 when the user closed the window.
extern int gShutdownInProgress;

// Writes the text and a line break to the log, shuts the library down and ends
// the process with exit code -1.
[[noreturn]] void AbortWithMessage(const char *text);
[[noreturn]] void AbortWithFormat(const char *format, ...);

} // namespace quill

#endif

// Why the last failing call failed, kept per thread: the last line the log was
// given, or a short reason where a call fails without writing to the log (bad
// handles, calls before start-up, no sound device).
#ifndef QUILL_FRAME_LAST_ERROR_H
#define QUILL_FRAME_LAST_ERROR_H

#include <stddef.h>

namespace quill {

// Records a piece of text given to the log (in the library's multibyte text);
// a piece that follows one without a line end is added to it.
void RecordLoggedText(const char *text, size_t length);
// Records a reason without writing to the log. Always returns -1.
int FailQuietly(const char *reason);
// "called before LibraryStartup". Always returns -1.
int FailBeforeStartup();
// The reason for a handle of the table's type that is unknown, freed, or still
// loading in the background.
void RecordBadHandle(int typeBits, int stillLoading);

} // namespace quill

#endif

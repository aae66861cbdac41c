// Movies played through DirectShow: a filter graph renders the file into the
// library's "MovieRenderer" filter, which keeps the latest frame.
#ifndef QUILL_MOVIE_DSHOW_MOVIE_H
#define QUILL_MOVIE_DSHOW_MOVIE_H

#include <stdint.h>

#include "movie/movie_record.h"

namespace quill {

// Builds the filter graph for `path` (through a temporary file when the file
// lies inside an archive) and fills the record's DirectShow fields, width and
// height. 0, or -1 with the failure logged and everything released.
int OpenDirectShowMovie(MovieRecord *movie, const char *path);
// Releases the graph and its interfaces and deletes the temporary file.
void CloseDirectShowMovie(MovieRecord *movie);
// IMediaControl::Run / ::Pause. 0 or -1.
int RunDirectShowMovie(MovieRecord *movie);
int PauseDirectShowMovie(MovieRecord *movie);
// The DirectShow half of UpdateMovieHandle: hands a new frame to the callback
// and handles the end of the movie (looping or stopping).
int UpdateDirectShowMovie(MovieRecord *movie);
// Moves to a position in 100 ns units (absolute). 0 or -1.
int SeekDirectShowMovie(MovieRecord *movie, int64_t position);
// The current position in 100 ns units, or -1.
int64_t DirectShowPosition(MovieRecord *movie);
// The time of one frame in 100 ns units (from the negotiated format), or 0
// when the source does not say.
int64_t DirectShowFrameTime(MovieRecord *movie);

} // namespace quill

#endif

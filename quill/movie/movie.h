// Movies as the rest of the library sees them: the handle table, opening a
// file as a movie, playing, pausing and moving its frames into a graph.
#ifndef QUILL_MOVIE_MOVIE_H
#define QUILL_MOVIE_MOVIE_H

#include <stdint.h>

#include "movie/movie_record.h"

namespace quill {

// The YUV-to-RGB tables of the Theora player; run once at start-up.
int BuildMovieColorTables();
// The movie handle table "ムービー". 0, or -1 when already started / not started.
int StartMovieTable();
int EndMovieTable();
// Every movie: StartMovieHandle(h, -1, 1) / PauseMovieHandle(h, 1).
int PauseAllMovies();
int ResumeAllMovies();
// Fills the window's hooks with the movies' entries (pause and resume).
void RegisterMovieWindowHooks();
// Fills graphics' hooks with the movies' entries (graphs made from movie files).
void RegisterMovieGraphicsHooks();

// Opens a movie file (Theora by the library's own decoder, anything else
// through DirectShow). *alphaMode: the frames carry an alpha picture beside
// the colour picture. Writes the frame size. The handle, or -1 (logged).
int OpenMovieHandle(int *alphaMode, const char *path, int *width, int *height, int fromWorker);
// playType: -1 keeps the current one, 0 becomes 1; resumeOnly starts only a
// movie that was playing. 0 or -1.
int StartMovieHandle(int handle, int playType, int resumeOnly);
// keepWasPlaying: remember that it played, for ResumeAllMovies. 0 or -1.
int PauseMovieHandle(int handle, int keepWasPlaying);
// Moves a playing movie to the frame due now and hands the frame to the
// callback. 0 or -1.
int UpdateMovieHandle(int handle);
int SetMovieHandleCallback(int handle, MovieFrameCallback callback, int data);
int FreeMovieHandle(int handle);
// Moves to a frame (Theora) or a time (both); the sound track follows. 0 or -1.
int SeekMovieFrame(int handle, int frame);
int SeekMovieTime(int handle, int64_t microseconds);
// Frames per second, frame count and length in milliseconds. 0 or -1.
int GetMovieLength(int handle, double *framesPerSecond, int *frameCount, int *milliseconds);
// 1 when the movie stands at its last frame (its end), 0 when not, -1 for a bad handle.
int MovieAtEnd(int handle);
// The frame the movie shows (Theora: the wanted frame; DirectShow: from the position), or -1.
int GetMovieFrame(int handle);

// The frame callback of graphs made from movie files: copies the movie's
// current frame into the graph named by `graph`.
int CopyMovieFrameToGraph(MovieRecord *movie, int graph);

} // namespace quill

#endif

// Movies as the rest of the library sees them.
#ifndef QUILL_MOVIE_MOVIE_H
#define QUILL_MOVIE_MOVIE_H

namespace quill {

int BuildMovieColorTables();
int StartMovieTable();
int EndMovieTable();
int PauseAllMovies();
int ResumeAllMovies();
// Fills the window's hooks with the movies' entries (pause and resume).
void RegisterMovieWindowHooks();

} // namespace quill

#endif

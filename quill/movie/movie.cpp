// Movie playback.
//
// Movies are not built yet: there are no tables to build and nothing plays.
#include "movie/movie.h"

#include "window/window.h"

namespace quill {

int BuildMovieColorTables() { return 0; }

int StartMovieTable() { return 0; }

int EndMovieTable() { return 0; }

int PauseAllMovies() { return 0; }

int ResumeAllMovies() { return 0; }

void RegisterMovieWindowHooks() {
    WindowHooks hooks = {};
    hooks.pauseMovies = PauseAllMovies;
    hooks.resumeMovies = ResumeAllMovies;
    AddWindowHooks(hooks);
}

} // namespace quill

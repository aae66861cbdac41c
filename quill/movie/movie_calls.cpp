// The public movie calls: each takes the graph a movie file was loaded into.
#include "movie/movie.h"

#include "frame/last_error.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "graphics/graph.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

// The movie a graph shows, or -1 (logged).
int MovieOfGraph(int graph) {
    if (!LibraryReady()) return FailBeforeStartup();
    const GraphRecord *g = GraphOf(graph);
    if (!g) return LogPrintf("グラフィックハンドル %d は有効ではありません", graph);
    if (g->movie == -1 || !MovieOf(g->movie))
        return LogPrintf("グラフィックハンドル %d はムービーを再生するグラフィックではありません", graph);
    return g->movie;
}

} // namespace

int PlayMovieGraph(int graph, int loop) {
    const int movie = MovieOfGraph(graph);
    if (movie == -1) return -1;
    HoldWhileDeactivated();
    // A movie that has played to its end plays again from the start.
    MovieRecord *m = MovieOf(movie);
    if (m->paused && MovieAtEnd(movie) == 1) SeekMovieFrame(movie, 0);
    return StartMovieHandle(movie, loop ? 3 : 1, 0);
}

int PauseMovieGraph(int graph) {
    const int movie = MovieOfGraph(graph);
    return movie == -1 ? -1 : PauseMovieHandle(movie, 0);
}

int SeekMovieGraphFrame(int graph, int frame) {
    const int movie = MovieOfGraph(graph);
    return movie == -1 ? -1 : SeekMovieFrame(movie, frame);
}

int SeekMovieGraphTime(int graph, int milliseconds) {
    const int movie = MovieOfGraph(graph);
    return movie == -1 ? -1 : SeekMovieTime(movie, (int64_t)milliseconds * 1000);
}

int IsMovieGraphPlaying(int graph) {
    const int movie = MovieOfGraph(graph);
    if (movie == -1) return -1;
    // The end of a movie is noticed when it moves on.
    UpdateMovieHandle(movie);
    return MovieOf(movie)->paused ? 0 : 1;
}

int GetMovieGraphFrame(int graph) {
    const int movie = MovieOfGraph(graph);
    return movie == -1 ? -1 : GetMovieFrame(movie);
}

int GetMovieGraphLength(int graph, int *frameCount, int *milliseconds) {
    const int movie = MovieOfGraph(graph);
    return movie == -1 ? -1 : GetMovieLength(movie, nullptr, frameCount, milliseconds);
}

// Movie handles: the table "ムービー", opening a file as a movie (Ogg Theora by
// the library's own decoder, anything else through DirectShow), deleting,
// and pausing and resuming every movie with the window.
#include "movie/movie.h"

#include <string.h>

#include "file/file_layer.h"
#include "frame/deferred.h"
#include "frame/log.h"
#include "graphics/graphics.h"
#include "movie/dshow_movie.h"
#include "movie/theora_decoder.h"
#include "sound/sound_device.h"
#include "window/window.h"

namespace quill {

HandleTable gMovieTable;

namespace {

const int kTheoraStockSize = 10;

void InitMovieRecord(HandleRecordHeader *header) {
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    m->playType = 1;
    m->paused = 1;
    m->sound = -1;
    m->graphFrame = -1;
}

int32_t DeleteMovieRecord(HandleRecordHeader *header) {
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    if (m->isTheora) {
        // The decode thread reads the file: it ends before the file closes.
        if (m->theora) CloseTheora(m->theora);
        m->theora = nullptr;
        if (m->file) StreamClose(m->file);
        m->file = 0;
        if (m->sound != -1) FreeSoundMem(m->sound);
        m->sound = -1;
    } else {
        CloseDirectShowMovie(m);
    }
    m->frameImage = nullptr;
    return 0;
}

// The sound track of a Theora movie: only Ogg Vorbis is tried, streamed from
// the file. -1 when there is none (or no sound device).
int LoadMovieSound(const char *path, int fromWorker) {
    SoundLoadSettings settings = GetDefaultLoadSettings();
    settings.dataType = 3;
    settings.skipFormats = ~kSkipOggVorbis;
    settings.movieSound = 1;
    return LoadSoundMemBase(&settings, path, 1, -1, 0, fromWorker);
}

// DirectShow's objects are made on the main thread, whoever asked.
struct OpenDirectShowCall {
    MainThreadRequest base;
    int handle;
    const char *path;
};

int32_t OpenDirectShowOnMain(MainThreadRequest *base) {
    OpenDirectShowCall *call = reinterpret_cast<OpenDirectShowCall *>(base);
    MovieRecord *m = MovieOf(call->handle);
    return m ? OpenDirectShowMovie(m, call->path) : -1;
}

int OpenDirectShow(int handle, const char *path, int fromWorker) {
    OpenDirectShowCall call = {};
    call.base.function = OpenDirectShowOnMain;
    call.handle = handle;
    call.path = path;
    if ((fromWorker ? RunOnMainThread(&call.base) : OpenDirectShowOnMain(&call.base)) == -1) return -1;
    // A file DirectShow renders without any picture (sound alone) is no movie.
    MovieRecord *m = MovieOf(handle);
    if (!m || m->width <= 0 || m->height <= 0) return -1;
    // Paused, the graph hands over its first frame, as a Theora movie shows frame 0 before it plays.
    PauseDirectShowMovie(m);
    return 0;
}

int OpenAsTheora(int handle, const char *path, int fromWorker) {
    MovieRecord *m = MovieOf(handle);
    m->file = StreamOpen(path, 0, 1, 0);
    if (!m->file) return -1;
    FileAccessTable table = CurrentFileAccessTable();
    m->theora = OpenTheora(&table, m->file, kTheoraStockSize, fromWorker);
    if (!m->theora) {
        StreamClose(m->file);
        m->file = 0;
        return -1;
    }
    m->isTheora = 1;
    const int sound = LoadMovieSound(path, fromWorker);
    m = MovieOf(handle);
    m->sound = sound;
    TheoraInfo info;
    GetTheoraInfo(m->theora, &info);
    m->width = info.width;
    m->height = info.height;
    m->frameImage = TheoraRgbImage(m->theora);
    return 0;
}

int PauseOne(HandleRecordHeader *header) {
    PauseMovieHandle(header->handle, 1);
    return 1;
}

int ResumeOne(HandleRecordHeader *header) {
    StartMovieHandle(header->handle, -1, 1);
    return 1;
}

// Calls `each` for every live movie (the table's list may not change meanwhile).
void ForEachMovie(int (*each)(HandleRecordHeader *)) {
    if (!gMovieTable.initialised) return;
    for (HandleListNode *n = gMovieTable.listHead.next; n && n != &gMovieTable.listTail; n = n->next)
        each(static_cast<HandleRecordHeader *>(n->data));
}

int ReleaseSurfaceOf(HandleRecordHeader *header) {
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    if (m->theora) ReleaseTheoraSurface(m->theora);
    return 1;
}

int RestoreSurfaceOf(HandleRecordHeader *header) {
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    if (m->theora) RestoreTheoraSurface(m->theora);
    // The graph's textures were made again empty: its next drawing puts the frame in again.
    m->graphFrame = -1;
    return 1;
}

int ReleaseMovieSurfaces() {
    ForEachMovie(ReleaseSurfaceOf);
    return 0;
}

int RestoreMovieSurfaces() {
    ForEachMovie(RestoreSurfaceOf);
    return 0;
}

int EndMovies() {
    if (gMovieTable.initialised) DeleteAllHandles(&gMovieTable, nullptr);
    return 0;
}

int ShowMovieInGraph(int movie, int graph) {
    if (SetMovieHandleCallback(movie, CopyMovieFrameToGraph, graph) == -1) return -1;
    // The first frame is in the graph before anything draws it.
    MovieRecord *m = MovieOf(movie);
    return m ? CopyMovieFrameToGraph(m, graph) : -1;
}

} // namespace

MovieRecord *MovieOf(int handle) {
    return reinterpret_cast<MovieRecord *>(LookupHandle(&gMovieTable, handle));
}

int BuildMovieColorTables() { return BuildYuvTables(); }

int StartMovieTable() {
    if (gMovieTable.initialised) return -1;
    return InitHandleTableOfType(&gMovieTable, HANDLE_MOVIE, sizeof(MovieRecord), InitMovieRecord,
                                 DeleteMovieRecord);
}

int EndMovieTable() {
    if (!gMovieTable.initialised) return -1;
    return TermHandleTable(&gMovieTable);
}

int OpenMovieHandle(int *alphaMode, const char *path, int *width, int *height, int fromWorker) {
    if (!gMovieTable.initialised || !path) return -1;
    const int handle = CreateHandle(&gMovieTable, -1);
    if (handle == -1) return -1;
    MovieOf(handle)->alphaMode = alphaMode ? *alphaMode : 0;
    if (OpenAsTheora(handle, path, fromWorker) == -1) {
        if (OpenDirectShow(handle, path, fromWorker) == -1) {
            LogWrite("ムービーファイルオープン処理時にエラーが発生しました\n");
            DeleteHandle(&gMovieTable, handle);
            return -1;
        }
        MovieRecord *m = MovieOf(handle);
        m->frameImage = &m->frame;
    }
    MovieRecord *m = MovieOf(handle);
    m->paused = 1;
    m->playType = 1;
    m->wasPlaying = 0;
    if (width) *width = m->width;
    if (height) *height = m->height;
    return handle;
}

int SetMovieHandleCallback(int handle, MovieFrameCallback callback, int data) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    m->callback = callback;
    m->callbackData = data;
    return 0;
}

int FreeMovieHandle(int handle) {
    if (!gMovieTable.initialised) return -1;
    return DeleteHandle(&gMovieTable, handle);
}

int PauseAllMovies() {
    ForEachMovie(PauseOne);
    return 0;
}

int ResumeAllMovies() {
    ForEachMovie(ResumeOne);
    return 0;
}

void RegisterMovieWindowHooks() {
    WindowHooks hooks = {};
    hooks.pauseMovies = PauseAllMovies;
    hooks.resumeMovies = ResumeAllMovies;
    AddWindowHooks(hooks);
}

void RegisterMovieGraphicsHooks() {
    GraphicsHooks hooks = {};
    hooks.openMovie = OpenMovieHandle;
    hooks.showMovie = ShowMovieInGraph;
    hooks.updateMovie = UpdateMovieHandle;
    hooks.freeMovie = FreeMovieHandle;
    hooks.endMovies = EndMovies;
    hooks.releaseMovieSurfaces = ReleaseMovieSurfaces;
    hooks.restoreMovieSurfaces = RestoreMovieSurfaces;
    AddGraphicsHooks(hooks);
}

} // namespace quill

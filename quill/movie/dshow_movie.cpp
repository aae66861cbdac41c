// Movies through DirectShow: a filter graph renders the file into the
// library's "MovieRenderer", and the movie's owner runs, pauses and seeks the
// graph and takes each new frame from the renderer. A file the graph cannot
// open by name (one inside an archive) is copied to a temporary file first.
#include "movie/dshow_movie.h"

#include <windows.h>
#include <dshow.h>

#include <string>

#include "file/file_layer.h"
#include "frame/memory.h"
#include "frame/program_text.h"
#include "frame/system_dll.h"
#include "movie/movie_renderer.h"
#include "quill.h"

namespace quill {

namespace {

// Copies go through a block of at most this many bytes.
const int kCopyChunk = 1048576;

// The duration a graph that reports none is given (100 ns units).
const int64_t kUnknownDuration = 166666;

template <class T> void ReleaseCom(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Releases the renderer, the interfaces and the graph, in that order of the
// graph's interfaces; the frame pixels belong to the renderer and are forgotten.
void ReleaseGraph(MovieRecord *movie) {
    if (movie->control) movie->control->Stop();
    movie->frame.pixels = nullptr;
    ReleaseCom(movie->basicAudio);
    ReleaseCom(movie->seeking);
    ReleaseCom(movie->control);
    ReleaseCom(movie->graph);
    if (movie->renderer) movie->renderer->Release();
    movie->renderer = nullptr;
}

// The temporary copy goes only once the graph that held it open is released.
void DeleteTempCopy(MovieRecord *movie) {
    if (movie->tempFileUsed) DeleteFileW(movie->tempFileName);
    movie->tempFileUsed = 0;
    movie->tempFileName[0] = 0;
}

int CreateGraph(MovieRecord *movie) {
    if (!gSys.CoCreateInstance ||
        FAILED(gSys.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&movie->graph)))) {
        movie->graph = nullptr;
        return LogWrite("CLSID_FilterGraph の作成に失敗しました\n");
    }
    return 0;
}

int AddRenderer(MovieRecord *movie) {
    movie->renderer = NewMovieRenderer();
    if (!movie->renderer || FAILED(movie->graph->AddFilter(movie->renderer, L"MovieRenderer")))
        return LogWrite("Could not add renderer filter to graph!\n");
    return 0;
}

int QueryControls(MovieRecord *movie) {
    IGraphBuilder *graph = movie->graph;
    if (FAILED(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&movie->basicAudio)))) {
        movie->basicAudio = nullptr;
        return LogWrite("BasicAudio インターフェースの取得に失敗しました\n");
    }
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&movie->control)))) {
        movie->control = nullptr;
        return LogWrite("IID_IMediaControlインターフェイスの取得に失敗しました\n");
    }
    if (FAILED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&movie->seeking)))) {
        movie->seeking = nullptr;
        return LogWrite("IID_IMediaSeekingインターフェイスの取得に失敗しました\n");
    }
    return 0;
}

// Copies the file (which may lie inside an archive) into a new temporary
// file, whose name the record keeps. 0, or -1 when either cannot be opened.
int CopyToTempFile(MovieRecord *movie, const char *path) {
    StreamHandle source = StreamOpen(path, 0, 1, 0);
    if (!source) return -1;
    char name[MAX_PATH + 1] = "";
    HANDLE target = MakeTempFile(name);
    if (!target) {
        StreamClose(source);
        return -1;
    }
    movie->tempFileUsed = 1;
    MultiByteToWideChar(932, 0, name, -1, movie->tempFileName, 260);
    void *chunk = TrackedAlloc(kCopyChunk, __FILE__, __LINE__);
    int copied = chunk ? 0 : -1;
    for (int got; chunk && (got = StreamRead(chunk, 1, kCopyChunk, source)) > 0;) {
        DWORD written = 0;
        if (!WriteFile(target, chunk, (DWORD)got, &written, nullptr) || written != (DWORD)got) {
            // A disk too full for the copy leaves a cut file: nothing to render.
            copied = -1;
            break;
        }
    }
    TrackedFree(chunk);
    CloseHandle(target);
    StreamClose(source);
    return copied;
}

HRESULT RenderWide(MovieRecord *movie, const wchar_t *name) { return movie->graph->RenderFile(name, nullptr); }

// Renders the file by its name, else through a temporary copy.
int RenderMovieFile(MovieRecord *movie, const char *path) {
    std::wstring wide;
    if (ProgramTextToWide(path, &wide) && SUCCEEDED(RenderWide(movie, wide.c_str()))) return 0;
    if (!movie->tempFileUsed && CopyToTempFile(movie, path) == 0 && SUCCEEDED(RenderWide(movie, movie->tempFileName)))
        return 0;
    return LogPrintf("ファイル:%s が開けませんでした", path);
}

void ReadPositions(MovieRecord *movie) {
    LONGLONG duration = 0, stop = 0;
    if (FAILED(movie->seeking->GetDuration(&duration))) duration = 0;
    movie->duration = duration == 0 ? kUnknownDuration : duration;
    if (FAILED(movie->seeking->GetStopPosition(&stop))) stop = movie->duration;
    movie->stopPosition = stop;
    MovieRendererSize(movie->renderer, &movie->width, &movie->height);
}

// Hands a frame the renderer has not shown before to the movie's callback.
void PassNewFrame(MovieRecord *movie) {
    MovieFrameView view;
    if (!LockNewMovieFrame(movie->renderer, &view)) return;
    if (movie->callback) {
        RasterImage &frame = movie->frame;
        frame.width = view.width;
        frame.height = view.height;
        frame.pitch = view.pitch;
        frame.pixels = view.pixels;
        if (view.sourceKind == MOVIE_SOURCE_RGB24) MakeRgb24Format(&frame.format);
        else MakeXrgb8Format(&frame.format);
        movie->callback(movie, movie->callbackData);
    }
    UnlockMovieFrame(movie->renderer);
}

// The position of the frame on show, from the renderer: a graph that counts
// the position on its clock alone may run ahead of the frames shown (by the
// time it gives the filters to start), and would end a movie before its last
// frames. -1 when there is none.
int64_t ShownPosition(MovieRecord *movie) {
    LONGLONG position = 0;
    if (!movie->renderer || FAILED(movie->renderer->seeking.GetCurrentPosition(&position))) return -1;
    return position;
}

// At the stop position a looping movie starts again from the beginning and
// any other one is marked ended (its graph keeps running).
void HandleMovieEnd(MovieRecord *movie) {
    // A paused movie stays where it is, at its end too.
    if (movie->paused || ShownPosition(movie) < movie->stopPosition) return;
    if (movie->playType & 2) {
        LONGLONG start = 0;
        movie->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        movie->control->Run();
    } else {
        movie->wasPlaying = 0;
        movie->paused = 1;
    }
}

} // namespace

int OpenDirectShowMovie(MovieRecord *movie, const char *path) {
    if (CreateGraph(movie) != 0 || AddRenderer(movie) != 0 || QueryControls(movie) != 0 ||
        RenderMovieFile(movie, path) != 0) {
        ReleaseGraph(movie);
        DeleteTempCopy(movie);
        return -1;
    }
    ReadPositions(movie);
    return 0;
}

void CloseDirectShowMovie(MovieRecord *movie) {
    ReleaseGraph(movie);
    DeleteTempCopy(movie);
}

int RunDirectShowMovie(MovieRecord *movie) {
    if (!movie->control || FAILED(movie->control->Run())) return -1;
    return 0;
}

int PauseDirectShowMovie(MovieRecord *movie) {
    if (!movie->control || FAILED(movie->control->Pause())) return -1;
    return 0;
}

int UpdateDirectShowMovie(MovieRecord *movie) {
    if (!movie->renderer || !movie->seeking || !movie->control) return -1;
    PassNewFrame(movie);
    HandleMovieEnd(movie);
    return 0;
}

int SeekDirectShowMovie(MovieRecord *movie, int64_t position) {
    if (!movie->seeking) return -1;
    LONGLONG at = position;
    HRESULT hr = movie->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? -1 : 0;
}

int64_t DirectShowPosition(MovieRecord *movie) { return ShownPosition(movie); }

int64_t DirectShowFrameTime(MovieRecord *movie) {
    return movie->renderer ? MovieRendererFrameTime(movie->renderer) : 0;
}

} // namespace quill

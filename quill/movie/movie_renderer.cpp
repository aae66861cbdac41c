// "MovieRenderer", the filter: its state, the wait of each sample for its
// time on the graph's clock, the end-of-stream report to the graph, and what
// the movie's owner reads of the frame.
#include "movie/movie_renderer.h"

#include <new>
#include <string.h>

namespace quill {

namespace {

// The filter's class ID (it is never registered).
const CLSID kMovieRendererClsid = {0x6c1e5c1a, 0x2f1b, 0x4a57, {0x9d, 0x35, 0x51, 0x75, 0x69, 0x6c, 0x6c, 0x10}};

// Longest single wait of a sample, so that a clock that jumps is seen soon.
const DWORD kLongestWaitMs = 100;

} // namespace

MovieRenderer::MovieRenderer() : Filter(kMovieRendererClsid), input(this), seeking(this) {
    InitializeCriticalSection(&frameLock);
    memset(&frame, 0, sizeof frame);
    wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

MovieRenderer::~MovieRenderer() {
    FreeMovieFrameBuffer(&frame);
    DeleteCriticalSection(&frameLock);
    if (wake) CloseHandle(wake);
}

STDMETHODIMP MovieRenderer::QueryInterface(REFIID riid, void **out) {
    if (riid == IID_IMediaSeeking) {
        *out = static_cast<IMediaSeeking *>(&seeking);
        AddRef();
        return S_OK;
    }
    return Filter::QueryInterface(riid, out);
}

void MovieRenderer::Wake() { SetEvent(wake); }

STDMETHODIMP MovieRenderer::Stop() {
    EnterCriticalSection(&lock);
    Filter::Stop();
    shown = false;
    ended = false;
    LeaveCriticalSection(&lock);
    Wake();
    return S_OK;
}

STDMETHODIMP MovieRenderer::Pause() {
    EnterCriticalSection(&lock);
    Filter::Pause();
    LeaveCriticalSection(&lock);
    Wake();
    return S_OK;
}

STDMETHODIMP MovieRenderer::Run(REFERENCE_TIME start) {
    EnterCriticalSection(&lock);
    Filter::Run(start);
    runStart = start;
    LeaveCriticalSection(&lock);
    Wake();
    return S_OK;
}

void MovieRenderer::SetFlushing(bool on) {
    EnterCriticalSection(&lock);
    flushing = on;
    if (!on) shown = false;
    ended = false;
    LeaveCriticalSection(&lock);
    Wake();
}

void MovieRenderer::ReachedEnd() {
    // The end comes when the last frame has had its time on show.
    if (WaitFor(kEndOfStream, lastStop) != S_OK) return;
    EnterCriticalSection(&lock);
    bool report = !ended;
    ended = true;
    LeaveCriticalSection(&lock);
    if (report) NotifyComplete();
}

void MovieRenderer::StartSegment(REFERENCE_TIME start) {
    EnterCriticalSection(&lock);
    ended = false;
    segmentStart = shownTime = start;
    lastStop = 0;
    LeaveCriticalSection(&lock);
}

REFERENCE_TIME MovieRenderer::ShownTime(bool *hasEnded) {
    EnterCriticalSection(&lock);
    REFERENCE_TIME time = shownTime;
    *hasEnded = ended;
    LeaveCriticalSection(&lock);
    return time;
}

// Tells the graph this renderer has played to its end (EC_COMPLETE).
void MovieRenderer::NotifyComplete() {
    FILTER_INFO info;
    if (FAILED(QueryFilterInfo(&info)) || !info.pGraph) return;
    IMediaEventSink *sink = nullptr;
    if (SUCCEEDED(info.pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
        sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this)));
        sink->Release();
    }
    info.pGraph->Release();
}

HRESULT MovieRenderer::WaitUntilDue(IMediaSample *sample) {
    REFERENCE_TIME sampleStart = 0, sampleStop = 0;
    HRESULT timed = sample->GetTime(&sampleStart, &sampleStop);
    if (FAILED(timed)) return WaitFor(kUnstampedSample, 0);
    HRESULT hr = WaitFor(kSample, sampleStart);
    if (hr == S_OK) {
        EnterCriticalSection(&lock);
        shownTime = segmentStart + sampleStart;
        lastStop = timed == VFW_S_NO_STOP_TIME || sampleStop < sampleStart ? sampleStart + 1 : sampleStop;
        LeaveCriticalSection(&lock);
    }
    return hr;
}

// What the streaming thread may do now with something due at `streamTime`:
// S_OK go ahead, E_PENDING wait (for at most *waitMs), S_FALSE drop it (a
// flush), VFW_E_WRONG_STATE drop it (stopped). Called with the lock held.
HRESULT MovieRenderer::Verdict(WaitKind kind, REFERENCE_TIME streamTime, DWORD *waitMs) {
    FILTER_STATE state;
    GetState(0, &state);
    *waitMs = INFINITE;
    if (flushing) return S_FALSE;
    if (state == State_Stopped) return VFW_E_WRONG_STATE;
    // Paused, the first sample is shown and the rest waits for the run.
    if (state == State_Paused) return kind != kEndOfStream && !shown ? S_OK : E_PENDING;
    if (kind == kUnstampedSample) return S_OK;
    IReferenceClock *clock = nullptr;
    GetSyncSource(&clock);
    REFERENCE_TIME now = 0;
    HRESULT verdict = S_OK;
    if (clock && SUCCEEDED(clock->GetTime(&now)) && now < runStart + streamTime) {
        int64_t aheadMs = (runStart + streamTime - now) / 10000 + 1;
        *waitMs = aheadMs < (int64_t)kLongestWaitMs ? (DWORD)aheadMs : kLongestWaitMs;
        verdict = E_PENDING;
    }
    if (clock) clock->Release();
    return verdict;
}

HRESULT MovieRenderer::WaitFor(WaitKind kind, REFERENCE_TIME streamTime) {
    for (;;) {
        DWORD waitMs;
        EnterCriticalSection(&lock);
        HRESULT verdict = Verdict(kind, streamTime, &waitMs);
        if (verdict == S_OK && kind != kEndOfStream) shown = true;
        LeaveCriticalSection(&lock);
        if (verdict != E_PENDING) return verdict;
        WaitForSingleObject(wake, waitMs);
    }
}

MovieRenderer *NewMovieRenderer() {
    MovieRenderer *renderer = new (std::nothrow) MovieRenderer();
    if (renderer && !renderer->Ready()) {
        renderer->Release();
        return nullptr;
    }
    return renderer;
}

void MovieRendererSize(MovieRenderer *renderer, int *width, int *height) {
    EnterCriticalSection(&renderer->frameLock);
    *width = renderer->frame.width;
    *height = renderer->frame.height;
    LeaveCriticalSection(&renderer->frameLock);
}

int64_t MovieRendererFrameTime(MovieRenderer *renderer) {
    EnterCriticalSection(&renderer->frameLock);
    int64_t time = renderer->frame.frameTime;
    LeaveCriticalSection(&renderer->frameLock);
    return time;
}

bool LockNewMovieFrame(MovieRenderer *renderer, MovieFrameView *view) {
    EnterCriticalSection(&renderer->frameLock);
    MovieFrameBuffer &frame = renderer->frame;
    if (!frame.newFrame || !frame.pixels) {
        LeaveCriticalSection(&renderer->frameLock);
        return false;
    }
    frame.newFrame = 0;
    view->sourceKind = frame.sourceKind;
    view->width = frame.width;
    view->height = frame.height;
    view->pitch = frame.pitch;
    view->pixels = frame.pixels;
    return true;
}

void UnlockMovieFrame(MovieRenderer *renderer) { LeaveCriticalSection(&renderer->frameLock); }

} // namespace quill

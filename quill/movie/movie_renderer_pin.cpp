// "MovieRenderer"'s input pin: the media checks of a connection, the frame
// buffer of the negotiated type, and each sample shown into that buffer when
// the filter says it is due.
#include "movie/movie_renderer.h"

namespace quill {

MovieRendererPin::MovieRendererPin(MovieRenderer *renderer) : Pin(renderer, PINDIR_INPUT, L"In"), renderer(renderer) {}

MovieRendererPin::~MovieRendererPin() {
    if (allocator) allocator->Release();
}

void *MovieRendererPin::Extra(REFIID riid) {
    return riid == IID_IMemInputPin ? static_cast<IMemInputPin *>(this) : nullptr;
}

bool MovieRendererPin::Accepts(const AM_MEDIA_TYPE *type) { return CheckMovieMediaType(type, nullptr) == S_OK; }

STDMETHODIMP MovieRendererPin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) {
    HRESULT hr = Pin::ReceiveConnection(connector, type);
    if (FAILED(hr)) return hr;
    EnterCriticalSection(&renderer->frameLock);
    int set = SetMovieFrameFormat(&renderer->frame, type);
    LeaveCriticalSection(&renderer->frameLock);
    if (set != 0) {
        // A size no frame buffer can hold is no connection.
        Disconnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

void MovieRendererPin::Disconnected() {
    EnterCriticalSection(&renderer->frameLock);
    FreeMovieFrameBuffer(&renderer->frame);
    LeaveCriticalSection(&renderer->frameLock);
}

STDMETHODIMP MovieRendererPin::EndOfStream() {
    renderer->ReachedEnd();
    return S_OK;
}

STDMETHODIMP MovieRendererPin::BeginFlush() {
    renderer->SetFlushing(true);
    return S_OK;
}

STDMETHODIMP MovieRendererPin::EndFlush() {
    renderer->SetFlushing(false);
    return S_OK;
}

STDMETHODIMP MovieRendererPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    renderer->StartSegment(start);
    return S_OK;
}

STDMETHODIMP MovieRendererPin::GetAllocator(IMemAllocator **out) {
    if (!out) return E_POINTER;
    EnterCriticalSection(&renderer->lock);
    *out = allocator;
    if (allocator) allocator->AddRef();
    LeaveCriticalSection(&renderer->lock);
    return *out ? S_OK : VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP MovieRendererPin::NotifyAllocator(IMemAllocator *chosen, BOOL) {
    if (!chosen) return E_POINTER;
    EnterCriticalSection(&renderer->lock);
    chosen->AddRef();
    if (allocator) allocator->Release();
    allocator = chosen;
    LeaveCriticalSection(&renderer->lock);
    return S_OK;
}

STDMETHODIMP MovieRendererPin::Receive(IMediaSample *sample) {
    if (!sample) return E_POINTER;
    // A sample may bring a new type (a decoder changing its stride or size).
    AM_MEDIA_TYPE *changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        bool usable = CheckMovieMediaType(changed, nullptr) == S_OK;
        EnterCriticalSection(&renderer->frameLock);
        if (usable) usable = SetMovieFrameFormat(&renderer->frame, changed) == 0;
        LeaveCriticalSection(&renderer->frameLock);
        FreeMediaType(changed);
        if (gSys.CoTaskMemFree) gSys.CoTaskMemFree(changed);
        if (!usable) return VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT hr = renderer->WaitUntilDue(sample);
    if (hr != S_OK) return hr;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    EnterCriticalSection(&renderer->frameLock);
    // A sample shorter than a frame of the format is left out.
    StoreMovieSample(&renderer->frame, data, sample->GetActualDataLength());
    LeaveCriticalSection(&renderer->frameLock);
    return S_OK;
}

STDMETHODIMP MovieRendererPin::ReceiveMultiple(IMediaSample **samples, long count, long *processed) {
    HRESULT hr = S_OK;
    *processed = 0;
    while (*processed < count && (hr = Receive(samples[*processed])) == S_OK) ++*processed;
    return hr;
}

} // namespace quill

// "MovieRenderer": the video renderer filter a movie's graph renders into. It
// takes the video types of movie_renderer_frame.h on one input pin, shows
// each sample when its time stamp comes due on the graph's clock (at once
// when there is no clock or no stamp), and keeps the latest frame in memory
// for the movie's owner. Seeking the filter is passed on upstream.
#ifndef QUILL_MOVIE_MOVIE_RENDERER_H
#define QUILL_MOVIE_MOVIE_RENDERER_H

#include <windows.h>
#include <dshow.h>

#include <stdint.h>

#include "movie/movie_renderer_frame.h"
#include "sound/sound_filters.h"

namespace quill {

struct MovieRenderer;

// The input pin ("In").
class MovieRendererPin : public Pin, public IMemInputPin {
  public:
    explicit MovieRendererPin(MovieRenderer *renderer);
    ~MovieRendererPin() override;
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override { return Pin::QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Pin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Pin::Release(); }
    void *Extra(REFIID riid) override;
    bool Accepts(const AM_MEDIA_TYPE *type) override;
    STDMETHODIMP ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    void Disconnected() override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **out) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **samples, long count, long *processed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

  private:
    MovieRenderer *renderer;
    IMemAllocator *allocator = nullptr;
};

// IMediaSeeking of the filter, answered by the pin upstream of it, except the
// current position: the media time of the frame shown, or the stop position
// once the stream has ended.
class MovieRendererSeeking : public IMediaSeeking {
  public:
    explicit MovieRendererSeeking(MovieRenderer *renderer) : renderer(renderer) {}
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetCapabilities(DWORD *capabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD *capabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID *format) override;
    STDMETHODIMP QueryPreferredFormat(GUID *format) override;
    STDMETHODIMP GetTimeFormat(GUID *format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *format) override;
    STDMETHODIMP SetTimeFormat(const GUID *format) override;
    STDMETHODIMP GetDuration(LONGLONG *duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *current) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                   const GUID *sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *current, LONGLONG *stop) override;
    STDMETHODIMP GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double *rate) override;
    STDMETHODIMP GetPreroll(LONGLONG *preroll) override;

  private:
    // The upstream pin's IMediaSeeking (AddRef'd), or null.
    IMediaSeeking *Upstream();
    MovieRenderer *renderer;
};

struct MovieRenderer : public Filter {
    MovieRenderer();
    ~MovieRenderer() override;
    bool Ready() const { return wake != nullptr; }
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override;
    int PinCount() override { return 1; }
    IPin *PinAt(int) override { return &input; }
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // Streaming side (the pin).
    // Waits until the sample is due: S_OK to show it now, S_FALSE when a
    // flush drops it, VFW_E_WRONG_STATE when stopped.
    HRESULT WaitUntilDue(IMediaSample *sample);
    void SetFlushing(bool on);
    // The end of the stream: waits until the last frame's stop time, then
    // marks the end and tells the graph.
    void ReachedEnd();
    // A new segment: sample times count from `start` of the media.
    void StartSegment(REFERENCE_TIME start);
    // The media time of the frame shown; `ended` once the stream has ended.
    REFERENCE_TIME ShownTime(bool *ended);

    MovieRendererPin input;
    MovieRendererSeeking seeking;
    // The frame, guarded by frameLock: the streaming thread writes it, the
    // movie's owner reads it.
    CRITICAL_SECTION frameLock;
    MovieFrameBuffer frame;

  private:
    enum WaitKind { kSample, kUnstampedSample, kEndOfStream };
    HRESULT Verdict(WaitKind kind, REFERENCE_TIME streamTime, DWORD *waitMs);
    HRESULT WaitFor(WaitKind kind, REFERENCE_TIME streamTime);
    // Wakes the streaming thread waiting in WaitFor to look at the state again.
    void Wake();
    void NotifyComplete();
    HANDLE wake;
    REFERENCE_TIME runStart = 0;     // reference time of stream time 0
    REFERENCE_TIME segmentStart = 0; // media time of sample time 0
    REFERENCE_TIME shownTime = 0;    // media time of the sample shown last
    REFERENCE_TIME lastStop = 0;     // stream time at which that sample ends
    bool flushing = false;
    bool shown = false;   // a sample was shown since the stop or flush
    bool ended = false;   // the stream has ended (and the graph was told)
};

// ---- what the movie's owner uses ----

// A new renderer with one reference, or null when memory runs out.
MovieRenderer *NewMovieRenderer();
// The negotiated frame size (0 x 0 before a connection).
void MovieRendererSize(MovieRenderer *renderer, int *width, int *height);
// 100 ns per frame as the negotiated format says, 0 when it does not.
int64_t MovieRendererFrameTime(MovieRenderer *renderer);

// The frame as the owner sees it while it holds the frame lock.
struct MovieFrameView {
    int sourceKind, width, height, pitch;
    uint8_t *pixels;
};
// When a new frame came since the last call: clears the flag, fills `view`,
// takes the frame lock (give it back with UnlockMovieFrame) and returns true.
bool LockNewMovieFrame(MovieRenderer *renderer, MovieFrameView *view);
void UnlockMovieFrame(MovieRenderer *renderer);

} // namespace quill

#endif

// "MovieRenderer"'s IMediaSeeking: the graph seeks a movie through its
// renderers, and the renderer passes every call to the pin feeding it (the
// splitter or decoder that knows the file's times), except the current
// position, which only the renderer knows: the frame it shows.
#include "movie/movie_renderer.h"

namespace quill {

// Answers the graph's IMediaSeeking calls for the renderer. Identity and reference counts go to
// the renderer itself, so this interface shares its lifetime and its QueryInterface answers. Each
// seeking call fetches the input pin's peer as IMediaSeeking, makes the same call there, releases
// it and returns its result, or E_NOTIMPL when there is no peer or the peer lacks the interface.
// Only the current position is answered here, from the time of the frame being shown.
STDMETHODIMP MovieRendererSeeking::QueryInterface(REFIID riid, void **out) {
    return renderer->QueryInterface(riid, out);
}
STDMETHODIMP_(ULONG) MovieRendererSeeking::AddRef() { return renderer->AddRef(); }
STDMETHODIMP_(ULONG) MovieRendererSeeking::Release() { return renderer->Release(); }

// Null when the input pin has no peer or the peer refuses IID_IMediaSeeking. The reference Peer()
// handed over is released here either way. The interface returned carries one reference that the
// caller must release, as QUILL_PASS_ON does after its call.
IMediaSeeking *MovieRendererSeeking::Upstream() {
    IPin *peer = renderer->input.Peer();
    if (!peer) return nullptr;
    IMediaSeeking *upstream = nullptr;
    if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&upstream)))) upstream = nullptr;
    peer->Release();
    return upstream;
}

// Every call goes to the upstream pin; without one the renderer cannot seek.
#define QUILL_PASS_ON(call)                                          \
    IMediaSeeking *upstream = Upstream();                            \
    if (!upstream) return E_NOTIMPL;                                 \
    HRESULT hr = upstream->call;                                     \
    upstream->Release();                                             \
    return hr;

STDMETHODIMP MovieRendererSeeking::GetCapabilities(DWORD *c) { QUILL_PASS_ON(GetCapabilities(c)) }
STDMETHODIMP MovieRendererSeeking::CheckCapabilities(DWORD *c) { QUILL_PASS_ON(CheckCapabilities(c)) }
STDMETHODIMP MovieRendererSeeking::IsFormatSupported(const GUID *f) { QUILL_PASS_ON(IsFormatSupported(f)) }
STDMETHODIMP MovieRendererSeeking::QueryPreferredFormat(GUID *f) { QUILL_PASS_ON(QueryPreferredFormat(f)) }
STDMETHODIMP MovieRendererSeeking::GetTimeFormat(GUID *f) { QUILL_PASS_ON(GetTimeFormat(f)) }
STDMETHODIMP MovieRendererSeeking::IsUsingTimeFormat(const GUID *f) { QUILL_PASS_ON(IsUsingTimeFormat(f)) }
STDMETHODIMP MovieRendererSeeking::SetTimeFormat(const GUID *f) { QUILL_PASS_ON(SetTimeFormat(f)) }
STDMETHODIMP MovieRendererSeeking::GetDuration(LONGLONG *d) { QUILL_PASS_ON(GetDuration(d)) }
STDMETHODIMP MovieRendererSeeking::GetStopPosition(LONGLONG *s) { QUILL_PASS_ON(GetStopPosition(s)) }
// ShownTime gives the shown frame's time and whether the stream has ended. After the end, the
// upstream stop position replaces it, so a finished movie reports its full length rather than its
// last frame's time. If that upstream call fails, or there is no upstream pin, the shown time
// stays and S_OK is still returned.
STDMETHODIMP MovieRendererSeeking::GetCurrentPosition(LONGLONG *current) {
    if (!current) return E_POINTER;
    bool ended;
    *current = renderer->ShownTime(&ended);
    LONGLONG stop;
    if (ended && GetStopPosition(&stop) == S_OK) *current = stop;
    return S_OK;
}
STDMETHODIMP MovieRendererSeeking::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                                     const GUID *sourceFormat) {
    QUILL_PASS_ON(ConvertTimeFormat(target, targetFormat, source, sourceFormat))
}
STDMETHODIMP MovieRendererSeeking::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                                DWORD stopFlags) {
    QUILL_PASS_ON(SetPositions(current, currentFlags, stop, stopFlags))
}
STDMETHODIMP MovieRendererSeeking::GetPositions(LONGLONG *current, LONGLONG *stop) {
    QUILL_PASS_ON(GetPositions(current, stop))
}
STDMETHODIMP MovieRendererSeeking::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
    QUILL_PASS_ON(GetAvailable(earliest, latest))
}
STDMETHODIMP MovieRendererSeeking::SetRate(double rate) { QUILL_PASS_ON(SetRate(rate)) }
STDMETHODIMP MovieRendererSeeking::GetRate(double *rate) { QUILL_PASS_ON(GetRate(rate)) }
STDMETHODIMP MovieRendererSeeking::GetPreroll(LONGLONG *preroll) { QUILL_PASS_ON(GetPreroll(preroll)) }

#undef QUILL_PASS_ON

} // namespace quill

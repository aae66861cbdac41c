// The COM basics of the DirectShow filters the MP3 decoder builds its graph
// with: media type helpers, pin and media type enumerators, and a filter and
// a pin that do what every filter and pin must (state, clock, graph, name,
// connection, media type). The memory reader and the sample grabber
// (sound_directshow.cpp) add their own interfaces on top.
#ifndef QUILL_SOUND_SOUND_FILTERS_H
#define QUILL_SOUND_SOUND_FILTERS_H

#include <windows.h>
#include <dshow.h>

#include <new>
#include <string.h>

#include "frame/system_dll.h"

namespace quill {

// Filters built on Filter that are still alive.
extern LONG gLiveSoundFilters;

// ---- media types ----

inline void FreeMediaType(AM_MEDIA_TYPE *mt) {
    if (mt->pbFormat && gSys.CoTaskMemFree) gSys.CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk) mt->pUnk->Release();
    memset(mt, 0, sizeof *mt);
}

inline bool CopyMediaType(AM_MEDIA_TYPE *to, const AM_MEDIA_TYPE *from) {
    *to = *from;
    to->pbFormat = nullptr;
    to->cbFormat = 0;
    if (from->cbFormat && from->pbFormat) {
        to->pbFormat = static_cast<BYTE *>(gSys.CoTaskMemAlloc(from->cbFormat));
        if (!to->pbFormat) {
            to->pUnk = nullptr;
            return false;
        }
        memcpy(to->pbFormat, from->pbFormat, from->cbFormat);
        to->cbFormat = from->cbFormat;
    }
    if (to->pUnk) to->pUnk->AddRef();
    return true;
}

// A requested type matches when every GUID it names (not null) is ours.
inline bool TypeMatches(const AM_MEDIA_TYPE *wanted, const AM_MEDIA_TYPE *ours) {
    if (!wanted) return true;
    if (wanted->majortype != GUID_NULL && wanted->majortype != ours->majortype) return false;
    if (wanted->subtype != GUID_NULL && wanted->subtype != ours->subtype) return false;
    return true;
}

// ---- the shared IUnknown ----

// Reference counting and QueryInterface for an object whose interfaces all
// reach `Interface`: it answers IUnknown and the interface ids it is given.
template <class Interface> class ComObject : public Interface {
  public:
    ComObject(const IID *ids, int idCount) : ids(ids), idCount(idCount) {}
    virtual ~ComObject() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override {
        bool known = riid == IID_IUnknown;
        for (int i = 0; i < idCount && !known; i++) known = riid == ids[i];
        if (!known) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = InterlockedDecrement(&refs);
        if (left == 0) delete this;
        return (ULONG)left;
    }

  private:
    LONG refs = 1;
    const IID *ids;
    int idCount;
};

// ---- enumerators ----

class PinEnum : public ComObject<IEnumPins> {
  public:
    PinEnum(IBaseFilter *owner, IPin *const *pins, int count, int at = 0)
        : ComObject(&IID_IEnumPins, 1), owner(owner), count(count), at(at) {
        owner->AddRef();
        for (int i = 0; i < count; i++) this->pins[i] = pins[i];
    }
    virtual ~PinEnum() { owner->Release(); }
    STDMETHODIMP Next(ULONG wanted, IPin **out, ULONG *fetched) override {
        ULONG n = 0;
        while (n < wanted && at < count) {
            out[n] = pins[at++];
            out[n]->AddRef();
            n++;
        }
        if (fetched) *fetched = n;
        return n == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG n) override {
        at = (int)n > count - at ? count : at + (int)n;
        return at < count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins **out) override {
        *out = new (std::nothrow) PinEnum(owner, pins, count, at);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    IBaseFilter *owner;
    IPin *pins[2] = {};
    int count, at;
};

// Enumerates one media type, or none.
class TypeEnum : public ComObject<IEnumMediaTypes> {
  public:
    TypeEnum(const AM_MEDIA_TYPE *type, int at = 0) : ComObject(&IID_IEnumMediaTypes, 1), at(at) {
        memset(&mt, 0, sizeof mt);
        has = type && CopyMediaType(&mt, type);
    }
    virtual ~TypeEnum() { FreeMediaType(&mt); }
    STDMETHODIMP Next(ULONG wanted, AM_MEDIA_TYPE **out, ULONG *fetched) override {
        ULONG n = 0;
        if (wanted > 0 && has && at == 0) {
            AM_MEDIA_TYPE *copy = static_cast<AM_MEDIA_TYPE *>(gSys.CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            if (!copy) return E_OUTOFMEMORY;
            if (!CopyMediaType(copy, &mt)) {
                gSys.CoTaskMemFree(copy);
                return E_OUTOFMEMORY;
            }
            out[0] = copy;
            at = 1;
            n = 1;
        }
        if (fetched) *fetched = n;
        return n == wanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG n) override {
        if (n > 0) at = 1;
        return has && at == 0 ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes **out) override {
        *out = new (std::nothrow) TypeEnum(has ? &mt : nullptr, at);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    AM_MEDIA_TYPE mt;
    bool has;
    int at;
};

// ---- filter and pin basics ----

inline const IID kFilterIds[] = {IID_IPersist, IID_IMediaFilter, IID_IBaseFilter};

class Filter : public ComObject<IBaseFilter> {
  public:
    Filter(const CLSID &clsid) : ComObject(kFilterIds, 3), clsid(clsid) {
        InitializeCriticalSection(&lock);
        InterlockedIncrement(&gLiveSoundFilters);
    }
    virtual ~Filter() {
        if (clock) clock->Release();
        DeleteCriticalSection(&lock);
        InterlockedDecrement(&gLiveSoundFilters);
    }
    virtual int PinCount() = 0;
    virtual IPin *PinAt(int i) = 0;

    STDMETHODIMP GetClassID(CLSID *out) override {
        *out = clsid;
        return S_OK;
    }
    STDMETHODIMP Stop() override {
        state = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP Pause() override {
        state = State_Paused;
        return S_OK;
    }
    STDMETHODIMP Run(REFERENCE_TIME) override {
        state = State_Running;
        return S_OK;
    }
    STDMETHODIMP GetState(DWORD, FILTER_STATE *out) override {
        if (!out) return E_POINTER;
        *out = state;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock *c) override {
        EnterCriticalSection(&lock);
        if (c) c->AddRef();
        if (clock) clock->Release();
        clock = c;
        LeaveCriticalSection(&lock);
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock **out) override {
        EnterCriticalSection(&lock);
        *out = clock;
        if (clock) clock->AddRef();
        LeaveCriticalSection(&lock);
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins **out) override {
        IPin *pins[2] = {};
        for (int i = 0; i < PinCount(); i++) pins[i] = PinAt(i);
        *out = new (std::nothrow) PinEnum(this, pins, PinCount());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP FindPin(LPCWSTR id, IPin **out) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *info) override {
        memcpy(info->achName, name, sizeof info->achName);
        info->pGraph = graph;
        if (graph) graph->AddRef();
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph *g, LPCWSTR n) override {
        // The graph holds the filter, not the other way round.
        graph = g;
        memset(name, 0, sizeof name);
        if (n) lstrcpynW(name, n, MAX_FILTER_NAME);
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR *) override { return E_NOTIMPL; }

    CRITICAL_SECTION lock;

  private:
    CLSID clsid;
    FILTER_STATE state = State_Stopped;
    IReferenceClock *clock = nullptr;
    IFilterGraph *graph = nullptr;
    WCHAR name[MAX_FILTER_NAME] = {};
};

class Pin : public IPin {
  public:
    Pin(Filter *filter, PIN_DIRECTION direction, const WCHAR *name) : filter(filter), direction(direction), name(name) {
        memset(&mt, 0, sizeof mt);
    }
    virtual ~Pin() {
        if (connected) connected->Release();
        FreeMediaType(&mt);
    }
    // Interfaces a pin adds to IPin.
    virtual void *Extra(REFIID) { return nullptr; }
    // The type an output pin offers, false when it has none yet.
    virtual bool OfferType(AM_MEDIA_TYPE *) { return false; }
    virtual bool Accepts(const AM_MEDIA_TYPE *) { return false; }
    // After an output pin connected; failing undoes the connection.
    virtual HRESULT Connected() { return S_OK; }
    virtual void Disconnected() {}

    STDMETHODIMP QueryInterface(REFIID riid, void **out) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *out = static_cast<IPin *>(this);
        } else if (!(*out = Extra(riid))) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return filter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return filter->Release(); }

    STDMETHODIMP Connect(IPin *receiver, const AM_MEDIA_TYPE *wanted) override {
        if (direction != PINDIR_OUTPUT) return E_UNEXPECTED;
        if (!receiver) return E_POINTER;
        EnterCriticalSection(&filter->lock);
        HRESULT hr;
        AM_MEDIA_TYPE offer;
        memset(&offer, 0, sizeof offer);
        if (connected) {
            hr = VFW_E_ALREADY_CONNECTED;
        } else if (!OfferType(&offer)) {
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        } else if (!TypeMatches(wanted, &offer)) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
            FreeMediaType(&offer);
        } else if (FAILED(hr = receiver->ReceiveConnection(this, &offer))) {
            FreeMediaType(&offer);
        } else {
            connected = receiver;
            connected->AddRef();
            mt = offer;
            if (FAILED(hr = Connected())) {
                receiver->Disconnect();
                DropConnection();
            }
        }
        LeaveCriticalSection(&filter->lock);
        return hr;
    }
    STDMETHODIMP ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override {
        if (direction != PINDIR_INPUT) return E_UNEXPECTED;
        if (!connector || !type) return E_POINTER;
        EnterCriticalSection(&filter->lock);
        HRESULT hr = S_OK;
        if (connected) {
            hr = VFW_E_ALREADY_CONNECTED;
        } else if (!Accepts(type) || !CopyMediaType(&mt, type)) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        } else {
            connected = connector;
            connected->AddRef();
        }
        LeaveCriticalSection(&filter->lock);
        return hr;
    }
    STDMETHODIMP Disconnect() override {
        EnterCriticalSection(&filter->lock);
        bool was = connected != nullptr;
        DropConnection();
        LeaveCriticalSection(&filter->lock);
        return was ? S_OK : S_FALSE;
    }
    STDMETHODIMP ConnectedTo(IPin **out) override {
        EnterCriticalSection(&filter->lock);
        *out = connected;
        if (connected) connected->AddRef();
        LeaveCriticalSection(&filter->lock);
        return *out ? S_OK : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *out) override {
        EnterCriticalSection(&filter->lock);
        HRESULT hr = VFW_E_NOT_CONNECTED;
        memset(out, 0, sizeof *out);
        if (connected) hr = CopyMediaType(out, &mt) ? S_OK : E_OUTOFMEMORY;
        LeaveCriticalSection(&filter->lock);
        return hr;
    }
    STDMETHODIMP QueryPinInfo(PIN_INFO *info) override {
        info->pFilter = filter;
        filter->AddRef();
        info->dir = direction;
        lstrcpynW(info->achName, name, MAX_PIN_NAME);
        return S_OK;
    }
    STDMETHODIMP QueryDirection(PIN_DIRECTION *out) override {
        *out = direction;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR *out) override {
        size_t bytes = (lstrlenW(name) + 1) * sizeof(WCHAR);
        *out = static_cast<LPWSTR>(gSys.CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        memcpy(*out, name, bytes);
        return S_OK;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *type) override {
        if (direction == PINDIR_INPUT) return Accepts(type) ? S_OK : S_FALSE;
        AM_MEDIA_TYPE offer;
        memset(&offer, 0, sizeof offer);
        if (!OfferType(&offer)) return S_FALSE;
        bool same = TypeMatches(type, &offer);
        FreeMediaType(&offer);
        return same ? S_OK : S_FALSE;
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **out) override {
        AM_MEDIA_TYPE offer;
        memset(&offer, 0, sizeof offer);
        bool has = direction == PINDIR_OUTPUT && OfferType(&offer);
        *out = new (std::nothrow) TypeEnum(has ? &offer : nullptr);
        FreeMediaType(&offer);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    const WCHAR *Name() const { return name; }
    // The connected pin (AddRef'd), or null.
    IPin *Peer() {
        EnterCriticalSection(&filter->lock);
        IPin *p = connected;
        if (p) p->AddRef();
        LeaveCriticalSection(&filter->lock);
        return p;
    }
    // The connection's media type, as ConnectionMediaType gives it.
    bool ConnectionType(AM_MEDIA_TYPE *out) { return ConnectionMediaType(out) == S_OK; }

  protected:
    Filter *filter;

  private:
    void DropConnection() {
        if (connected) connected->Release();
        connected = nullptr;
        FreeMediaType(&mt);
        Disconnected();
    }
    PIN_DIRECTION direction;
    const WCHAR *name;
    IPin *connected = nullptr;
    AM_MEDIA_TYPE mt;
};

inline STDMETHODIMP Filter::FindPin(LPCWSTR id, IPin **out) {
    for (int i = 0; i < PinCount(); i++)
        if (lstrcmpW(static_cast<Pin *>(PinAt(i))->Name(), id) == 0) {
            *out = PinAt(i);
            (*out)->AddRef();
            return S_OK;
        }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}


// A block of memory served as a file (the bytes are not copied or owned).
struct MemStream {
    const unsigned char *data;
    LONGLONG size;
};
// A source filter whose one output pin ("Output") is an IAsyncReader over
// `source`, offering the given media type. Null when memory runs out.
IBaseFilter *NewMemReader(const MemStream *source, const GUID &major, const GUID &sub);

// A pass-through filter that accepts one media type on its input (set before
// it is connected), hands every sample (data and actual length) to the
// callback and passes it on. Null when memory runs out.
typedef void (*SampleCallback)(void *context, const BYTE *data, long length);
IBaseFilter *NewSampleGrabber();
HRESULT SetGrabberMediaType(IBaseFilter *grabber, const GUID &major, const GUID &sub);
HRESULT SetGrabberCallback(IBaseFilter *grabber, SampleCallback callback, void *context);

// Steps after the file image is in a source filter: the graph through the
// grabber, the renderer swapped for the null renderer, the run to its end.
// Fills the decoder's memory PCM and outFormat; 0, or -1 with a log line.
// `capacity` is the first size of the PCM block.
struct SoundDecoder;
int DecodeGraphSource(SoundDecoder *decoder, IBaseFilter *source, IPin *sourcePin, int64_t capacity);

} // namespace quill

#endif

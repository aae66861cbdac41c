// MP3 decoding through a DirectShow graph, for files the Audio Compression
// Manager cannot convert. The whole file is served from memory by a source
// filter of our own (an IAsyncReader output pin), the system's splitter and
// decoder turn it into PCM, and a pass-through filter of our own hands every
// PCM sample to a callback that appends it to the decoder's memory block. The
// renderer the graph chose is swapped for the null renderer, and the graph
// runs without a clock, so decoding goes as fast as the decoder can.
#include <windows.h>
#include <dshow.h>

#include <deque>
#include <new>
#include <string.h>

#include "frame/memory.h"
#include "frame/system_dll.h"
#include "quill.h"
#include "sound/sound_decoder.h"
#include "sound/sound_filters.h"

namespace quill {

// Filters of ours still alive (the graph may hold them past our own release).
LONG gLiveSoundFilters = 0;

namespace {

// Our filters' class IDs (they are never registered).
const CLSID kMemReaderClsid = {0x6c1e5c1a, 0x2f1b, 0x4a57, {0x9d, 0x35, 0x51, 0x75, 0x69, 0x6c, 0x6c, 0x01}};
const CLSID kGrabberClsid = {0x6c1e5c1a, 0x2f1b, 0x4a57, {0x9d, 0x35, 0x51, 0x75, 0x69, 0x6c, 0x6c, 0x02}};

// The system's null renderer (its header is not in every SDK).
const CLSID kNullRendererClsid = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

const REFERENCE_TIME kUnits = 10000000; // reference time units per byte of an async reader

// ---- the memory reader: a source filter serving a file image ----

class MemReader;

class MemReaderPin : public Pin, public IAsyncReader {
  public:
    MemReaderPin(Filter *f, const MemStream *source, const GUID &major, const GUID &sub)
        : Pin(f, PINDIR_OUTPUT, L"Output"), source(source), major(major), sub(sub) {
        InitializeCriticalSection(&queueLock);
        ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~MemReaderPin() override {
        if (ready) CloseHandle(ready);
        DeleteCriticalSection(&queueLock);
    }
    bool Ready() const { return ready != nullptr; }

    // IUnknown through IPin
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override { return Pin::QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Pin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Pin::Release(); }
    void *Extra(REFIID riid) override {
        return riid == IID_IAsyncReader ? static_cast<IAsyncReader *>(this) : nullptr;
    }
    bool OfferType(AM_MEDIA_TYPE *out) override {
        memset(out, 0, sizeof *out);
        out->majortype = major;
        out->subtype = sub;
        out->bFixedSizeSamples = TRUE;
        out->lSampleSize = 1;
        out->formattype = GUID_NULL;
        return true;
    }
    STDMETHODIMP BeginFlush() override { return Flush(true); }
    STDMETHODIMP EndFlush() override { return Flush(false); }

    // IAsyncReader
    STDMETHODIMP RequestAllocator(IMemAllocator *preferred, ALLOCATOR_PROPERTIES *props,
                                  IMemAllocator **out) override {
        if (!props || !out) return E_POINTER;
        ALLOCATOR_PROPERTIES wanted = *props, actual;
        if (wanted.cbAlign < 1) wanted.cbAlign = 1;
        if (wanted.cBuffers < 1) wanted.cBuffers = 1;
        if (wanted.cbBuffer < 1) wanted.cbBuffer = 65536;
        if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &actual))) {
            preferred->AddRef();
            *out = preferred;
            return S_OK;
        }
        IMemAllocator *allocator = nullptr;
        if (!gSys.CoCreateInstance ||
            FAILED(gSys.CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                         reinterpret_cast<void **>(&allocator))))
            return VFW_E_NO_ALLOCATOR;
        HRESULT hr = allocator->SetProperties(&wanted, &actual);
        if (FAILED(hr)) {
            allocator->Release();
            return hr;
        }
        *out = allocator;
        return S_OK;
    }
    STDMETHODIMP Request(IMediaSample *sample, DWORD_PTR user) override {
        if (!sample) return E_POINTER;
        EnterCriticalSection(&queueLock);
        HRESULT hr = VFW_E_WRONG_STATE;
        if (!flushing) {
            // The caller keeps its reference to the sample; it gets the pointer back from WaitForNext.
            Done d = {sample, user, Fill(sample)};
            done.push_back(d);
            SetEvent(ready);
            hr = S_OK;
        }
        LeaveCriticalSection(&queueLock);
        return hr;
    }
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample **sample, DWORD_PTR *user) override {
        *sample = nullptr;
        *user = 0;
        DWORD start = GetTickCount();
        for (;;) {
            EnterCriticalSection(&queueLock);
            if (!done.empty()) {
                Done d = done.front();
                done.pop_front();
                if (done.empty() && !flushing) ResetEvent(ready);
                LeaveCriticalSection(&queueLock);
                *sample = d.sample;
                *user = d.user;
                return d.result;
            }
            bool flush = flushing;
            LeaveCriticalSection(&queueLock);
            if (flush) return VFW_E_WRONG_STATE;
            DWORD spent = GetTickCount() - start;
            if (timeout != INFINITE && spent >= timeout) return VFW_E_TIMEOUT;
            WaitForSingleObject(ready, timeout == INFINITE ? INFINITE : timeout - spent);
        }
    }
    STDMETHODIMP SyncReadAligned(IMediaSample *sample) override { return sample ? Fill(sample) : E_POINTER; }
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE *buffer) override {
        if (position < 0 || length < 0) return E_INVALIDARG;
        LONGLONG n = position >= source->size ? 0 : source->size - position;
        if (n > length) n = length;
        if (n > 0) memcpy(buffer, source->data + position, (size_t)n);
        return n == length ? S_OK : S_FALSE;
    }
    STDMETHODIMP Length(LONGLONG *total, LONGLONG *available) override {
        if (total) *total = source->size;
        if (available) *available = source->size;
        return S_OK;
    }

  private:
    struct Done {
        IMediaSample *sample;
        DWORD_PTR user;
        HRESULT result;
    };
    // Copies the bytes the sample's times ask for; S_FALSE when fewer are there.
    HRESULT Fill(IMediaSample *sample) {
        REFERENCE_TIME start = 0, stop = 0;
        BYTE *buffer = nullptr;
        if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&buffer))) return E_FAIL;
        LONGLONG first = start / kUnits, end = stop / kUnits;
        if (first < 0 || end < first) return E_INVALIDARG;
        LONGLONG wanted = end - first;
        if (wanted > sample->GetSize()) wanted = sample->GetSize();
        LONGLONG n = first >= source->size ? 0 : source->size - first;
        if (n > wanted) n = wanted;
        if (n > 0) memcpy(buffer, source->data + first, (size_t)n);
        sample->SetActualDataLength((long)n);
        REFERENCE_TIME newStop = (first + n) * kUnits;
        sample->SetTime(&start, &newStop);
        return n == wanted ? S_OK : S_FALSE;
    }
    HRESULT Flush(bool on) {
        EnterCriticalSection(&queueLock);
        flushing = on;
        if (on || !done.empty()) SetEvent(ready);
        else ResetEvent(ready);
        LeaveCriticalSection(&queueLock);
        return S_OK;
    }
    const MemStream *source;
    GUID major, sub;
    CRITICAL_SECTION queueLock;
    HANDLE ready;
    std::deque<Done> done;
    bool flushing = false;
};

class MemReader : public Filter {
  public:
    MemReader(const MemStream *source, const AM_MEDIA_TYPE *type)
        : Filter(kMemReaderClsid), pin(this, source, type->majortype, type->subtype) {}
    int PinCount() override { return 1; }
    IPin *PinAt(int) override { return &pin; }
    MemReaderPin pin;
};

// ---- the sample grabber: passes samples through and shows each to a callback ----

class Grabber;

class GrabberInput : public Pin, public IMemInputPin {
  public:
    GrabberInput(Grabber *g);
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override { return Pin::QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Pin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Pin::Release(); }
    void *Extra(REFIID riid) override {
        return riid == IID_IMemInputPin ? static_cast<IMemInputPin *>(this) : nullptr;
    }
    bool Accepts(const AM_MEDIA_TYPE *type) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **out) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **samples, long count, long *processed) override {
        HRESULT hr = S_OK;
        *processed = 0;
        while (*processed < count && (hr = Receive(samples[*processed])) == S_OK) ++*processed;
        return hr;
    }
    STDMETHODIMP ReceiveCanBlock() override;

  private:
    Grabber *grabber;
};

class GrabberOutput : public Pin {
  public:
    GrabberOutput(Grabber *g);
    bool OfferType(AM_MEDIA_TYPE *out) override;
    HRESULT Connected() override;
    void Disconnected() override;

  private:
    Grabber *grabber;
};

class Grabber : public Filter {
  public:
    Grabber() : Filter(kGrabberClsid), input(this), output(this) { memset(&accepted, 0, sizeof accepted); }
    ~Grabber() override {
        if (allocator) allocator->Release();
        if (downstream) downstream->Release();
    }
    int PinCount() override { return 2; }
    IPin *PinAt(int i) override { return i == 0 ? static_cast<IPin *>(&input) : &output; }

    // The type cannot change under a connection made with the old one.
    HRESULT SetMediaType(const GUID &major, const GUID &sub) {
        IPin *peer = input.Peer();
        if (peer) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
        accepted.majortype = major;
        accepted.subtype = sub;
        return S_OK;
    }
    HRESULT SetCallback(SampleCallback c, void *context) {
        EnterCriticalSection(&lock);
        callback = c;
        callbackContext = context;
        LeaveCriticalSection(&lock);
        return S_OK;
    }
    // The downstream input (AddRef'd) or null.
    IMemInputPin *Downstream() {
        EnterCriticalSection(&lock);
        IMemInputPin *d = downstream;
        if (d) d->AddRef();
        LeaveCriticalSection(&lock);
        return d;
    }

    GrabberInput input;
    GrabberOutput output;
    AM_MEDIA_TYPE accepted;
    SampleCallback callback = nullptr;
    void *callbackContext = nullptr;
    IMemAllocator *allocator = nullptr;  // the one upstream chose
    IMemInputPin *downstream = nullptr;  // the output's connected pin
};

GrabberInput::GrabberInput(Grabber *g) : Pin(g, PINDIR_INPUT, L"Input"), grabber(g) {}

bool GrabberInput::Accepts(const AM_MEDIA_TYPE *type) {
    return type && type->majortype == grabber->accepted.majortype && type->subtype == grabber->accepted.subtype;
}

// Stream events go on to the pin after us.
#define QUILL_FORWARD(call)                  \
    IPin *next = grabber->output.Peer();     \
    HRESULT hr = next ? next->call : S_OK;   \
    if (next) next->Release();               \
    return hr;

STDMETHODIMP GrabberInput::EndOfStream() { QUILL_FORWARD(EndOfStream()) }
STDMETHODIMP GrabberInput::BeginFlush() { QUILL_FORWARD(BeginFlush()) }
STDMETHODIMP GrabberInput::EndFlush() { QUILL_FORWARD(EndFlush()) }
STDMETHODIMP GrabberInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    QUILL_FORWARD(NewSegment(start, stop, rate))
}
#undef QUILL_FORWARD

STDMETHODIMP GrabberInput::GetAllocator(IMemAllocator **out) {
    EnterCriticalSection(&grabber->lock);
    *out = grabber->allocator;
    if (*out) (*out)->AddRef();
    LeaveCriticalSection(&grabber->lock);
    return *out ? S_OK : VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP GrabberInput::NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    EnterCriticalSection(&grabber->lock);
    allocator->AddRef();
    if (grabber->allocator) grabber->allocator->Release();
    grabber->allocator = allocator;
    IMemInputPin *next = grabber->downstream;
    HRESULT hr = next ? next->NotifyAllocator(allocator, readOnly) : S_OK;
    LeaveCriticalSection(&grabber->lock);
    return hr;
}

STDMETHODIMP GrabberInput::Receive(IMediaSample *sample) {
    if (!sample) return E_POINTER;
    BYTE *data = nullptr;
    EnterCriticalSection(&grabber->lock);
    SampleCallback callback = grabber->callback;
    void *context = grabber->callbackContext;
    LeaveCriticalSection(&grabber->lock);
    if (callback && SUCCEEDED(sample->GetPointer(&data)) && data) {
        long length = sample->GetActualDataLength();
        if (length > 0) callback(context, data, length);
    }
    IMemInputPin *next = grabber->Downstream();
    HRESULT hr = next ? next->Receive(sample) : S_OK;
    if (next) next->Release();
    return hr;
}

STDMETHODIMP GrabberInput::ReceiveCanBlock() {
    IMemInputPin *next = grabber->Downstream();
    HRESULT hr = next ? next->ReceiveCanBlock() : S_FALSE;
    if (next) next->Release();
    return hr;
}

GrabberOutput::GrabberOutput(Grabber *g) : Pin(g, PINDIR_OUTPUT, L"Output"), grabber(g) {}

bool GrabberOutput::OfferType(AM_MEDIA_TYPE *out) { return grabber->input.ConnectionType(out); }

HRESULT GrabberOutput::Connected() {
    IPin *next = Peer();
    if (!next) return E_UNEXPECTED;
    IMemInputPin *memInput = nullptr;
    HRESULT hr = next->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&memInput));
    next->Release();
    if (FAILED(hr)) return hr;
    // The samples passed on come from the allocator upstream chose.
    if (grabber->allocator && FAILED(hr = memInput->NotifyAllocator(grabber->allocator, FALSE))) {
        memInput->Release();
        return hr;
    }
    if (grabber->downstream) grabber->downstream->Release();
    grabber->downstream = memInput;
    return S_OK;
}

void GrabberOutput::Disconnected() {
    if (grabber->downstream) grabber->downstream->Release();
    grabber->downstream = nullptr;
}

// ---- the decoding ----

// Appends a PCM sample to the decoder's memory block (on a graph thread).
void AppendPcm(void *context, const BYTE *data, long length) {
    SoundDecoderMemory &m = static_cast<SoundDecoder *>(context)->memory;
    if (!m.pcm || length <= 0) return;
    if ((int64_t)m.stored + length > m.capacity) {
        int64_t capacity = m.capacity;
        while (capacity < (int64_t)m.stored + length) capacity += 1048576;
        if (capacity > gSoundDecodeLimit) capacity = gSoundDecodeLimit;
        unsigned char *grown = capacity > 0x7FFF0000 || capacity < (int64_t)m.stored + length
                                   ? nullptr
                                   : static_cast<unsigned char *>(TrackedAlloc((int32_t)capacity, nullptr, 0));
        if (!grown) {
            // Out of memory, or past the budget for decoded sound: the sound is
            // lost, later samples are ignored.
            TrackedFree(m.pcm);
            m.pcm = nullptr;
            return;
        }
        memcpy(grown, m.pcm, (size_t)m.stored);
        TrackedFree(m.pcm);
        m.pcm = grown;
        m.capacity = (int)capacity;
    }
    memcpy(m.pcm + m.stored, data, (size_t)length);
    m.stored += (int)length;
}

template <class T> void ReleaseCom(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// The input pin of `filter`, if any, and whether it has an output pin.
void PinsOf(IBaseFilter *filter, IPin **input, bool *hasOutput) {
    *input = nullptr;
    *hasOutput = false;
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return;
    IPin *pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction))) {
            if (direction == PINDIR_OUTPUT) {
                *hasOutput = true;
            } else if (!*input) {
                *input = pin;
                continue;
            }
        }
        pin->Release();
    }
    pins->Release();
}

// Replaces the renderer Render chose by the null renderer: true when done.
bool SwapRenderer(IGraphBuilder *graph, IBaseFilter *nullRenderer) {
    IEnumFilters *filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters))) return false;
    IPin *upstream = nullptr;
    IBaseFilter *filter, *renderer = nullptr;
    while (!upstream && filters->Next(1, &filter, nullptr) == S_OK) {
        IPin *input;
        bool hasOutput;
        PinsOf(filter, &input, &hasOutput);
        // A renderer has an input and no output; the null renderer itself is not connected yet.
        if (input && !hasOutput && filter != nullRenderer && SUCCEEDED(input->ConnectedTo(&upstream))) {
            graph->Disconnect(upstream);
            graph->Disconnect(input);
            renderer = filter;
            renderer->AddRef();
        }
        if (input) input->Release();
        filter->Release();
    }
    filters->Release();
    if (!upstream) return false;
    // The renderer left out of the graph, so that the graph does not wait for it.
    graph->RemoveFilter(renderer);
    renderer->Release();
    IPin *nullInput;
    bool hasOutput;
    PinsOf(nullRenderer, &nullInput, &hasOutput);
    bool done = nullInput && SUCCEEDED(graph->ConnectDirect(upstream, nullInput, nullptr));
    if (nullInput) nullInput->Release();
    upstream->Release();
    return done;
}

// Longest time the graph may go without delivering PCM before the decoding is given up.
const DWORD kStallMs = 10000;

} // namespace

int CountDirectShowFilters() { return (int)gLiveSoundFilters; }

IBaseFilter *NewMemReader(const MemStream *source, const GUID &major, const GUID &sub) {
    AM_MEDIA_TYPE type;
    memset(&type, 0, sizeof type);
    type.majortype = major;
    type.subtype = sub;
    MemReader *reader = new (std::nothrow) MemReader(source, &type);
    if (reader && !reader->pin.Ready()) {
        reader->Release();
        reader = nullptr;
    }
    return reader;
}

IBaseFilter *NewSampleGrabber() { return new (std::nothrow) Grabber(); }

HRESULT SetGrabberMediaType(IBaseFilter *grabber, const GUID &major, const GUID &sub) {
    return grabber ? static_cast<Grabber *>(grabber)->SetMediaType(major, sub) : E_POINTER;
}

HRESULT SetGrabberCallback(IBaseFilter *grabber, SampleCallback callback, void *context) {
    return grabber ? static_cast<Grabber *>(grabber)->SetCallback(callback, context) : E_POINTER;
}

int DecodeGraphSource(SoundDecoder *d, IBaseFilter *source, IPin *sourcePin, int64_t capacity) {
    IBaseFilter *nullRenderer = nullptr;
    IGraphBuilder *graph = nullptr;
    Grabber *grabber = nullptr;
    IMediaFilter *mediaFilter = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    bool running = false;
    auto release = [&]() {
        if (running) control->Stop();
        if (grabber) grabber->SetCallback(nullptr, nullptr);
        ReleaseCom(events);
        ReleaseCom(control);
        ReleaseCom(mediaFilter);
        ReleaseCom(graph);
        ReleaseCom(nullRenderer);
        ReleaseCom(grabber);
    };
    auto fail = [&](const char *message) {
        LogWrite(message);
        release();
        TrackedFree(d->memory.pcm);
        memset(&d->memory, 0, sizeof d->memory);
        return -1;
    };

    // 4, 5. The null renderer and the graph.
    if (!gSys.CoCreateInstance || !gSys.CoTaskMemAlloc ||
        FAILED(gSys.CoCreateInstance(kNullRendererClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&nullRenderer))))
        return fail("MP3変換用 NullRender の作成に失敗しました");
    if (FAILED(gSys.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph))))
        return fail("MP3変換用 IGraphBuilder の作成に失敗しました");

    // 6, 7. The grabber, taking PCM only, and both filters in the graph.
    grabber = static_cast<Grabber *>(NewSampleGrabber());
    if (!grabber) return fail("MP3変換用 Q_CSampleGrabber の作成に失敗しました");
    if (FAILED(SetGrabberMediaType(grabber, MEDIATYPE_Audio, MEDIASUBTYPE_PCM)))
        return fail("サンプルグラバフィルタのメディアタイプの設定に失敗しました");
    if (FAILED(graph->AddFilter(grabber, L"SampleGrabber"))) return fail("サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (FAILED(graph->AddFilter(source, L"MemFile"))) return fail("メモリファイルフィルタのグラフへの追加に失敗しました");

    // 8, 9. Let the graph build the decoding chain through the grabber, then
    // hand the PCM to the null renderer instead of the sound card.
    if (FAILED(graph->Render(sourcePin))) return fail("グラフの構築に失敗しました");
    if (FAILED(graph->AddFilter(nullRenderer, L"File Renderer")))
        return fail("ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    if (!SwapRenderer(graph, nullRenderer)) return fail("既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    // 10. The PCM format.
    AM_MEDIA_TYPE pcmType;
    if (!grabber->input.ConnectionType(&pcmType))
        return fail("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    if (pcmType.formattype != FORMAT_WaveFormatEx || pcmType.cbFormat < sizeof(WAVEFORMAT) || !pcmType.pbFormat) {
        FreeMediaType(&pcmType);
        return fail("サポート外のストリームフォーマットです。");
    }
    WAVEFORMATEX wave;
    memset(&wave, 0, sizeof wave);
    memcpy(&wave, pcmType.pbFormat, pcmType.cbFormat < sizeof wave ? pcmType.cbFormat : sizeof wave);
    FreeMediaType(&pcmType);
    if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0 || wave.nSamplesPerSec == 0)
        return fail("サポート外のオーディオフォーマットです。");
    memset(&d->outFormat, 0, sizeof d->outFormat);
    d->outFormat.wFormatTag = WAVE_FORMAT_PCM;
    d->outFormat.nChannels = wave.nChannels;
    d->outFormat.nBlockAlign = wave.nBlockAlign;
    d->outFormat.nSamplesPerSec = wave.nSamplesPerSec;
    d->outFormat.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
    d->outFormat.wBitsPerSample = (WORD)(wave.nBlockAlign * 8 / wave.nChannels);
    d->outFormat.cbSize = 0;

    // 11, 12. The callback and the PCM block.
    if (FAILED(SetGrabberCallback(grabber, AppendPcm, d))) return fail("コールバック関数を設定できません");
    if (capacity > gSoundDecodeLimit) capacity = gSoundDecodeLimit;
    d->memory.pcm = capacity > 0x7FFF0000 || capacity <= 0
                        ? nullptr
                        : static_cast<unsigned char *>(TrackedAlloc((int32_t)capacity, nullptr, 0));
    if (!d->memory.pcm) return fail("PCMデータを格納するメモリ領域の確保に失敗しました");
    d->memory.capacity = (int)capacity;

    // 13. No clock: the graph runs as fast as it decodes.
    if (FAILED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&mediaFilter))))
        return fail("IMediaFilter の取得に失敗しました");
    mediaFilter->SetSyncSource(nullptr);
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))))
        return fail("IMediaControl の取得に失敗しました");
    if (FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events))))
        return fail("IMediaEvent の取得に失敗しました");

    // 14. Run to the end, keeping the window's messages moving.
    running = true;
    control->Run();
    int lastStored = -1;
    DWORD lastProgress = GetTickCount();
    for (;;) {
        if (PumpMessages() != 0) return fail("MP3変換の途中でソフトが終了しました");
        long code = 0;
        HRESULT hr = events->WaitForCompletion(100, &code);
        if (hr == S_OK && code == EC_COMPLETE) {
            if (!d->memory.pcm) return fail("PCMデータを格納するメモリ領域の再確保に失敗しました");
            break;
        }
        // Any other end (an error, an abort, a graph that cannot run) is an error.
        if (hr == S_OK || (FAILED(hr) && hr != E_ABORT && hr != VFW_E_TIMEOUT))
            return fail("MP3変換の途中でエラーが発生しました");
        // A graph that neither ends nor delivers does not hold the loader forever.
        int stored = d->memory.stored;
        if (stored != lastStored) {
            lastStored = stored;
            lastProgress = GetTickCount();
        } else if (GetTickCount() - lastProgress > kStallMs) {
            return fail("MP3変換の途中でエラーが発生しました");
        }
    }
    release();
    d->memory.readPos = 0;
    d->kind = kDecoderMemoryPcm;
    d->blockSize = (int)d->outFormat.nAvgBytesPerSec;
    return 0;
}

int OpenMp3DirectShow(SoundDecoder *d) {
    memset(&d->acm, 0, sizeof d->acm);
    memset(&d->ogg, 0, sizeof d->ogg);
    memset(&d->memory, 0, sizeof d->memory);

    // 1. The whole file in memory.
    if (d->stream.ops.seek(d->stream.handle, 0, 2) != 0) return -1;
    int size = d->stream.ops.tell(d->stream.handle);
    d->stream.ops.seek(d->stream.handle, 0, 0);
    if (size <= 0) return -1;
    unsigned char *file = static_cast<unsigned char *>(TrackedAlloc(size, nullptr, 0));
    if (!file) return -1;
    if (d->stream.ops.read(file, 1, (size_t)size, d->stream.handle) != size) {
        TrackedFree(file);
        return -1;
    }

    // 2, 3. The memory stream and the reader over it, then the graph.
    int result;
    MemStream *image = new (std::nothrow) MemStream{file, size};
    MemReader *reader = nullptr;
    if (!image) {
        result = LogWrite("MP3変換用 Q_CMemStream の作成に失敗しました");
    } else {
        // The reference from `new` is ours; the graph takes its own.
        reader = static_cast<MemReader *>(NewMemReader(image, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio));
        if (!reader)
            result = LogWrite("MP3変換用 Q_CMemReader の作成に失敗しました");
        else
            result = DecodeGraphSource(d, reader, &reader->pin, (int64_t)size * 10);
    }
    // The graph has let the reader go: the image it served can go too.
    if (reader) reader->Release();
    delete image;
    TrackedFree(file);
    return result;
}

} // namespace quill

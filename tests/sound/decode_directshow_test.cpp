// MP3 through the DirectShow graph (skip flag 8 leaves ACM out), with the
// library started as a program starts it: COM, the window and its pump.
//
// Wine's DirectShow on these machines has no MPEG splitter that works (its
// splitters need GStreamer plugins that are not installed), so building the
// graph for an MP3 fails there: those tests check that failure path, its log
// line and that nothing is left behind; where the graph can be built, the
// decoded sound is checked against lame's decoding instead. The rest of the
// graph (grabber, renderer swap, the run to its end, the growing PCM block)
// is driven by a PCM source of the test's own in place of the splitter and
// decoder.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "frame/memory.h"
#include "quill.h"
#include "sound/decode_fixture.h"
#include "sound/sound_filters.h"

using namespace quill;

namespace {

class DecodeDirectShow : public AcmTest {
  protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillSoundDecoding");
        ASSERT_EQ(LibraryStartup(), 0);
        AcmTest::SetUp();
    }
    void TearDown() override {
        AcmTest::TearDown();
        LibraryShutdown();
    }
    static int CountLines(const std::string &text) {
        int n = 0;
        for (const LogLine &line : ReadLog())
            for (size_t at = line.text.find(text); at != std::string::npos; at = line.text.find(text, at + 1)) n++;
        return n;
    }
};

const char kGraphFailed[] = "グラフの構築に失敗しました";

TEST_F(DecodeDirectShow, Mp3DecodesOrFailsWithItsLogLine) {
    ReferencePcm ref = ReadReferenceWave(SoundData("tone44k.ref.wav"));
    int before = CountLines(kGraphFailed);
    Decoded d = DecodeFile(ReadFileBytes(SoundData("tone44k.mp3")), 1 | 2 | 4 | 8);
    if (d.opened == 0) {
        EXPECT_EQ(d.kind, 3);
        EXPECT_EQ(d.format.nChannels, 2);
        EXPECT_EQ((int)d.format.nSamplesPerSec, 44100);
        EXPECT_GT(BestCorrelation(Channel16(ref.pcm, 2, 0), Channel16(d.pcm, 2, 0), 1200), 0.99);
    } else {
        EXPECT_EQ(CountLines(kGraphFailed), before + 1);
    }
    EXPECT_EQ(CountDirectShowFilters(), 0) << "filters of ours left alive";
}

TEST_F(DecodeDirectShow, Id3AndGarbageFailsEveryAttempt) {
    std::string garbage = std::string("ID3\x03\x00\x00\x00\x00\x02\x00", 10) + std::string(300, '\x5A') +
                          std::string("\xFF\xFB\xF0\x00junk", 8) + std::string(500, '\x11');
    int before = CountLines(kGraphFailed);
    for (const std::string &file : {garbage, garbage.substr(0, 3), garbage.substr(0, 12)}) {
        Decoded d = DecodeFile(file, 0);
        EXPECT_EQ(d.opened, -1) << file.size() << " bytes";
    }
    // Only the DirectShow attempt writes to the log, once per file.
    EXPECT_EQ(CountLines(kGraphFailed), before + 3);
    EXPECT_EQ(CountDirectShowFilters(), 0);
}

// Pushes known PCM bytes, 4000 at a time, once the graph starts, then ends the stream.
class PcmSourcePin : public Pin {
  public:
    PcmSourcePin(Filter *f) : Pin(f, PINDIR_OUTPUT, L"Out") {}
    // What the pin offers: PCM in a WAVEFORMATEX unless a case changes it.
    GUID subtype = MEDIASUBTYPE_PCM, formatType = FORMAT_WaveFormatEx;
    WORD tag = WAVE_FORMAT_PCM;
    ~PcmSourcePin() override {
        if (allocator) allocator->Release();
        if (memInput) memInput->Release();
    }
    bool OfferType(AM_MEDIA_TYPE *out) override {
        memset(out, 0, sizeof *out);
        out->majortype = MEDIATYPE_Audio;
        out->subtype = subtype;
        out->formattype = formatType;
        out->bFixedSizeSamples = TRUE;
        out->lSampleSize = 4;
        WAVEFORMATEX *wave = static_cast<WAVEFORMATEX *>(gSys.CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        memset(wave, 0, sizeof *wave);
        wave->wFormatTag = tag;
        wave->nChannels = 2;
        wave->nSamplesPerSec = 22050;
        wave->nBlockAlign = 4;
        wave->nAvgBytesPerSec = 88200;
        wave->wBitsPerSample = 16;
        out->pbFormat = reinterpret_cast<BYTE *>(wave);
        out->cbFormat = sizeof *wave;
        return true;
    }
    HRESULT Connected() override {
        IPin *peer = Peer();
        HRESULT hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&memInput));
        peer->Release();
        if (FAILED(hr)) return hr;
        ALLOCATOR_PROPERTIES props = {4, 4000, 1, 0}, actual;
        if (FAILED(hr = gSys.CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                              reinterpret_cast<void **>(&allocator))) ||
            FAILED(hr = allocator->SetProperties(&props, &actual)))
            return hr;
        return memInput->NotifyAllocator(allocator, FALSE);
    }
    IMemAllocator *allocator = nullptr;
    IMemInputPin *memInput = nullptr;
};

class PcmSource : public Filter {
  public:
    PcmSource(const std::string &pcm) : Filter(GUID_NULL), pin(this), pcm(pcm) {}
    int PinCount() override { return 1; }
    IPin *PinAt(int) override { return &pin; }
    // Streaming starts with pausing, as a splitter's does: a renderer completes its pause on the first sample.
    STDMETHODIMP Pause() override {
        Start();
        return Filter::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        Start();
        return Filter::Run(start);
    }
    void Start() {
        if (thread) return;
        pin.allocator->Commit();
        thread = CreateThread(nullptr, 0, Push, this, 0, nullptr);
    }
    STDMETHODIMP Stop() override {
        if (thread) {
            pin.allocator->Decommit();
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
        return Filter::Stop();
    }
    static DWORD WINAPI Push(void *self) {
        PcmSource *s = static_cast<PcmSource *>(self);
        for (size_t at = 0; at < s->pcm.size(); at += 4000) {
            IMediaSample *sample = nullptr;
            if (FAILED(s->pin.allocator->GetBuffer(&sample, nullptr, nullptr, 0))) return 1;
            BYTE *data;
            sample->GetPointer(&data);
            size_t n = s->pcm.size() - at < 4000 ? s->pcm.size() - at : 4000;
            memcpy(data, s->pcm.data() + at, n);
            sample->SetActualDataLength((long)n);
            HRESULT hr = s->pin.memInput->Receive(sample);
            sample->Release();
            if (hr != S_OK) return 1;
        }
        IPin *peer = s->pin.Peer();
        peer->EndOfStream();
        peer->Release();
        return 0;
    }
    PcmSourcePin pin;
    std::string pcm;
    HANDLE thread = nullptr;
};

TEST_F(DecodeDirectShow, GraphHandsEveryPcmSampleToTheDecoder) {
    // 3 MB of PCM into a first block of 100000 bytes: the block grows by 1 MiB steps.
    for (int size : {40000, 3000000}) {
        std::string pcm = Ramp(size);
        int32_t live = TrackedBlockCount();
        SoundDecoder d{};
        PcmSource *source = new PcmSource(pcm);
        int result = DecodeGraphSource(&d, source, &source->pin, 100000);
        source->Release();
        ASSERT_EQ(result, 0) << size;
        EXPECT_EQ(d.kind, 3);
        EXPECT_EQ(d.outFormat.nChannels, 2);
        EXPECT_EQ((int)d.outFormat.nSamplesPerSec, 22050);
        EXPECT_EQ(d.outFormat.wBitsPerSample, 16);
        EXPECT_EQ((int)d.outFormat.nAvgBytesPerSec, 88200);
        EXPECT_EQ(d.memory.stored, size);
        EXPECT_EQ(d.memory.capacity, size <= 100000 ? 100000 : 100000 + 3 * 1048576);
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(d.memory.pcm), (size_t)d.memory.stored) == pcm);
        EXPECT_EQ(CountDirectShowFilters(), 0) << "filters of ours left alive";
        TrackedFree(d.memory.pcm);
        EXPECT_EQ(TrackedBlockCount(), live);
    }
    // The block stays within the budget for decoded sound: exactly at it the
    // sound is kept, one byte under it the sound is lost, with its log line.
    for (int limit : {3000000, 2999999}) {
        ASSERT_EQ(SetSoundDecodeLimit(limit), 0);
        std::string pcm = Ramp(3000000);
        int32_t live = TrackedBlockCount();
        int lost = CountLines("PCMデータを格納するメモリ領域の再確保に失敗しました");
        SoundDecoder d{};
        PcmSource *source = new PcmSource(pcm);
        int result = DecodeGraphSource(&d, source, &source->pin, 100000);
        source->Release();
        if (limit == 3000000) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(d.memory.stored, 3000000);
            EXPECT_EQ(d.memory.capacity, 3000000);
            TrackedFree(d.memory.pcm);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(CountLines("PCMデータを格納するメモリ領域の再確保に失敗しました"), lost + 1);
        }
        EXPECT_EQ(CountDirectShowFilters(), 0) << "filters of ours left alive";
        EXPECT_EQ(TrackedBlockCount(), live);
    }
    ASSERT_EQ(SetSoundDecodeLimit(268435456), 0);
}

TEST_F(DecodeDirectShow, MemoryReaderServesTheBytesAsked) {
    std::string bytes = Ramp(10000);
    MemStream image = {reinterpret_cast<const unsigned char *>(bytes.data()), (LONGLONG)bytes.size()};
    IBaseFilter *reader = NewMemReader(&image, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
    ASSERT_NE(reader, nullptr);
    IPin *pin = nullptr;
    ASSERT_EQ(reader->FindPin(L"Output", &pin), S_OK);
    AM_MEDIA_TYPE *type = nullptr;
    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio);
    gSys.CoTaskMemFree(type);
    types->Release();
    IAsyncReader *async = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&async)), S_OK);

    LONGLONG total = 0, available = 0;
    EXPECT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 10000);
    char buffer[300];
    EXPECT_EQ(async->SyncRead(1000, 300, reinterpret_cast<BYTE *>(buffer)), S_OK);
    EXPECT_TRUE(std::string(buffer, 300) == bytes.substr(1000, 300));
    EXPECT_EQ(async->SyncRead(9900, 300, reinterpret_cast<BYTE *>(buffer)), S_FALSE); // 100 bytes are there

    ALLOCATOR_PROPERTIES wanted = {2, 4096, 1, 0};
    IMemAllocator *allocator = nullptr;
    ASSERT_EQ(async->RequestAllocator(nullptr, &wanted, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Two requests, the second running past the end, come back in order.
    struct Ask {
        LONGLONG start, stop;
        HRESULT result;
        long length;
    } asks[] = {{512, 4096 + 512, S_OK, 4096}, {8192, 12288, S_FALSE, 10000 - 8192}};
    for (int i = 0; i < 2; i++) {
        IMediaSample *sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = asks[i].start * 10000000, stop = asks[i].stop * 10000000;
        sample->SetTime(&start, &stop);
        EXPECT_EQ(async->Request(sample, (DWORD_PTR)i + 1), S_OK);
    }
    for (int i = 0; i < 2; i++) {
        IMediaSample *sample = nullptr;
        DWORD_PTR user = 0;
        EXPECT_EQ(async->WaitForNext(1000, &sample, &user), asks[i].result);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(user, (DWORD_PTR)i + 1);
        BYTE *data;
        sample->GetPointer(&data);
        EXPECT_EQ(sample->GetActualDataLength(), asks[i].length);
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(data), (size_t)asks[i].length) ==
                    bytes.substr((size_t)asks[i].start, (size_t)asks[i].length));
        sample->Release();
    }
    // Nothing asked: a wait times out; while flushing it returns at once.
    IMediaSample *none = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(async->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
    async->BeginFlush();
    EXPECT_EQ(async->WaitForNext(INFINITE, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(none, nullptr);
    async->EndFlush();
    allocator->Decommit();
    allocator->Release();
    async->Release();
    pin->Release();
    reader->Release();
    EXPECT_EQ(CountDirectShowFilters(), 0);
}

TEST_F(DecodeDirectShow, GraphsWithoutUsablePcmAreRefusedWithTheirLogLine) {
    struct FormatCase {
        const char *what;
        GUID subtype, formatType;
        WORD tag;
        const char *line;
    } cases[] = {
        // Not PCM: the grabber does not take it, and here nothing else renders it.
        {"float samples", MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx, WAVE_FORMAT_IEEE_FLOAT,
         "グラフの構築に失敗しました"},
        {"no wave format", MEDIASUBTYPE_PCM, FORMAT_None, WAVE_FORMAT_PCM, "サポート外のストリームフォーマットです。"},
        {"PCM type with a float tag", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, WAVE_FORMAT_IEEE_FLOAT,
         "サポート外のオーディオフォーマットです。"},
    };
    for (const FormatCase &c : cases) {
        int32_t live = TrackedBlockCount();
        int before = CountLines(c.line);
        SoundDecoder d{};
        PcmSource *source = new PcmSource(Ramp(8000));
        source->pin.subtype = c.subtype;
        source->pin.formatType = c.formatType;
        source->pin.tag = c.tag;
        EXPECT_EQ(DecodeGraphSource(&d, source, &source->pin, 100000), -1) << c.what;
        source->Release();
        EXPECT_EQ(CountLines(c.line), before + 1) << c.what;
        EXPECT_EQ(d.memory.pcm, nullptr) << c.what;
        EXPECT_EQ(TrackedBlockCount(), live) << c.what;
        EXPECT_EQ(CountDirectShowFilters(), 0) << c.what;
    }
}

} // namespace

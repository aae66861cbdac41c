// The movie renderer's frame: media checks, the frame buffer of a negotiated
// type and the conversion of each sample into it.
#include "movie/movie_renderer_frame.h"

#include <stdlib.h>
#include <string.h>

#include "frame/memory.h"

namespace quill {

namespace {

// NV11 (4:1:1 luma plane, then interleaved U and V) is missing from some
// SDKs' GUID lists; its subtype is the FOURCC in the usual template.
const GUID kSubtypeNv11 = {0x3131564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct SubtypeKind {
    const GUID *subtype;
    int kind;
};

// Tried in this order; the first match names the source kind.
const SubtypeKind kSubtypeKinds[] = {
    {&kSubtypeNv11, MOVIE_SOURCE_NV11},         {&MEDIASUBTYPE_YVYU, MOVIE_SOURCE_YVYU},
    {&MEDIASUBTYPE_UYVY, MOVIE_SOURCE_UYVY},    {&MEDIASUBTYPE_YUY2, MOVIE_SOURCE_YUY2},
    {&MEDIASUBTYPE_NV12, MOVIE_SOURCE_NV12},    {&MEDIASUBTYPE_YV12, MOVIE_SOURCE_YV12},
    {&MEDIASUBTYPE_RGB32, MOVIE_SOURCE_RGB32},  {&MEDIASUBTYPE_RGB24, MOVIE_SOURCE_RGB24},
};

bool IsYuvKind(int kind) { return kind >= MOVIE_SOURCE_YV12; }

YuvLayout LayoutOf(int kind) {
    switch (kind) {
    case MOVIE_SOURCE_YV12: return YUV_YV12;
    case MOVIE_SOURCE_NV12: return YUV_NV12;
    case MOVIE_SOURCE_NV11: return YUV_411;
    case MOVIE_SOURCE_UYVY: return YUV_UYVY;
    case MOVIE_SOURCE_YVYU: return YUV_YVYU;
    default: return YUV_YUY2;
    }
}

// Bytes one sample of the kind must hold for a width x height frame.
int64_t SampleBytes(int kind, int width, int height) {
    const int64_t w = width, h = height, halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    switch (kind) {
    case MOVIE_SOURCE_RGB24: return ((w * 3 + 3) & ~(int64_t)3) * h;
    case MOVIE_SOURCE_RGB32: return w * 4 * h;
    case MOVIE_SOURCE_YV12: return w * h + halfW * halfH * 2;
    case MOVIE_SOURCE_NV12: return w * h + halfW * halfH * 2;
    case MOVIE_SOURCE_NV11: return w * h + (w + 3) / 4 * 2 * h;
    default: return halfW * 4 * h; // packed 4:2:2
    }
}

// The header of a type CheckMovieMediaType accepted, or null.
const VIDEOINFOHEADER *VideoInfoOf(const AM_MEDIA_TYPE *type) {
    if (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat);
}

} // namespace

HRESULT CheckMovieMediaType(const AM_MEDIA_TYPE *type, int *sourceKind) {
    if (!type || type->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
    if (type->majortype != MEDIATYPE_Video) return E_FAIL;
    for (const SubtypeKind &entry : kSubtypeKinds)
        if (type->subtype == *entry.subtype) {
            if (sourceKind) *sourceKind = entry.kind;
            return S_OK;
        }
    return E_FAIL;
}

void FreeMovieFrameBuffer(MovieFrameBuffer *frame) {
    TrackedFree(frame->pixels);
    if (frame->conversion.pixels) ReleaseRasterImage(&frame->conversion);
    memset(frame, 0, sizeof *frame);
}

int SetMovieFrameFormat(MovieFrameBuffer *frame, const AM_MEDIA_TYPE *type) {
    FreeMovieFrameBuffer(frame);
    int kind;
    const VIDEOINFOHEADER *info = VideoInfoOf(type);
    if (CheckMovieMediaType(type, &kind) != S_OK || !info) return -1;
    const int width = info->bmiHeader.biWidth;
    const LONG signedHeight = info->bmiHeader.biHeight;
    // The sizes come from the file through the splitter: refuse what cannot be a frame.
    if (width <= 0 || signedHeight == 0 || signedHeight == LONG_MIN) return -1;
    const int height = labs(signedHeight);
    const int64_t pitch = kind == MOVIE_SOURCE_RGB24 ? ((int64_t)width * 3 + 3) & ~(int64_t)3 : (int64_t)width * 4;
    if (pitch * height > INT32_MAX - 1024 || SampleBytes(kind, width, height) > INT32_MAX) return -1;
    if (IsYuvKind(kind) && CreateXrgb8Image(width, height, &frame->conversion) != 0) return -1;
    frame->pixels = static_cast<uint8_t *>(TrackedAllocZeroed((int32_t)(pitch * height), nullptr, 0));
    if (!frame->pixels) {
        FreeMovieFrameBuffer(frame);
        return -1;
    }
    frame->sourceKind = kind;
    frame->width = width;
    frame->height = height;
    frame->pitch = (int)pitch;
    frame->bottomUp = !IsYuvKind(kind) && signedHeight > 0;
    frame->frameTime = info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : 0;
    frame->newFrame = 0;
    return 0;
}

int StoreMovieSample(MovieFrameBuffer *frame, const uint8_t *data, long length) {
    if (!frame->pixels || !data || length < SampleBytes(frame->sourceKind, frame->width, frame->height)) return -1;
    const uint8_t *rows = data;
    int rowPitch = frame->pitch;
    if (IsYuvKind(frame->sourceKind)) {
        ConvertYuvFrame(LayoutOf(frame->sourceKind), data, frame->width, frame->height, frame->conversion.pixels,
                        frame->conversion.pitch);
        rows = frame->conversion.pixels;
        rowPitch = frame->conversion.pitch;
    }
    const size_t rowBytes = (size_t)frame->pitch;
    for (int y = 0; y < frame->height; y++) {
        const int sourceRow = frame->bottomUp ? frame->height - 1 - y : y;
        memcpy(frame->pixels + (size_t)y * frame->pitch, rows + (size_t)sourceRow * rowPitch, rowBytes);
    }
    frame->newFrame = 1;
    return 0;
}

} // namespace quill

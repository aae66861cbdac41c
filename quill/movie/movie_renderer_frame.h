// The movie renderer's frame: which video types it takes, the frame buffer a
// negotiated type gives, and each sample turned into that buffer's pixels.
// Nothing here calls DirectShow; the renderer's pin (movie_renderer_pin.cpp)
// feeds it under the renderer's frame lock.
#ifndef QUILL_MOVIE_MOVIE_RENDERER_FRAME_H
#define QUILL_MOVIE_MOVIE_RENDERER_FRAME_H

#include <windows.h>
#include <dshow.h>

#include <stdint.h>

#include "image/raster_image.h"

namespace quill {

// The source kinds, by the media subtype the renderer was connected with.
enum MovieSourceKind {
    MOVIE_SOURCE_RGB24 = 0,
    MOVIE_SOURCE_RGB32 = 1,
    MOVIE_SOURCE_YV12 = 2,
    MOVIE_SOURCE_NV12 = 3,
    MOVIE_SOURCE_YUY2 = 4,
    MOVIE_SOURCE_UYVY = 5,
    MOVIE_SOURCE_YVYU = 6,
    MOVIE_SOURCE_NV11 = 7,
};

// Whether the renderer takes `type`: S_OK with the source kind in
// `sourceKind`, E_INVALIDARG when the format block is not a VIDEOINFOHEADER,
// E_FAIL when it is not video or the subtype is none of the kinds.
HRESULT CheckMovieMediaType(const AM_MEDIA_TYPE *type, int *sourceKind);

struct MovieFrameBuffer {
    int sourceKind;
    int width, height;
    int pitch;    // bytes per row of `pixels`
    int bottomUp; // RGB samples hold their last row first
    int64_t frameTime; // 100 ns per frame as the format says, 0 when it does not
    RasterImage conversion; // X8R8G8B8 for YUV kinds, else empty
    uint8_t *pixels;        // tracked memory, pitch x height bytes
    int newFrame;
};

// Sets the buffer up for a type CheckMovieMediaType accepted, releasing what
// an earlier type gave it. 0, or -1 with the buffer left empty when the size
// is not usable or memory runs out.
int SetMovieFrameFormat(MovieFrameBuffer *frame, const AM_MEDIA_TYPE *type);
void FreeMovieFrameBuffer(MovieFrameBuffer *frame);
// Puts one sample's bytes into the buffer and sets `newFrame`. 0, or -1 when
// there is no buffer or the sample is shorter than one frame of the format.
int StoreMovieSample(MovieFrameBuffer *frame, const uint8_t *data, long length);

} // namespace quill

#endif

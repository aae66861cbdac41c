// Image file decoders. A decoder reads a stream positioned at the start of
// the data and fills an empty raster image; it answers 0 when it recognised
// and decoded the data, and -1 otherwise, with nothing left allocated. Only
// library functions are called here (streams, tracked memory), so the
// decoders also build for the host.
#ifndef QUILL_IMAGE_DECODER_CORE_H
#define QUILL_IMAGE_DECODER_CORE_H

#include "file/stream.h"
#include "image/raster_image.h"

namespace quill {

typedef int (*ImageDecoder)(StreamRef *stream, RasterImage *image);

// 1: a 32-bit BMP whose fourth bytes are all 0 is opaque (X8R8G8B8).
extern int gBmpAlphaCheck;
// Test hook: sets the check above, which no program can change.
void SetBmpAlphaCheckForTest(int check);
// Largest width x height a decoder accepts (SetImagePixelLimit).
extern int gImagePixelLimit;
// Every decoder asks this before it allocates anything for the pixels.
inline bool WithinPixelLimit(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= gImagePixelLimit && height <= gImagePixelLimit &&
           width * height <= gImagePixelLimit;
}

int DecodeBmp(StreamRef *stream, RasterImage *image);
int DecodeJpeg(StreamRef *stream, RasterImage *image);
int DecodePng(StreamRef *stream, RasterImage *image);
int DecodeBgraRaw(StreamRef *stream, RasterImage *image);
int DecodeTga(StreamRef *stream, RasterImage *image);
int DecodeDds(StreamRef *stream, RasterImage *image);

// The GDI path of the BMP decoder (dib.cpp): draws a bitmap of any layout GDI
// understands into a 24-bit top-down raster image. The caller has checked that
// `bits` holds every row the header describes.
int DrawBitmapAs24(const struct tagBITMAPINFO *info, const void *bits, RasterImage *image);

// Small reading helpers over a stream.
struct StreamReader {
    StreamRef *s;
    int Tell() const { return s->ops.tell(s->handle); }
    int Seek(int offset, int origin) const { return s->ops.seek(s->handle, offset, origin); }
    // true when all `size` bytes were read. Read as single bytes, because a
    // memory stream also counts a last, partial element as read.
    bool Read(void *buffer, int size) const {
        return size == 0 || (size > 0 && s->ops.read(buffer, 1, (size_t)size, s->handle) == size);
    }
    // Bytes from the current position to the end (the position is kept).
    int Remaining() const {
        int at = Tell();
        Seek(0, 2);
        int end = Tell();
        Seek(at, 0);
        return end > at ? end - at : 0;
    }
};

inline uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace quill

#endif

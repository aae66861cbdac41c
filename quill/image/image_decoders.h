// The image loaders in front of the decoders (image/decoder_core.h): a file
// or a block of memory is opened as a stream and offered to the decoders.
#ifndef QUILL_IMAGE_IMAGE_DECODERS_H
#define QUILL_IMAGE_IMAGE_DECODERS_H

#include "file/file_layer.h"
#include "image/decoder_core.h"
#include "image/raster_image.h"

namespace quill {

struct ImageLoadParams {
    ImageDecoder userDecoders[10];
    int userDecoderCount;
    FileAccessTable fileAccess;
    StreamOps fileOps;
    StreamOps memoryOps;
};

int InitImageLoadParams(ImageLoadParams *params);
int DecodeImageStream(const ImageLoadParams *params, StreamRef *stream, RasterImage *image);
// dibInfo (header plus 256 colours, tracked) and dibBits are filled with makeDib.
int LoadRasterImage(const ImageLoadParams *params, const char *path, const void *memory, int memorySize,
                    int fromMemory, int makeDib, int mirror, RasterImage *image, void **dibInfo, void **dibBits);
// -1 when the main image fails, 0 with an alpha image, 1 without one.
int LoadRasterImageWithAlpha(const ImageLoadParams *params, const char *path, const void *memory, int memorySize,
                             int fromMemory, const void *alphaMemory, int alphaMemorySize, int alphaSource,
                             RasterImage *image, RasterImage *alphaImage, int mirror);
// "IMAGE.PNG" -> "IMAGE_a.PNG"; out holds at least strlen(path) + 3 bytes.
int AlphaFileName(const char *path, char *out);

} // namespace quill

#endif

// Fuzzer for the image decoders: the input is offered to each decoder in
// turn through a memory stream, as the loaders do, and every picture that
// decodes is also expanded from blocks, mirrored and converted, so that the
// pixel code sees whatever sizes and layouts a file can claim. Every block
// must be freed again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "file/stream.h"
#include "frame/memory.h"
#include "image/decoder_core.h"
#include "image/raster_image.h"

using namespace quill;

namespace {

const ImageDecoder kDecoders[] = {DecodeBmp, DecodeJpeg, DecodePng, DecodeBgraRaw, DecodeTga, DecodeDds};

void Exercise(RasterImage *image) {
    // A copy in 32-bit ARGB, as a texture transfer makes it.
    RasterImage argb;
    if (DecodeBlockImage(image) == 0 && image->width <= 4096 && image->height <= 4096 &&
        CreateArgb8Image(image->width, image->height, &argb) == 0) {
        BlitRasterImageWhole(0, 0, image, &argb);
        ReleaseRasterImage(&argb);
    }
    MirrorRasterImage(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    for (ImageDecoder decode : kDecoders) {
        StreamRef stream;
        stream.ops = MemoryStreamOps;
        stream.handle = OpenMemoryStream(data, (int)size);
        if (!stream.handle) return 0;
        RasterImage image;
        memset(&image, 0, sizeof image);
        if (decode(&stream, &image) == 0) {
            Exercise(&image);
            ReleaseRasterImage(&image);
        }
        stream.ops.close(stream.handle);
        if (TrackedBlockCount() != 0) abort(); // a decoder left a block behind
    }
    return 0;
}

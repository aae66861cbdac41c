// PNG files through libpng, read from the stream by a read callback. Errors
// jump back here, where both libpng structures are destroyed.
#include "image/decoder_core.h"

#include <png.h>
#include <string.h>

#include "frame/memory.h"

namespace quill {

namespace {

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
    StreamRef *stream = static_cast<StreamRef *>(png_get_io_ptr(png));
    if (length == 0) return;
    if ((png_size_t)stream->ops.read(data, 1, length, stream->handle) != length) png_error(png, "Read Error");
}

void IgnoreWarning(png_structp, png_const_charp) {}

void StopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

} // namespace

int DecodePng(StreamRef *stream, RasterImage *image) {
    uint8_t signature[8];
    StreamReader reader = {stream};
    // Not a PNG: nothing is created.
    if (!reader.Read(signature, 8) || png_sig_cmp(signature, 0, 8) != 0) return -1;
    reader.Seek(0, 0);

    // The version of the libpng actually linked, which it insists on.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    // Kept in volatile storage: longjmp may come back after they changed.
    uint8_t *volatile pixels = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        if (rows) png_free(png, rows);
        TrackedFree(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, stream, ReadFromStream);
    // Sides within the pixel budget, and no text or profile chunk beyond 8 MB
    // (or the file's size): libpng would otherwise allocate what a length
    // field claims and only warn when the data is not there. Damage is an error.
    const png_uint_32 side = (png_uint_32)(gImagePixelLimit < 0x7FFFFFFF ? gImagePixelLimit : 0x7FFFFFFF);
    png_set_user_limits(png, side, side);
    const int fileBytes = reader.Remaining();
    png_set_chunk_malloc_max(png, (png_alloc_size_t)(fileBytes > 8000000 ? fileBytes : 8000000));
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    if (!WithinPixelLimit(png_get_image_width(png, info), png_get_image_height(png, info))) png_error(png, "too large");

    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    if (((colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth <= 8) || hasTrns)
        png_set_expand(png);
    png_set_bgr(png);
    // Colour without alpha gets an opaque fourth byte: X8R8G8B8, the layout
    // of a 32-bit texture, decoded in the same pass.
    if (colourType == PNG_COLOR_TYPE_RGB && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    const int outType = png_get_color_type(png, info);
    if ((uint64_t)rowBytes * height > (uint64_t)INT32_MAX - 1024 || width == 0 || height == 0)
        png_error(png, "too large");

    // Rows are decoded straight into the image's own memory.
    pixels = AllocPixels((int64_t)rowBytes, height, false);
    if (!pixels) png_error(png, "out of memory");
    rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; y++) rows[y] = pixels + rowBytes * y;
    png_read_image(png, rows);
    png_free(png, rows);
    rows = nullptr;
    png_read_end(png, nullptr);

    PixelFormatInfo &f = image->format;
    memset(&f, 0, sizeof f);
    if (outType == PNG_COLOR_TYPE_PALETTE) {
        MakePaletteFormat(&f);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        for (int i = 0; i < count && i < 256; i++) {
            f.palette[i][0] = palette[i].blue;
            f.palette[i][1] = palette[i].green;
            f.palette[i][2] = palette[i].red;
        }
    } else if (outType & PNG_COLOR_MASK_COLOR) {
        // Colour always has four bytes here: an alpha, or the opaque filler.
        if (outType & PNG_COLOR_MASK_ALPHA) MakeArgb8Format(&f);
        else MakeXrgb8Format(&f);
    } else if (channels == 1) {
        MakeGrayFormat(&f);
    } else {
        // Grey with alpha: the grey byte serves as red, green and blue; the
        // alpha byte is not used.
        MakeMaskFormat(&f, 16, 0xFF, 0xFF, 0xFF, 0);
        f.redShift = f.greenShift = f.blueShift = 0;
        f.redWidth = f.greenWidth = f.blueWidth = 8;
        f.noneMask = 0xFF00;
        f.noneShift = 8;
        f.noneWidth = 8;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    image->width = (int)width;
    image->height = (int)height;
    image->pitch = (int)rowBytes;
    image->pixels = pixels;
    image->mipCount = 0;
    return 0;
}

} // namespace quill

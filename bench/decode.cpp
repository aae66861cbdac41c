// Decoding benchmark: a JPEG and a PNG loaded through the library's loader
// into a picture a 32-bit graph takes as it is (X8R8G8B8, or A8R8G8B8 with
// alpha), against libjpeg-turbo decoding straight into BGRX and libpng into
// BGRA (16-bit channels stripped to 8, as the library does) from the same
// bytes in memory. Both sides are timed twice: with a fresh pixel buffer for
// every picture (the library's load and release, malloc and free), and with
// the buffer used again (the library's load and recycle, as its graph loader
// does, against one buffer kept by the plain side). Rounds alternate between
// the two sides; medians are printed with their ratio, and the pixels of both
// sides are compared once.
//   bench_decode picture.jpg picture.png [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include <png.h>
extern "C" {
#include <jpeglib.h>
}

#include "frame/memory.h"
#include "image/image_decoders.h"
#include "bench_util.h"

using namespace quill;

namespace {

// A plain decode writes into `out` (at least `capacity` bytes) when it is
// given, else into a buffer of its own from malloc; answers the buffer used.
typedef uint8_t *(*PlainDecode)(const std::string &bytes, uint8_t *out, size_t capacity, int *width, int *height);

uint8_t *PlainJpeg(const std::string &bytes, uint8_t *out, size_t capacity, int *width, int *height) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const size_t stride = (size_t)info.output_width * 4;
    if (!out || capacity < stride * info.output_height) out = static_cast<uint8_t *>(malloc(stride * info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    *width = (int)info.output_width, *height = (int)info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

struct MemoryReader {
    const std::string *bytes;
    size_t at;
};

void ReadMemory(png_structp png, png_bytep data, png_size_t length) {
    MemoryReader *r = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (r->at + length > r->bytes->size()) png_error(png, "short");
    memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
}

uint8_t *PlainPng(const std::string &bytes, uint8_t *out, size_t capacity, int *width, int *height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {&bytes, 0};
    png_set_read_fn(png, &reader, ReadMemory);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    if (!out || capacity < stride * h) out = static_cast<uint8_t *>(malloc(stride * h));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; y++) rows[y] = out + stride * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = (int)w, *height = (int)h;
    return out;
}

// One library load: 0 on success, with the picture in `image`.
int LibraryLoad(const std::string &bytes, RasterImage *image) {
    ImageLoadParams params;
    InitImageLoadParams(&params);
    return LoadRasterImage(&params, nullptr, bytes.data(), (int)bytes.size(), 1, 0, 0, image, nullptr, nullptr);
}

void Compare(const char *name, const std::string &bytes, PlainDecode plain, const char *plainLayout, int rounds) {
    // Once each way: the layouts and the pixels.
    RasterImage image;
    if (LibraryLoad(bytes, &image) != 0) {
        printf("%s: the library could not load it\n", name);
        return;
    }
    int w = 0, h = 0;
    uint8_t *plainPixels = plain(bytes, nullptr, 0, &w, &h);
    bool same = w == image.width && h == image.height && image.format.pixelBytes == 4;
    for (int y = 0; same && y < h; y++)
        same = memcmp(image.pixels + (size_t)image.pitch * y, plainPixels + (size_t)w * 4 * y, (size_t)w * 4) == 0;
    printf("%s %dx%d: the library gives %d bits per pixel (alpha %d bits); %s pixels %s\n", name, image.width,
           image.height, image.format.bitDepth, image.format.alphaWidth, plainLayout,
           same ? "are the same" : "DIFFER");
    free(plainPixels);
    ReleaseRasterImage(&image);

    std::vector<double> times[2][2]; // [fresh, reused][library, plain]
    std::vector<uint8_t> kept((size_t)w * h * 4);
    for (int i = 0; i < rounds; i++) {
        // The block the library keeps for the reused rounds is held aside
        // meanwhile, so that this load gets fresh memory.
        RasterImage aside = {};
        aside.format.pixelBytes = 4;
        aside.width = w, aside.height = h, aside.pitch = w * 4;
        aside.pixels = AllocPixels(aside.pitch, h, false);
        double start = Now();
        LibraryLoad(bytes, &image);
        ReleaseRasterImage(&image);
        times[0][0].push_back(Now() - start);
        RecycleRasterImage(&aside);

        start = Now();
        free(plain(bytes, nullptr, 0, &w, &h));
        times[0][1].push_back(Now() - start);

        start = Now();
        LibraryLoad(bytes, &image);
        RecycleRasterImage(&image);
        times[1][0].push_back(Now() - start);

        start = Now();
        plain(bytes, kept.data(), kept.size(), &w, &h);
        times[1][1].push_back(Now() - start);
    }
    FreeRecycledPixels();
    const char *ways[2] = {"fresh buffers", "reused buffers"};
    for (int way = 0; way < 2; way++) {
        double library = Median(times[way][0]), direct = Median(times[way][1]);
        printf("%s, %s: library load %.1f ms, %s %.1f ms, ratio %.2f\n", name, ways[way], library * 1000,
               plainLayout, direct * 1000, library / direct);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_decode picture.jpg picture.png [rounds]\n");
        return 2;
    }
    const int rounds = argc > 3 && atoi(argv[3]) > 0 ? atoi(argv[3]) : 9;
    std::string jpeg = ReadDisk(argv[1]), png = ReadDisk(argv[2]);
    if (jpeg.empty() || png.empty()) {
        fprintf(stderr, "cannot read the pictures\n");
        return 1;
    }
    printf("medians of %d rounds\n", rounds);
    Compare("JPEG", jpeg, PlainJpeg, "libjpeg-turbo into BGRX", rounds);
    Compare("PNG", png, PlainPng, "libpng into BGRA", rounds);
    printf("live tracked blocks afterwards: %d\n", (int)TrackedBlockCount());
    return 0;
}

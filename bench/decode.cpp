// Decoding benchmark: a JPEG and a PNG loaded through the library's loader and
// converted to X8R8G8B8, against plain libjpeg and libpng decoding of the same
// bytes from memory. Prints the times and their ratio.
//   bench_decode picture.jpg picture.png [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

namespace {

double gLoadTime = 0; // of the library rounds: the loader alone

// The library: loader from memory, then one conversion to X8R8G8B8.
bool LibraryRound(const std::string &bytes, std::vector<uint8_t> &out) {
    ImageLoadParams params;
    InitImageLoadParams(&params);
    RasterImage image;
    double start = Now();
    if (LoadRasterImage(&params, nullptr, bytes.data(), (int)bytes.size(), 1, 0, 0, &image, nullptr, nullptr) != 0)
        return false;
    gLoadTime += Now() - start;
    PixelFormatInfo xrgb;
    memset(&xrgb, 0, sizeof xrgb);
    MakeXrgb8Format(&xrgb);
    out.resize((size_t)image.width * image.height * 4);
    ConvertPixels(out.data(), image.width * 4, &xrgb, image.pixels, image.pitch, &image.format, nullptr, 0, nullptr, 0,
                  0, 0, 0, image.width, image.height, nullptr);
    ReleaseRasterImage(&image);
    return true;
}

bool PlainJpeg(const std::string &bytes, std::vector<uint8_t> &out) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = (size_t)info.output_width * info.output_components;
    out.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool PlainPng(const std::string &bytes, std::vector<uint8_t> &out) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

void Compare(const char *name, const std::string &bytes, bool (*plain)(const std::string &, std::vector<uint8_t> &),
             int rounds) {
    std::vector<uint8_t> out;
    if (!LibraryRound(bytes, out) || !plain(bytes, out)) {
        printf("%s: could not be decoded\n", name);
        return;
    }
    gLoadTime = 0;
    double start = Now();
    for (int i = 0; i < rounds; i++) LibraryRound(bytes, out);
    double library = (Now() - start) / rounds, load = gLoadTime / rounds;
    start = Now();
    // Each plain round decodes into a new buffer, as a load makes a new image.
    for (int i = 0; i < rounds; i++) {
        std::vector<uint8_t> fresh;
        plain(bytes, fresh);
    }
    double direct = (Now() - start) / rounds;
    printf("%s: library load %.1f ms + X8R8G8B8 %.1f ms = %.1f ms, plain decode %.1f ms, ratio %.2f\n", name,
           load * 1000, (library - load) * 1000, library * 1000, direct * 1000, library / direct);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_decode picture.jpg picture.png [rounds]\n");
        return 2;
    }
    const int rounds = argc > 3 ? atoi(argv[3]) : 5;
    std::string jpeg = ReadDisk(argv[1]), png = ReadDisk(argv[2]);
    if (jpeg.empty() || png.empty()) {
        fprintf(stderr, "cannot read the pictures\n");
        return 1;
    }
    Compare("JPEG 2048x2048", jpeg, PlainJpeg, rounds);
    Compare("PNG 2048x2048", png, PlainPng, rounds);
    printf("live tracked blocks afterwards: %d\n", (int)gTracked.count);
    return 0;
}

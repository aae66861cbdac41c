// Pictures for the graph tests, written by the tests themselves so that every
// expected pixel comes from a formula here, not from the library.
#ifndef QUILL_TESTS_GRAPHS_PICTURE_FIXTURE_H
#define QUILL_TESTS_GRAPHS_PICTURE_FIXTURE_H

#include <stdint.h>

#include <functional>
#include <string>

// A 24-bit bottom-up BMP file of width x height; colour(x, y) gives 0x00RRGGBB.
inline std::string MakeBmp24(int width, int height, const std::function<uint32_t(int, int)> &colour) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = (uint32_t)rowBytes * (uint32_t)height;
    std::string file(54 + dataSize, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = (char)(v & 0xFF);
        file[at + 1] = (char)((v >> 8) & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    for (int y = 0; y < height; y++) {
        size_t row = 54 + (size_t)(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; x++) {
            uint32_t c = colour(x, y);
            file[row + x * 3] = (char)(c & 0xFF);
            file[row + x * 3 + 1] = (char)((c >> 8) & 0xFF);
            file[row + x * 3 + 2] = (char)((c >> 16) & 0xFF);
        }
    }
    return file;
}

// A pattern without black pixels: every pixel differs from its neighbours.
inline uint32_t Pattern(int x, int y) {
    return (uint32_t)(x & 0xFF) << 16 | (uint32_t)(y & 0xFF) << 8 | (uint32_t)(((x >> 8) * 16 + (y >> 8) * 64 + 7) & 0xFF);
}

#endif

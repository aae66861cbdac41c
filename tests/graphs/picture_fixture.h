// Pictures for the graph tests, written by the tests themselves so that every
// expected pixel comes from a formula here, not from the library.
#ifndef QUILL_TESTS_GRAPHS_PICTURE_FIXTURE_H
#define QUILL_TESTS_GRAPHS_PICTURE_FIXTURE_H

#include <stdint.h>

#include <functional>
#include <string>

// Little-endian fields of the files below.
inline void Put16(std::string &s, size_t at, uint32_t v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)((v >> 8) & 0xFF);
}

inline void Put32(std::string &s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// A 24-bit bottom-up BMP file of width x height; colour(x, y) gives 0x00RRGGBB.
inline std::string MakeBmp24(int width, int height, const std::function<uint32_t(int, int)> &colour) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = (uint32_t)rowBytes * (uint32_t)height;
    std::string file(54 + dataSize, '\0');
    file[0] = 'B', file[1] = 'M';
    Put32(file, 2, 54 + dataSize);
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, (uint32_t)width);
    Put32(file, 22, (uint32_t)height);
    Put16(file, 26, 1);
    Put16(file, 28, 24);
    Put32(file, 34, dataSize);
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

// The "DDS " tag and the 124-byte header of a texture with the header flags
// and the pitch or first-level size given; the pixel format is left to fill.
inline std::string DdsHeader(int width, int height, uint32_t flags, uint32_t pitchOrSize) {
    std::string file = "DDS " + std::string(124, '\0');
    Put32(file, 4, 124);
    Put32(file, 8, flags);
    Put32(file, 12, (uint32_t)height);
    Put32(file, 16, (uint32_t)width);
    Put32(file, 20, pitchOrSize);
    Put32(file, 4 + 72, 32);      // pixel format size
    Put32(file, 4 + 104, 0x1000); // a texture
    return file;
}

// A pattern without black pixels: every pixel differs from its neighbours.
inline uint32_t Pattern(int x, int y) {
    return (uint32_t)(x & 0xFF) << 16 | (uint32_t)(y & 0xFF) << 8 | (uint32_t)(((x >> 8) * 16 + (y >> 8) * 64 + 7) & 0xFF);
}

#endif

// Building crafted picture files byte by byte, and decoding them from memory
// as the loaders do.
#ifndef QUILL_TESTS_IMAGE_CRAFTED_FILES_H
#define QUILL_TESTS_IMAGE_CRAFTED_FILES_H

#include <stdint.h>

#include <string>

#include "image/image_decoders.h"

using namespace quill;

inline void Put16(std::string &s, size_t at, uint16_t v) {
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}
inline void Put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

inline int DecodeBytes(const std::string &bytes, RasterImage *image) {
    ImageLoadParams params;
    InitImageLoadParams(&params);
    return LoadRasterImage(&params, nullptr, bytes.data(), (int)bytes.size(), 1, 0, 0, image, nullptr, nullptr);
}

// A BMP with a 40-byte header, `colours` palette entries (a red ramp) and the
// given pixel bytes; coloursUsed, when above 0, is written as the header's
// count of palette entries.
inline std::string Bmp(int width, int height, int bits, uint32_t compression, int colours, const std::string &pixels,
                       int coloursUsed = 0) {
    std::string s(54 + colours * 4, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, (uint32_t)(s.size() + pixels.size()));
    Put32(s, 10, (uint32_t)s.size());
    Put32(s, 14, 40);
    Put32(s, 18, (uint32_t)width);
    Put32(s, 22, (uint32_t)height);
    Put16(s, 26, 1);
    Put16(s, 28, (uint16_t)bits);
    Put32(s, 30, compression);
    if (coloursUsed > 0) Put32(s, 46, (uint32_t)coloursUsed);
    for (int i = 0; i < colours; i++) s[54 + i * 4 + 2] = (char)(i * 10);
    return s + pixels;
}

#endif

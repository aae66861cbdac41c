// The library's own raw layout: "BGRA", the channel depth (8 or 16 bits per
// channel), width, height, then rows of blue, green, red, alpha.
#include "image/decoder_core.h"

#include <string.h>
#include <vector>

#include "frame/memory.h"

namespace quill {

int DecodeBgraRaw(StreamRef *stream, RasterImage *image) {
    StreamReader r = {stream};
    uint8_t header[16];
    if (!r.Read(header, 16) || memcmp(header, "BGRA", 4) != 0) return -1;
    const uint32_t depth = Le32(header + 4);
    const int64_t width = (int32_t)Le32(header + 8), height = (int32_t)Le32(header + 12);
    if (depth != 0x08080808 && depth != 0x10101010) return -1;
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return -1;
    const int bytesPerChannel = depth == 0x08080808 ? 1 : 2;
    // The file must hold every pixel before anything is allocated.
    if (r.Remaining() < width * height * 4 * bytesPerChannel) return -1;
    uint8_t *pixels = AllocPixels(width * 4, height, false);
    if (!pixels) return -1;
    if (bytesPerChannel == 1) {
        if (!r.Read(pixels, (int)(width * height * 4))) {
            TrackedFree(pixels);
            return -1;
        }
    } else {
        std::vector<uint8_t> row((size_t)width * 8);
        for (int64_t y = 0; y < height; y++) {
            if (!r.Read(row.data(), (int)row.size())) {
                TrackedFree(pixels);
                return -1;
            }
            for (int64_t i = 0; i < width * 4; i++) pixels[y * width * 4 + i] = row[i * 2 + 1];
        }
    }
    memset(&image->format, 0, sizeof image->format);
    MakeArgb8Format(&image->format);
    image->width = (int)width;
    image->height = (int)height;
    image->pitch = (int)width * 4;
    image->pixels = pixels;
    image->mipCount = 0;
    return 0;
}

} // namespace quill

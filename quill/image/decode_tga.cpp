// TGA files: colour-mapped and true-colour, plain or run-length, in any
// orientation. Colour maps, run-length packets and pixel counts are checked
// against the image and the data.
#include "image/decoder_core.h"

#include <string.h>
#include <vector>

#include "frame/memory.h"

namespace quill {

int DecodeTga(StreamRef *stream, RasterImage *image) {
    StreamReader r = {stream};
    r.Seek(0, 2);
    const int fileSize = r.Tell();
    bool footer = false;
    if (fileSize >= 18 + 26) {
        uint8_t tail[26];
        r.Seek(fileSize - 26, 0);
        footer = r.Read(tail, 26) && memcmp(tail + 8, "TRUEVISION-XFILE", 16) == 0 && Le32(tail) == 0;
    }
    r.Seek(0, 0);
    uint8_t h[18];
    if (!r.Read(h, 18)) return -1;
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = Le16(h + 3), mapLength = Le16(h + 5), mapEntrySize = h[7];
    const int xOrigin = Le16(h + 8), yOrigin = Le16(h + 10), width = Le16(h + 12), height = Le16(h + 14);
    const int pixelDepth = h[16], descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    if (!mapped && type != 2 && type != 10) return -1;
    if (xOrigin || yOrigin || width == 0 || height == 0 || width > 8192 || height > 8192) return -1;
    const int depth = mapped ? mapEntrySize : pixelDepth;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    // Colour-mapped pixels are one-byte indices into a map of at most 256 entries.
    if (mapped && (mapType != 1 || pixelDepth != 8 || mapFirst + mapLength > 256)) return -1;
    const int bytes = depth / 8;

    PixelFormatInfo &f = image->format;
    memset(&f, 0, sizeof f);
    if (depth == 16) {
        MakeMaskFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0);
    } else if (depth == 24) {
        MakeRgb24Format(&f);
    } else {
        MakeArgb8Format(&f);
    }

    if (r.Seek(18 + idLength, 0) == -1) return -1;
    uint8_t map[256 * 4];
    memset(map, 0, sizeof map);
    if (mapped) {
        if (!r.Read(map + mapFirst * bytes, mapLength * bytes)) return -1;
    } else if (mapType == 1) {
        // A colour map in a true-colour file is skipped.
        const int entryBytes = (mapEntrySize + 7) / 8;
        if (r.Seek(r.Tell() + mapLength * entryBytes, 0) == -1) return -1;
    }

    const int64_t count = (int64_t)width * height;
    const int pitch = width * bytes;
    const int valueBytes = mapped ? 1 : bytes;
    if (!WithinPixelLimit(width, height)) return -1;
    // The data must be there before the picture is allocated: every pixel for
    // plain files, and for run-length files one packet (at most 128 pixels)
    // of at least a head and one value for each part of the picture.
    const int64_t available = r.Remaining() - (footer ? 26 : 0);
    const int64_t needed = type == 1 || type == 2 ? count * valueBytes : (count + 127) / 128 * (1 + valueBytes);
    if (available < needed) return -1;
    uint8_t *pixels = AllocPixels(pitch, height, true);
    if (!pixels) return -1;
    auto fail = [&] {
        TrackedFree(pixels);
        memset(image, 0, sizeof *image);
        return -1;
    };
    auto store = [&](int64_t i, const uint8_t *value) {
        memcpy(pixels + i * bytes, mapped ? map + value[0] * bytes : value, (size_t)bytes);
    };
    if (type == 1 || type == 2) {
        std::vector<uint8_t> data((size_t)(count * valueBytes));
        if (!r.Read(data.data(), (int)data.size())) return fail();
        for (int64_t i = 0; i < count; i++) store(i, &data[(size_t)(i * valueBytes)]);
    } else {
        // Run-length packets, read in one piece up to the footer (or the end).
        int end = footer ? fileSize - 26 : fileSize;
        int available = end - r.Tell();
        if (available <= 0) return fail();
        std::vector<uint8_t> data((size_t)available);
        if (!r.Read(data.data(), available)) return fail();
        size_t at = 0;
        int64_t i = 0;
        while (i < count && at < data.size()) {
            const uint8_t head = data[at++];
            const int run = (head & 0x7F) + 1;
            if (head & 0x80) {
                if (at + valueBytes > data.size()) break;
                for (int k = 0; k < run && i < count; k++) store(i++, &data[at]);
                at += valueBytes;
            } else {
                for (int k = 0; k < run && i < count && at + valueBytes <= data.size(); k++, at += valueBytes)
                    store(i++, &data[at]);
            }
        }
    }

    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    if (!topDown || rightToLeft) {
        uint8_t *turned = AllocPixels(pitch, height, false);
        if (!turned) return fail();
        for (int y = 0; y < height; y++) {
            const uint8_t *from = pixels + (int64_t)(topDown ? y : height - 1 - y) * pitch;
            uint8_t *to = turned + (int64_t)y * pitch;
            if (!rightToLeft) {
                memcpy(to, from, (size_t)pitch);
            } else {
                for (int x = 0; x < width; x++) memcpy(to + x * bytes, from + (width - 1 - x) * bytes, (size_t)bytes);
            }
        }
        TrackedFree(pixels);
        pixels = turned;
    }
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    image->pixels = pixels;
    image->mipCount = 0;
    return 0;
}

} // namespace quill

// Software renderer benchmark: per frame, 1000 filled boxes (4 to 32 pixels a
// side) and 1000 pictures of 32 x 32 pixels drawn in software mode with
// PaintBox and PaintGraph, against a plain loop that writes the same pixels
// into a 640 x 480 buffer of the same layout in the same run; then the same
// frames through the device when one can be had. A frame is a clear and the
// 1000 draws; the library's frames are also timed with a present (through GDI
// in software mode), which the plain loop has no counterpart of. Prints the
// frames per second of each and the ratios, at 16 and 32 bits per pixel, and
// checks once that the renderer wrote the plain loop's pixels.
//   bench_software [seconds of each way]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "quill.h"
#include "bench_util.h"

namespace {

const int kCount = 1000, kWidth = 640, kHeight = 480, kSide = 32;

struct Item {
    int x, y, w, h;
    int r, g, b;
};

std::vector<Item> MakeItems(bool pictures) {
    unsigned seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    std::vector<Item> items(kCount);
    for (Item &it : items) {
        it.w = pictures ? kSide : 4 + next(29);
        it.h = pictures ? kSide : 4 + next(29);
        it.x = next(kWidth - it.w + 1), it.y = next(kHeight - it.h + 1);
        it.r = next(256), it.g = next(256), it.b = next(256);
    }
    return items;
}

// The picture: every pixel its own colour.
uint32_t PictureRgb(int x, int y) { return (uint32_t)(x * 8) << 16 | (uint32_t)(y * 8) << 8 | (uint32_t)(255 - x * 4); }

std::string PictureBmp() {
    const int rowBytes = kSide * 3;
    std::string file(54 + rowBytes * kSide, '\0');
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + i] = (char)(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, (uint32_t)file.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    file[26] = 1, file[28] = 24;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            const uint32_t c = PictureRgb(x, y);
            const size_t at = 54 + (size_t)(kSide - 1 - y) * rowBytes + x * 3;
            file[at] = (char)(c & 0xFF), file[at + 1] = (char)(c >> 8), file[at + 2] = (char)(c >> 16);
        }
    return file;
}

// Frames per second of `frame` run for about `seconds`.
double Rate(double seconds, const std::function<void()> &frame) {
    frame();
    int frames = 0;
    const double start = Now();
    double now = start;
    do {
        frame();
        frames++;
        now = Now();
    } while (now - start < seconds);
    return frames / (now - start);
}

// The plain loop: a buffer of the screen's layout written pixel by pixel.
template <class T> struct PlainScreen {
    std::vector<T> pixels = std::vector<T>((size_t)kWidth * kHeight);
    T Pack(int r, int g, int b) const {
        if (sizeof(T) == 2) return (T)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        return (T)(0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b);
    }
    // Black, with the unused byte of a 32-bit pixel set as the library writes it.
    void Clear() {
        const T black = Pack(0, 0, 0);
        for (T &p : pixels) p = black;
    }
    void Boxes(const std::vector<Item> &items) {
        Clear();
        for (const Item &it : items) {
            const T c = Pack(it.r, it.g, it.b);
            for (int y = it.y; y < it.y + it.h; y++) {
                T *row = &pixels[(size_t)y * kWidth];
                for (int x = it.x; x < it.x + it.w; x++) row[x] = c;
            }
        }
    }
    void Pictures(const std::vector<Item> &items, const std::vector<T> &picture) {
        Clear();
        for (const Item &it : items)
            for (int y = 0; y < kSide; y++) {
                T *row = &pixels[(size_t)(it.y + y) * kWidth + it.x];
                const T *from = &picture[(size_t)y * kSide];
                for (int x = 0; x < kSide; x++) row[x] = from[x];
            }
    }
};

// The library's screen as read back, in the plain buffer's layout; empty on failure.
template <class T> std::vector<T> ReadScreen() {
    std::vector<T> pixels;
    quill::RasterImage image;
    if (quill::OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0) != 0) return pixels;
    if (image.format.pixelBytes == sizeof(T))
        for (int y = 0; y < image.height; y++) {
            const T *row = reinterpret_cast<const T *>(image.pixels + (size_t)y * image.pitch);
            pixels.insert(pixels.end(), row, row + image.width);
        }
    quill::CloseDrawTargetPixels();
    return pixels;
}

struct Rates {
    double boxes, pictures, boxesPresented, picturesPresented;
};

// The library's frames in the mode asked for; false when it could not start in it.
bool LibraryRates(bool software, int depth, double seconds, const std::vector<Item> &boxes,
                  const std::vector<Item> &places, Rates *rates, bool *samePixels) {
    SetSoftwareRendering(software ? 1 : 0);
    ChangeWindowMode(1);
    SetWindowCaption("QuillSoftwareBench");
    SetScreenMode(kWidth, kHeight, depth);
    SetVSyncWait(0);
    SetBackgroundColor(0, 0, 0);
    if (LibraryStartup() != 0) return false;
    if (quill::IsHardwareMode() == (software ? 1 : 0) || SelectDrawTarget(QUILL_BACK_SCREEN) != 0) {
        LibraryShutdown();
        return false;
    }
    const std::string bmp = PictureBmp();
    const int picture = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    std::vector<unsigned> codes;
    for (const Item &it : boxes) codes.push_back(MakeColorCode(it.r, it.g, it.b));
    auto drawBoxes = [&] {
        ClearScreen(nullptr);
        for (int i = 0; i < kCount; i++) {
            const Item &it = boxes[i];
            PaintBox(it.x, it.y, it.x + it.w, it.y + it.h, codes[i], 1);
        }
    };
    auto drawPictures = [&] {
        ClearScreen(nullptr);
        for (const Item &it : places) PaintGraph(it.x, it.y, picture, 0);
    };
    // The device draws only what a present (or a read) makes it finish.
    rates->boxes = Rate(seconds, [&] {
        drawBoxes();
        if (!software) quill::FlushBatch();
    });
    if (samePixels && software) {
        drawBoxes();
        bool same = false;
        if (depth == 16) {
            PlainScreen<uint16_t> plain;
            plain.Boxes(boxes);
            same = ReadScreen<uint16_t>() == plain.pixels;
        } else {
            PlainScreen<uint32_t> plain;
            plain.Boxes(boxes);
            same = ReadScreen<uint32_t>() == plain.pixels;
        }
        *samePixels = same;
    }
    rates->pictures = Rate(seconds, [&] {
        drawPictures();
        if (!software) quill::FlushBatch();
    });
    rates->boxesPresented = Rate(seconds, [&] {
        drawBoxes();
        PresentScreen();
        PumpMessages();
    });
    rates->picturesPresented = Rate(seconds, [&] {
        drawPictures();
        PresentScreen();
        PumpMessages();
    });
    LibraryShutdown();
    return picture != -1;
}

template <class T> void PlainRates(double seconds, const std::vector<Item> &boxes, const std::vector<Item> &places,
                                   double *boxRate, double *pictureRate) {
    PlainScreen<T> plain;
    std::vector<T> picture((size_t)kSide * kSide);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            const uint32_t c = PictureRgb(x, y);
            picture[(size_t)y * kSide + x] = plain.Pack(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
        }
    *boxRate = Rate(seconds, [&] { plain.Boxes(boxes); });
    *pictureRate = Rate(seconds, [&] { plain.Pictures(places, picture); });
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    const std::vector<Item> boxes = MakeItems(false), places = MakeItems(true);
    printf("%d boxes and %d pictures of %d x %d per frame, %.1f s of each way\n", kCount, kCount, kSide, kSide, seconds);
    int failures = 0;
    for (int depth : {16, 32}) {
        double plainBoxes = 0, plainPictures = 0;
        if (depth == 16) PlainRates<uint16_t>(seconds, boxes, places, &plainBoxes, &plainPictures);
        else PlainRates<uint32_t>(seconds, boxes, places, &plainBoxes, &plainPictures);
        Rates soft = {}, device = {};
        bool same = false;
        if (!LibraryRates(true, depth, seconds, boxes, places, &soft, &same)) {
            printf("%d-bit: software mode did not start\n", depth);
            failures++;
            continue;
        }
        const bool haveDevice = LibraryRates(false, depth, seconds, boxes, places, &device, nullptr);
        printf("%d-bit screen, frames per second (ratio to the plain loop):\n", depth);
        printf("  plain loop      boxes %8.1f              pictures %8.1f\n", plainBoxes, plainPictures);
        printf("  software        boxes %8.1f (%.2f)       pictures %8.1f (%.2f)\n", soft.boxes, soft.boxes / plainBoxes,
               soft.pictures, soft.pictures / plainPictures);
        printf("  software+GDI    boxes %8.1f (%.2f)       pictures %8.1f (%.2f)\n", soft.boxesPresented,
               soft.boxesPresented / plainBoxes, soft.picturesPresented, soft.picturesPresented / plainPictures);
        if (haveDevice) {
            printf("  device          boxes %8.1f (%.2f)       pictures %8.1f (%.2f)\n", device.boxes,
                   device.boxes / plainBoxes, device.pictures, device.pictures / plainPictures);
            printf("  device+present  boxes %8.1f (%.2f)       pictures %8.1f (%.2f)\n", device.boxesPresented,
                   device.boxesPresented / plainBoxes, device.picturesPresented, device.picturesPresented / plainPictures);
        } else {
            printf("  device          not available\n");
        }
        printf("  the renderer's boxes %s the plain loop's pixels\n", same ? "match" : "DIFFER FROM");
        if (!same) failures++;
    }
    return failures ? 1 : 0;
}

// Software images: pictures in system memory drawn by the library's own
// renderer, used for the screen and the graphs when Direct3D cannot be.
#ifndef QUILL_IMAGE_SOFT_IMAGE_H
#define QUILL_IMAGE_SOFT_IMAGE_H

#include <stdint.h>

namespace quill {

const uint32_t kSoftImageMagic = 0x12345678;

// Pixel kinds.
enum SoftImageKind { SOFT_RGB565 = 0, SOFT_XRGB8888 = 1, SOFT_GREY8 = 2, SOFT_GREY16 = 3 };

// The pixel layout of a kind (masks of each channel; 0 when absent).
struct SoftPixelLayout {
    int bitsPerPixel;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    int palette; // 1: 8-bit indices into a palette of the masks above
};

// Shared by an image and its views; reference counted.
struct SoftImageBase {
    int refCount;
    int width, height;
    int pitch;      // bytes per row
    int pitchShift; // log2 of the pitch when it is a power of two, else -1
    SoftPixelLayout format;
    uint32_t transColor;
    int kind;
    int usePalette;
    int paletteCount;
    int hasAlpha;
    int reserved[2];
    uint8_t *palette;    // 2048 bytes in palette mode
    uint8_t *pixelBlock; // owned unless external
    uint8_t *alphaBlock; // pitch x height bytes, when made
    uint8_t *rowInfo;    // (width + 5) x height bytes, when made
    int external;
};

struct SoftImage {
    uint32_t magic; // kSoftImageMagic while valid
    int width, height;
    uint8_t *pixels;
    uint8_t *alphaPixels;
    SoftImageBase *base;
};

// Bytes per pixel of a kind: palette 1, else 2 (4 with alpha), 4, 1 or 2.
int SoftImageBytesPerPixel(int kind, int usePalette, int hasAlpha);

// 0, or -1 when the image is still valid or memory ran out. pitch -1 chooses
// width x bytes per pixel rounded up to 16. external pixels are not freed.
int CreateSoftImage(SoftImage *image, int width, int height, int pitch, uint32_t transColor, int kind, int usePalette,
                    int hasAlpha, int makeExtras, void *externalPixels);
// A plain image of the given kind, with no palette, alpha or extras.
int MakeScreenSoftImage(SoftImage *image, int width, int height, int kind);
int IsSoftImage(const SoftImage *image);
void ReleaseSoftImage(SoftImage *image);

int StartSoftImageTable();
int EndSoftImageTable();
int DeleteAllSoftImages();
// A software-image handle holding a new image, or -1.
int CreateSoftImageHandle(int width, int height, int kind, int usePalette, int hasAlpha);
// The image of a handle, or null.
SoftImage *SoftImageOfHandle(int handle);
int DeleteSoftImageHandle(int handle);

} // namespace quill

#endif

// Software images: pictures in system memory drawn by the library's own
// renderer, used for the screen and the graphs when Direct3D cannot be.
#ifndef QUILL_IMAGE_SOFT_IMAGE_H
#define QUILL_IMAGE_SOFT_IMAGE_H

#include <stdint.h>

#include "image/raster_image.h"

namespace quill {

const uint32_t kSoftImageMagic = 0x12345678;

// Pixel kinds.
enum SoftImageKind { SOFT_RGB565 = 0, SOFT_XRGB8888 = 1, SOFT_GREY8 = 2, SOFT_GREY16 = 3 };

// Shared by an image and its views; reference counted.
struct SoftImageBase {
    int refCount;
    int width, height;
    int pitch;      // bytes per row
    int pitchShift; // log2 of the pitch when it is a power of two, else -1
    PixelFormatInfo format;
    uint32_t transColor; // a raw pixel value of the image's layout (the palette index in palette mode)
    int kind;
    int usePalette;
    int paletteCount;
    int hasAlpha;
    int rowInfoValid; // the row information describes the pixels as they are
    uint32_t transRgb; // transColor as 0x00RRGGBB, for conversions
    // Palette mode: entries in the kind's pixel layout (R5G6B5 with alpha in
    // bits 16-23, or A8R8G8B8) as 32-bit values in the first half; the
    // second half is kept free.
    uint8_t *palette;
    uint8_t *pixelBlock; // owned unless external
    uint8_t *alphaBlock; // pitch x height bytes, when made
    // Per row, (width + 5) bytes of runs: the low six bits hold the run's
    // length minus one, the top two its class (0 transparent, 1 opaque, 2
    // partly transparent); a byte of 192 or more ends the row.
    uint8_t *rowInfo;
    int external;
};

struct SoftImage {
    uint32_t magic; // kSoftImageMagic while valid
    int width, height;
    uint8_t *pixels;
    uint8_t *alphaPixels;
    SoftImageBase *base;
};

// Run classes of the row information.
enum { SOFT_RUN_SKIP = 0, SOFT_RUN_OPAQUE = 1, SOFT_RUN_BLEND = 2, SOFT_RUN_END = 0xC0 };

// Bytes per pixel of a kind: palette 1, else 2 (4 with alpha), 4, 1 or 2.
int SoftImageBytesPerPixel(int kind, int usePalette, int hasAlpha);
// Bytes per pixel of an image.
inline int SoftPixelBytes(const SoftImage *image) { return image->base->format.pixelBytes; }
// The first byte of row y of an image (or view).
inline uint8_t *SoftRow(const SoftImage *image, int y) {
    const SoftImageBase *b = image->base;
    return image->pixels + (b->pitchShift >= 0 ? (intptr_t)y << b->pitchShift : (intptr_t)y * b->pitch);
}

// 0, or -1 when the image is still valid, the size is refused (logged) or
// memory ran out. pitch -1 chooses width x bytes per pixel rounded up to 16.
// External pixels are not freed. makeExtras makes the alpha plane (with
// alpha) and the row information (kinds other than 2).
int CreateSoftImage(SoftImage *image, int width, int height, int pitch, uint32_t transColor, int kind, int usePalette,
                    int hasAlpha, int makeExtras, void *externalPixels);
// A plain image without palette or alpha; kind -1 follows the screen depth
// (16 bits: kind 0, else kind 1).
int MakeScreenSoftImage(SoftImage *image, int width, int height, int kind);
// A view of the rectangle (x, y, width, height) of an image, sharing its
// pixels. Nothing happens (-1) when the rectangle leaves the image.
int DeriveSoftImage(SoftImage *view, const SoftImage *image, int x, int y, int width, int height);
int IsSoftImage(const SoftImage *image);
void ReleaseSoftImage(SoftImage *image);
// Writes the raw value into every pixel of the rectangle (null: the whole
// image), clipped to the image.
void ClearSoftImage(SoftImage *image, const int *rect, uint32_t raw);
// Converts the source rectangle (left, top, right, bottom; null the whole
// source) into the destination at (x, y), clipped to both.
int CopySoftImage(SoftImage *destination, const SoftImage *source, const int *rect, int x, int y);
// Converts the (x, y, width, height) rectangle of a raster image (alpha
// image optional) into the soft image at (dx, dy). transparent turns the
// image's transparent colour into alpha 0 where the image has alpha. 0 or -1.
int LoadRasterIntoSoftImage(const RasterImage *raster, const RasterImage *alpha, SoftImage *image, int x, int y,
                            int width, int height, int dx, int dy, int transparent);
// Sets the transparent colour from 0x00RRGGBB (kept both ways).
void SetSoftImageTransColor(SoftImage *image, uint32_t rgb);
// Rebuilds the row information from the pixels (when the image has it).
void BuildSoftRowInfo(SoftImage *image);
// The pixel value of the image's layout for 0x00RRGGBB (the nearest palette
// index in palette mode).
uint32_t SoftImageColour(const SoftImage *image, uint32_t rgb);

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

// Pixel formats and raster images: how a pixel is laid out, packing and
// unpacking colours, the general pixel conversion, and the in-memory picture
// that decoders fill and textures, glyphs and the software renderer use.
#ifndef QUILL_IMAGE_RASTER_IMAGE_H
#define QUILL_IMAGE_RASTER_IMAGE_H

#include <stdint.h>

struct tagBITMAPINFO;

namespace quill {

struct PixelFormatInfo {
    uint16_t bitDepth;   // 8, 16, 24, 32; 4 (DXT1) or 8 (DXT2-5) for block data
    uint16_t pixelBytes; // 1 to 4
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t noneMask; // bits of no channel; written as 1
    uint8_t palette[256][4]; // blue, green, red, 0
    uint8_t noneShift, noneWidth;
    uint32_t blockFormat; // 0 plain, 1 to 5 DXT1 to DXT5
};

struct RasterImage {
    PixelFormatInfo format;
    int width, height;
    int pitch; // bytes per row; 0 for block data
    uint8_t *pixels;
    int mipCount;
};

void MakePaletteFormat(PixelFormatInfo *format);
void MakeXrgb8Format(PixelFormatInfo *format);
void MakeArgb8Format(PixelFormatInfo *format);
void MakeRgb24Format(PixelFormatInfo *format);
void MakeGrayFormat(PixelFormatInfo *format);
void MakeMaskFormat(PixelFormatInfo *format, int bits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                    uint32_t alphaMask);
void UpdateNoneMask(PixelFormatInfo *format);

uint32_t PackColor(const PixelFormatInfo *format, int red, int green, int blue, int alpha);
// Any output may be null.
void UnpackColor(const PixelFormatInfo *format, uint32_t value, int *red, int *green, int *blue, int *alpha);
uint32_t GetPixelArgb(const RasterImage *image, int x, int y);

// Reads and writes one pixel value of `bytes` bytes, little-endian.
uint32_t ReadPixelValue(const uint8_t *at, int bytes);
void WritePixelValue(uint8_t *at, int bytes, uint32_t value);

// A pixel buffer for width x height at the given pitch, or null when the
// size does not fit (sizes come from files).
uint8_t *AllocPixels(int64_t pitch, int64_t height, bool zeroed);
int CreateRasterImage(int width, int height, const PixelFormatInfo *format, RasterImage *image);
int CreateArgb8Image(int width, int height, RasterImage *image);
int CreateXrgb8Image(int width, int height, RasterImage *image);
int ReleaseRasterImage(RasterImage *image);
// Releases a picture whose pixels are no longer needed (a load that has been
// turned into textures) and keeps its block for the next AllocPixels of a
// similar size, so that loading picture after picture does not ask the system
// for fresh memory every time. FreeRecycledPixels gives the kept block back.
int RecycleRasterImage(RasterImage *image);
void FreeRecycledPixels();
// A copy with its own pixels (all levels); -1 when memory runs out.
int CopyRasterImage(const RasterImage *from, RasterImage *to);
// Bytes of the pixel data, all mip levels included.
int64_t RasterDataSize(const RasterImage *image);
// Bytes of a mip chain whose first level holds `level` bytes: each next level
// holds a quarter, and a level of a block format never less than 8 bytes.
int64_t MipChainBytes(int64_t level, int mipCount, bool blockFormat);
int ClearRasterRect(RasterImage *image, int x, int y, int width, int height);
int MirrorRasterImage(RasterImage *image);
int SetRasterPixel(RasterImage *image, int x, int y, int red, int green, int blue, int alpha);
int GetRasterPixel(RasterImage *image, int x, int y, int *red, int *green, int *blue, int *alpha);
int DecodeBlockImage(RasterImage *image);
int BlitRasterImage(int srcX, int srcY, int width, int height, int dstX, int dstY, RasterImage *source,
                    RasterImage *destination);
int BlitRasterImageWhole(int x, int y, RasterImage *source, RasterImage *destination);
int ScaleBlitRasterImage(int srcX1, int srcY1, int srcX2, int srcY2, RasterImage *source, int dstX1, int dstY1,
                         int dstX2, int dstY2, RasterImage *destination, int bilinear);
int HalveRasterPixels(const PixelFormatInfo *format, uint8_t *destination, int destinationPitch,
                      const uint8_t *source, int sourcePitch, int sourceWidth, int sourceHeight);

// Options of ConvertPixels.
struct ConvertOptions {
    int mirror;
    int transparentToAlpha;
    uint32_t transparentColor; // 0x00RRGGBB
    int dither;                // 0 none, 1 ordered 4x4, 2 error carry
    int zeroColor;
    int alphaFromRed;
    int skipTransparent;
    int paletteRemap;
};

// Converts the source rectangle (right and bottom exclusive) to (dstX, dstY).
// -1 for an empty rectangle, otherwise 0 (or the highest index of a plain
// palette copy).
int ConvertPixels(uint8_t *destination, int destinationPitch, const PixelFormatInfo *destinationFormat,
                  const uint8_t *source, int sourcePitch, const PixelFormatInfo *sourceFormat,
                  const uint8_t *alphaImage, int alphaPitch, const PixelFormatInfo *alphaFormat, int dstX, int dstY,
                  int left, int top, int right, int bottom, const ConvertOptions *options);

// Exchange with Windows device-independent bitmaps (defined in dib.cpp, the
// only file here that calls GDI). RasterToDib's info needs room for 256
// palette entries; a result of 1 means *bits is a new tracked block the
// caller frees.
int RasterToDib(RasterImage *image, struct tagBITMAPINFO *info, void **bits, int forceCopy, int force24);
int DibToRaster(const struct tagBITMAPINFO *info, const void *bits, RasterImage *image, int copy);

// YUV frames into X8R8G8B8 pixels.
enum YuvLayout { YUV_YV12, YUV_NV12, YUV_411, YUV_YUY2, YUV_UYVY, YUV_YVYU };
int ConvertYuvFrame(YuvLayout layout, const uint8_t *source, int width, int height, uint8_t *destination,
                    int destinationPitch);

} // namespace quill

#endif

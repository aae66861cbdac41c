// The surface-format table: one Direct3D format for every kind of surface the
// graphics subsystem may create, chosen once per device.
#ifndef QUILL_GRAPHICS_SURFACE_FORMAT_H
#define QUILL_GRAPHICS_SURFACE_FORMAT_H

#include <d3d9.h>

#include "image/raster_image.h"

namespace quill {

enum SurfaceFormatSlot {
    FORMAT_TEXTURE_16 = 0,
    FORMAT_TEXTURE_32 = 1,
    FORMAT_ALPHA_16 = 2,
    FORMAT_ALPHA_32 = 3,
    FORMAT_ALPHA_TEST_16 = 4,
    FORMAT_ALPHA_TEST_32 = 5,
    FORMAT_DXT1 = 6, // DXT2 to DXT5 follow
    FORMAT_TARGET_16 = 11,
    FORMAT_TARGET_32 = 12,
    FORMAT_TARGET_ALPHA_32 = 13,
    FORMAT_TARGET_ABGR_I16 = 14,
    FORMAT_TARGET_ABGR_F16 = 15,
    FORMAT_TARGET_ABGR_F32 = 16,
    FORMAT_TARGET_ONE_I8 = 17,
    FORMAT_TARGET_ONE_I16 = 18,
    FORMAT_TARGET_ONE_F16 = 19,
    FORMAT_TARGET_ONE_F32 = 20,
    FORMAT_TARGET_TWO_I8 = 21,
    FORMAT_TARGET_TWO_I16 = 22,
    FORMAT_TARGET_TWO_F16 = 23,
    FORMAT_TARGET_TWO_F32 = 24,
    FORMAT_TARGET_SCREEN = 25,
    FORMAT_ALPHA_TEST_SCREEN = 26,
    FORMAT_DEPTH = 27,
    FORMAT_SLOT_COUNT = 28
};

struct SurfaceFormatTable {
    D3DFORMAT slots[FORMAT_SLOT_COUNT]; // 0 = none available
};

enum FormatUse { FORMAT_USE_TEXTURE, FORMAT_USE_RENDER_TARGET, FORMAT_USE_DEPTH };

// Answers whether the device accepts the format for the use: 1 or 0.
typedef int (*FormatCheck)(void *context, FormatUse use, D3DFORMAT format);

// Fills the table for a screen of the given format, logging each choice.
// 0, or -1 (logged) when a mandatory format is missing.
int ChooseSurfaceFormats(D3DFORMAT screenFormat, FormatCheck check, void *context, SurfaceFormatTable *table);

// "D3DFMT_X8R8G8B8" and so on; "D3DFMT_UNKNOWN" for formats not named here.
const char *SurfaceFormatName(D3DFORMAT format);
// The pixel layout of a surface format (DXT formats as block data). -1 for
// formats the library does not read or write pixel by pixel.
int PixelFormatOfSurface(D3DFORMAT format, PixelFormatInfo *info);
// 32 or 16 for the three screen formats, else 0.
int ScreenFormatDepth(D3DFORMAT format);

} // namespace quill

#endif

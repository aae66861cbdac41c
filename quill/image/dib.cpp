// Exchange of raster images with Windows device-independent bitmaps; bitmaps
// of unusual layouts are drawn by GDI into a 24-bit section.
#include "image/raster_image.h"

#include <windows.h>
#include <string.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "image/image_decoders.h"

namespace quill {

namespace {

// pitch x height as an allocation size; -1 when it does not fit (sizes come
// from bitmap headers, which are outside input).
int32_t BufferSize(int pitch, int height) {
    // Computed in 64 bits so the product cannot wrap before the test. For example, pitch 40000 by
    // height 60000 is 2.4e9, above INT32_MAX - 1024, so the answer is -1, as it is for any
    // negative side.
    int64_t size = (int64_t)pitch * height;
    return pitch < 0 || height < 0 || size > INT32_MAX - 1024 ? -1 : (int32_t)size;
}

// Only these masks can be handed to a 24-bit BI_RGB DIB without conversion; any other format goes
// through ConvertPixels.
bool RgbMasks24(const PixelFormatInfo &f) {
    return f.bitDepth == 24 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

} // namespace

// info must have room for a BITMAPINFOHEADER and 256 palette entries.
int RasterToDib(RasterImage *image, BITMAPINFO *info, void **bits, int forceCopy, int force24) {
    // A failure here ends the call before the header is written.
    if (DecodeBlockImage(image) == -1) return -1;
    BITMAPINFOHEADER &h = info->bmiHeader;
    memset(&h, 0, sizeof h);
    h.biSize = 40;
    h.biWidth = image->width;
    // A negative height makes the DIB top-down, so row 0 of the pixels is the top row.
    h.biHeight = -image->height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    const PixelFormatInfo &f = image->format;
    // One-byte pixels become an 8-bit palette DIB unless force24 is set. All 256 palette entries
    // are written, which is why info needs room for them.
    if (f.pixelBytes == 1 && !force24) {
        h.biBitCount = 8;
        for (int i = 0; i < 256; i++) {
            info->bmiColors[i].rgbBlue = f.palette[i][0];
            info->bmiColors[i].rgbGreen = f.palette[i][1];
            info->bmiColors[i].rgbRed = f.palette[i][2];
            info->bmiColors[i].rgbReserved = 0;
        }
        // DIB rows are padded to 4 bytes: width 10 gives pitch 12.
        const int pitch = (image->width + 3) / 4 * 4;
        // Only when the padding already matches is the image's own memory shared. The result 0
        // then says bits points into the image; 1 says bits is a new tracked allocation.
        if (pitch == image->pitch && !forceCopy) {
            *bits = image->pixels;
            return forceCopy;
        }
        int32_t size = BufferSize(pitch, image->height);
        uint8_t *copy = size < 0 ? nullptr : static_cast<uint8_t *>(TrackedAlloc(size, nullptr, 0));
        if (!copy) return -1;
        // Only width bytes are copied per row; the padding bytes keep whatever the allocation
        // held.
        for (int y = 0; y < image->height; y++)
            memcpy(copy + (int64_t)y * pitch, image->pixels + (int64_t)y * image->pitch, (size_t)image->width);
        *bits = copy;
        return 1;
    }
    h.biBitCount = 24;
    // Three bytes per pixel, padded to 4: width 10 gives 30 bytes and pitch 32.
    const int pitch = (image->width * 3 + 3) / 4 * 4;
    if (RgbMasks24(f) && !forceCopy && pitch == image->pitch) {
        *bits = image->pixels;
        return 0;
    }
    int32_t size = BufferSize(pitch, image->height);
    uint8_t *copy = size < 0 ? nullptr : static_cast<uint8_t *>(TrackedAlloc(size, nullptr, 0));
    if (!copy) return -1;
    // The layout is the same but the row padding differs, so rows are copied one by one.
    if (RgbMasks24(f) && !forceCopy) {
        for (int y = 0; y < image->height; y++)
            memcpy(copy + (int64_t)y * pitch, image->pixels + (int64_t)y * image->pitch, (size_t)image->width * 3);
    } else if (image->width > 0 && image->height > 0) {
        PixelFormatInfo rgb;
        memset(&rgb, 0, sizeof rgb);
        MakeRgb24Format(&rgb);
        ConvertPixels(copy, pitch, &rgb, image->pixels, image->pitch, &f, nullptr, 0, nullptr, 0, 0, 0, 0,
                      image->width, image->height, nullptr);
    }
    *bits = copy;
    return 1;
}

int DibToRaster(const BITMAPINFO *info, const void *bits, RasterImage *image, int copy) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    // Widened before negating, so that a height of INT_MIN cannot overflow.
    const int64_t height64 = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    memset(image, 0, sizeof *image);
    // The 0x7FFFFFF cap keeps width times 4 bytes within int range (0x1FFFFFFC).
    if (h.biWidth <= 0 || height64 <= 0 || h.biWidth > 0x7FFFFFF || height64 > 0x7FFFFFF) return -1;
    const int width = h.biWidth, height = (int)height64;
    const bool topDown = h.biHeight < 0;
    const bool fields = h.biCompression == BI_BITFIELDS &&
                        (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32);
    const bool plain = h.biCompression == BI_RGB && (h.biBitCount == 16 || h.biBitCount == 24);
    // Only top-down bitfield or plain 16/24-bit bitmaps are used as they stand. Bottom-up, palette
    // and compressed bitmaps fall through to GDI.
    if (width > 0 && topDown && (fields || plain)) {
        PixelFormatInfo &f = image->format;
        if (fields) {
            // With BI_BITFIELDS, three DWORD masks (red, green, blue) take the place of the colour
            // table.
            const DWORD *masks = reinterpret_cast<const DWORD *>(&info->bmiColors[0]);
            MakeMaskFormat(&f, h.biBitCount, masks[0], masks[1], masks[2], 0);
        } else if (h.biBitCount == 16) {
            // Plain 16-bit DIBs are 5-5-5.
            MakeMaskFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0);
        } else {
            MakeRgb24Format(&f);
        }
        UpdateNoneMask(&f);
        image->width = width;
        image->height = height;
        // For example, width 5 at 24 bits gives 15 bytes, padded to 16.
        image->pitch = (width * (h.biBitCount / 8) + 3) / 4 * 4;
        // Without a copy the image borrows bits, which must outlive it; the result 0 marks this,
        // and 1 marks owned memory.
        if (!copy) {
            image->pixels = static_cast<uint8_t *>(const_cast<void *>(bits));
            return 0;
        }
        int32_t size = BufferSize(image->pitch, height);
        image->pixels = size < 0 ? nullptr : static_cast<uint8_t *>(TrackedAlloc(size, nullptr, 0));
        if (!image->pixels) {
            memset(image, 0, sizeof *image);
            return LogWrite("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        }
        // The caller must have provided pitch times height bytes in bits.
        memcpy(image->pixels, bits, (size_t)image->pitch * height);
        return 1;
    }

    // Anything else is drawn by GDI into a 24-bit top-down section.
    return DrawBitmapAs24(info, bits, image) == 0 ? 1 : -1;
}

int DrawBitmapAs24(const BITMAPINFO *info, const void *bits, RasterImage *image) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const int64_t height64 = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    memset(image, 0, sizeof *image);
    if (h.biWidth <= 0 || height64 <= 0 || h.biWidth > 0x7FFFFFF || height64 > 0x7FFFFFF) return -1;
    const int width = h.biWidth, height = (int)height64;
    // A top-down 24-bit section, so the copied rows come out in the raster image's order.
    BITMAPINFO section = {};
    section.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    section.bmiHeader.biWidth = width;
    section.bmiHeader.biHeight = -height;
    section.bmiHeader.biPlanes = 1;
    section.bmiHeader.biBitCount = 24;
    section.bmiHeader.biCompression = BI_RGB;
    void *sectionBits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc && width > 0 && height > 0
                         ? CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0)
                         : nullptr;
    if (!bitmap) {
        if (dc) DeleteDC(dc);
        return LogWrite("ＤＩＢの作成に失敗しました3\n");
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    // GDI answers 0 lines for layouts it does not understand; the section
    // would then be returned black as if it were the picture.
    const int drawn =
        SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, bits, info, DIB_RGB_COLORS);
    // Pending GDI drawing must finish before sectionBits is read.
    GdiFlush();
    const int pitch = (width * 3 + 3) / 4 * 4;
    int32_t size = BufferSize(pitch, height);
    // The section's memory belongs to the bitmap, so the pixels are copied out before
    // DeleteObject.
    uint8_t *pixels = size < 0 || drawn <= 0 ? nullptr : static_cast<uint8_t *>(TrackedAlloc(size, nullptr, 0));
    if (pixels) memcpy(pixels, sectionBits, (size_t)pitch * height);
    // The bitmap is deselected before it is deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Checked only after the DC and bitmap are released, so every path frees them.
    if (drawn <= 0) return LogWrite("ＤＩＢの作成に失敗しました3\n");
    if (!pixels) return LogWrite("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    MakeRgb24Format(&image->format);
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    image->pixels = pixels;
    return 0;
}

} // namespace quill

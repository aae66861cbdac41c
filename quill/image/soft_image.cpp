// Software images: creation, views, release, clearing, conversion from raster
// images, the row information that lets drawing skip transparent runs, and
// the handle table that lends images to programs. The drawing operations live
// in soft_draw_*.cpp.
#include "image/soft_image.h"

#include <string.h>

#include "frame/handle_table.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace quill {

namespace {

// One handle-table entry: the table's own header followed by the image, so a record pointer handed
// out by the table is cast straight to this type to reach the image.
struct SoftImageRecord {
    HandleRecordHeader header;
    SoftImage image;
};

// The table behind the handle functions below; it is usable only after StartSoftImageTable has set
// it up.
HandleTable gSoftImageTable;

// Fills the pixel-format description for a kind. Grey kinds get the same full-width mask in all
// four channels, so a conversion reads the single value as red, green, blue and alpha alike.
// Palette mode takes precedence over the colour kinds, and R5G6B5 with alpha becomes a 32-bit
// layout with the alpha in bits 16-23 beside the 16 colour bits.
void LayoutOf(PixelFormatInfo *f, int kind, int usePalette, int hasAlpha) {
    memset(f, 0, sizeof *f);
    if (kind == SOFT_GREY8 || kind == SOFT_GREY16) {
        // One value read as every channel.
        const int bits = kind == SOFT_GREY8 ? 8 : 16;
        const uint32_t mask = kind == SOFT_GREY8 ? 0xFF : 0xFFFF;
        f->bitDepth = (uint16_t)bits;
        f->pixelBytes = (uint16_t)(bits / 8);
        f->redWidth = f->greenWidth = f->blueWidth = f->alphaWidth = (uint8_t)bits;
        f->redMask = f->greenMask = f->blueMask = f->alphaMask = mask;
        return;
    }
    if (usePalette) return MakePaletteFormat(f);
    if (kind == SOFT_RGB565) return MakeMaskFormat(f, hasAlpha ? 32 : 16, 0xF800, 0x07E0, 0x001F, hasAlpha ? 0xFF0000 : 0);
    if (hasAlpha) return MakeArgb8Format(f);
    MakeXrgb8Format(f);
}

// Deletion callback of the table: it releases the record's image, dropping one reference to its
// base, and reports 0.
int32_t DeleteSoftImageRecord(HandleRecordHeader *record) {
    ReleaseSoftImage(&reinterpret_cast<SoftImageRecord *>(record)->image);
    return 0;
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// The alpha of a raw pixel of an image with alpha (255 without).
int AlphaOf(const SoftImageBase *b, uint32_t raw) {
    if (!b->hasAlpha) return 255;
    // In palette mode the raw value is an index; its low byte picks a 32-bit entry from the first
    // half of the palette block, and the alpha is read from that entry.
    if (b->usePalette) raw = reinterpret_cast<const uint32_t *>(b->palette)[raw & 0xFF];
    // R5G6B5 with alpha keeps the alpha in bits 16-23; the 8-bit layout keeps it in the top byte.
    return b->kind == SOFT_RGB565 ? (int)(raw >> 16 & 0xFF) : (int)(raw >> 24);
}

} // namespace

// CreateSoftImage sizes its rows with this before any format exists. For example, R5G6B5 with
// alpha takes 4 bytes, so a width of 10 needs 40 bytes a row.
int SoftImageBytesPerPixel(int kind, int usePalette, int hasAlpha) {
    if (kind == SOFT_GREY8) return 1;
    if (kind == SOFT_GREY16) return 2;
    if (usePalette) return 1;
    if (kind == SOFT_RGB565) return hasAlpha ? 4 : 2;
    return 4;
}

int CreateSoftImage(SoftImage *image, int width, int height, int pitch, uint32_t transColor, int kind, int usePalette,
                    int hasAlpha, int makeExtras, void *externalPixels) {
    // The image must not already be valid. Every check comes before the memset below, so a refused
    // call leaves the struct untouched.
    if (IsSoftImage(image)) return -1;
    if (kind < SOFT_RGB565 || kind > SOFT_GREY16) return -1;
    // Grey kinds never use a palette or alpha, whatever the caller asked for.
    if (kind == SOFT_GREY8 || kind == SOFT_GREY16) usePalette = hasAlpha = 0;
    int bytes = SoftImageBytesPerPixel(kind, usePalette, hasAlpha);
    // Sizes whose blocks would not fit a 32-bit count are refused rather than wrapped.
    int64_t rowBytes = (int64_t)width * bytes;
    // The default pitch is the row bytes rounded up to a multiple of 16. Width 100 of X8R8G8B8
    // gives 400, which stays 400; width 10 of plain R5G6B5 gives 20, which becomes 32. A row too
    // long for an int leaves pitch at -1, and the check below then refuses it.
    if (pitch < 0) pitch = rowBytes + 15 > 0x7FFFFFFF ? -1 : (int)((rowBytes + 15) / 16 * 16);
    // The last two bounds cover the pixel block (pitch x height) and the row information (width +
    // 5 bytes per row). This keeps the int products in the allocations below from overflowing.
    if (width <= 0 || height <= 0 || pitch < rowBytes || (int64_t)pitch * height > 0x7FFF0000 ||
        (int64_t)(width + 5) * height > 0x7FFF0000)
        return LogPrintf("ソフトイメージのサイズが不正です 幅:%d 高さ:%d", width, height);

    memset(image, 0, sizeof *image);
    // The base is zeroed, so palette, alphaBlock, rowInfo, external and rowInfoValid start empty.
    // ReleaseSoftImage can then free whatever exists if a later step fails.
    SoftImageBase *base = static_cast<SoftImageBase *>(TrackedAllocZeroed(sizeof(SoftImageBase), nullptr, 0));
    if (!base) return LogWrite("ソフトイメージ用のメモリの確保に失敗しました\n");
    base->refCount = 1;
    base->width = width;
    base->height = height;
    base->pitch = pitch;
    base->pitchShift = -1;
    // Finds the shift for a power-of-two pitch, so SoftRow can shift instead of multiply. A pitch
    // of 1024 gives 10; a pitch of 400 stays -1.
    for (int s = 0; s < 31; s++)
        if (pitch == 1 << s) base->pitchShift = s;
    LayoutOf(&base->format, kind, usePalette, hasAlpha);
    base->transColor = transColor;
    // For plain R5G6B5 the key is widened to 0x00RRGGBB by scaling each field to 0-255, so 0xF800
    // becomes 0xFF0000. Other layouts take the key's low 24 bits as they are.
    base->transRgb = kind == SOFT_RGB565 && !usePalette
                         ? (uint32_t)(transColor >> 11 & 31) * 255 / 31 << 16 | (uint32_t)(transColor >> 5 & 63) * 255 / 63 << 8 |
                               (uint32_t)(transColor & 31) * 255 / 31
                         : transColor & 0xFFFFFF;
    base->kind = kind;
    base->usePalette = usePalette;
    base->hasAlpha = hasAlpha;
    image->base = base;
    image->width = width;
    image->height = height;
    // From here a failure releases what was made through the image itself.
    image->magic = kSoftImageMagic;

    bool ok = true;
    // The palette is 2048 zeroed bytes; its 256 four-byte entries fill the first half.
    if (usePalette) ok = (base->palette = static_cast<uint8_t *>(TrackedAllocZeroed(2048, nullptr, 0))) != nullptr;
    // Caller-supplied pixels are used as given and flagged external, so releasing the last
    // reference leaves them alone.
    if (ok && externalPixels) {
        base->pixelBlock = static_cast<uint8_t *>(externalPixels);
        base->external = 1;
    } else if (ok) {
        // Owned pixels are allocated without being zeroed.
        ok = (base->pixelBlock = static_cast<uint8_t *>(TrackedAlloc(pitch * height, nullptr, 0))) != nullptr;
    }
    // The alpha plane is pitch x height zeroed bytes. It is made only when extras are asked for
    // and the image has alpha.
    if (ok && makeExtras && hasAlpha)
        ok = (base->alphaBlock = static_cast<uint8_t *>(TrackedAllocZeroed(pitch * height, nullptr, 0))) != nullptr;
    // The row information is left marked invalid here; it is filled only when BuildSoftRowInfo
    // runs, as copies and loads do.
    if (ok && makeExtras && kind != SOFT_GREY8)
        ok = (base->rowInfo = static_cast<uint8_t *>(TrackedAllocZeroed((width + 5) * height, nullptr, 0))) != nullptr;
    if (!ok) {
        ReleaseSoftImage(image);
        return LogWrite("ソフトイメージ用のメモリの確保に失敗しました\n");
    }
    // The image's pointers are set only once every block exists; a failure above has already
    // cleared the struct through ReleaseSoftImage.
    image->pixels = base->pixelBlock;
    image->alphaPixels = base->alphaBlock;
    return 0;
}

int MakeScreenSoftImage(SoftImage *image, int width, int height, int kind) {
    // Makes no palette, alpha or extras, picks the pitch automatically and uses key 0. The kind is
    // passed on unchanged, so CreateSoftImage's range check applies to it.
    return CreateSoftImage(image, width, height, -1, 0, kind, 0, 0, 0, nullptr);
}

int DeriveSoftImage(SoftImage *view, const SoftImage *image, int x, int y, int width, int height) {
    // The bounds are compared in 64 bits so x + width cannot wrap.
    if (!IsSoftImage(image) || x < 0 || y < 0 || width <= 0 || height <= 0 || x + (int64_t)width > image->width ||
        y + (int64_t)height > image->height)
        return -1;
    // The view copies every field, including magic and base, and keeps the shared pitch, so
    // SoftRow on the view walks the parent's rows. For example, x 10 and y 2 on an X8R8G8B8 image
    // of pitch 400 start the view 840 bytes in.
    SoftImage made = *image;
    made.pixels = SoftRow(image, y) + (size_t)x * SoftPixelBytes(image);
    if (image->alphaPixels) made.alphaPixels = image->alphaPixels + (size_t)y * image->base->pitch + x;
    made.width = width;
    made.height = height;
    // Each view holds one reference. The base and its blocks are freed only when the last image or
    // view sharing it is released.
    made.base->refCount++;
    *view = made;
    return 0;
}

int IsSoftImage(const SoftImage *image) { return image && image->magic == kSoftImageMagic && image->base; }

void ReleaseSoftImage(SoftImage *image) {
    // Nulls and structs without the magic are ignored. Clearing the struct at the end makes a
    // second release do nothing.
    if (!image || image->magic != kSoftImageMagic) return;
    SoftImageBase *base = image->base;
    if (base && --base->refCount <= 0) {
        if (!base->external) TrackedFree(base->pixelBlock);
        TrackedFree(base->alphaBlock);
        TrackedFree(base->rowInfo);
        TrackedFree(base->palette);
        TrackedFree(base);
    }
    memset(image, 0, sizeof *image);
}

void ClearSoftImage(SoftImage *image, const int *rect, uint32_t raw) {
    if (!IsSoftImage(image)) return;
    int left = 0, top = 0, right = image->width, bottom = image->height;
    if (rect) {
        // The rectangle is read as left, top, right, bottom, each clamped to the image.
        left = Clamp(rect[0], 0, right), top = Clamp(rect[1], 0, bottom);
        right = Clamp(rect[2], 0, right), bottom = Clamp(rect[3], 0, bottom);
    }
    const int bytes = SoftPixelBytes(image);
    for (int y = top; y < bottom; y++) {
        uint8_t *row = SoftRow(image, y);
        // One byte per pixel is grey 8 or a palette index (the low byte of raw is written). Two
        // bytes is plain R5G6B5 or grey 16; anything else is written as 32-bit values.
        switch (bytes) {
        case 1: memset(row + left, (int)(raw & 0xFF), (size_t)(right - left)); break;
        case 2:
            for (int x = left; x < right; x++) reinterpret_cast<uint16_t *>(row)[x] = (uint16_t)raw;
            break;
        default:
            for (int x = left; x < right; x++) reinterpret_cast<uint32_t *>(row)[x] = raw;
            break;
        }
    }
    // This only marks the row information stale. Unlike copying and loading, clearing does not
    // rebuild it.
    image->base->rowInfoValid = 0;
}

int CopySoftImage(SoftImage *destination, const SoftImage *source, const int *rect, int x, int y) {
    if (!IsSoftImage(destination) || !IsSoftImage(source)) return -1;
    int left = 0, top = 0, right = source->width, bottom = source->height;
    if (rect) {
        left = Clamp(rect[0], 0, right), top = Clamp(rect[1], 0, bottom);
        // Right and bottom are clamped to at least left and top, so the rectangle is never
        // inverted.
        right = Clamp(rect[2], left, right), bottom = Clamp(rect[3], top, bottom);
    }
    // Cut to the destination.
    if (x < 0) left -= x, x = 0;
    if (y < 0) top -= y, y = 0;
    // A negative position moves the start of the source instead: x -3 with left 0 gives left 3 at
    // x 0. The size is then cut to what fits from x: destination width 100, x 90 and a rect of
    // 0..20 leave right at 10.
    if (right - left > destination->width - x) right = left + destination->width - x;
    if (bottom - top > destination->height - y) bottom = top + destination->height - y;
    // When nothing is left to copy, including a position past the destination, the function
    // returns 0 just as on success.
    if (left >= right || top >= bottom) return 0;
    // The copy is a plain conversion, with no alpha source and no transparency options.
    ConvertOptions none = {};
    ConvertPixels(destination->pixels, destination->base->pitch, &destination->base->format, source->pixels,
                  source->base->pitch, &source->base->format, nullptr, 0, nullptr, x, y, left, top, right, bottom,
                  &none);
    // The row information is rebuilt from the destination's whole base, not only from the copied
    // rectangle.
    destination->base->rowInfoValid = 0;
    BuildSoftRowInfo(destination);
    return 0;
}

uint32_t SoftImageColour(const SoftImage *image, uint32_t rgb) {
    // The image must be valid; its base is read without a check.
    const SoftImageBase *b = image->base;
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, bl = rgb & 0xFF;
    switch (b->kind) {
    // Grey kinds take the red channel. The 16-bit kind multiplies by 257, so 0xFF becomes 0xFFFF.
    case SOFT_GREY8: return (uint32_t)r;
    case SOFT_GREY16: return (uint32_t)r * 257;
    default: break;
    }
    if (b->usePalette) return PackColor(&b->format, r, g, bl, 255);
    // Each channel is truncated to its field: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08. The
    // bits above the colour stay zero.
    if (b->kind == SOFT_RGB565) return (uint32_t)(r >> 3) << 11 | (uint32_t)(g >> 2) << 5 | (uint32_t)(bl >> 3);
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)bl;
}

void SetSoftImageTransColor(SoftImage *image, uint32_t rgb) {
    if (!IsSoftImage(image)) return;
    // The key is kept in the raw layout for the row information and as 0x00RRGGBB for conversions,
    // then the runs are rebuilt against it.
    image->base->transColor = SoftImageColour(image, rgb);
    image->base->transRgb = rgb & 0xFFFFFF;
    image->base->rowInfoValid = 0;
    BuildSoftRowInfo(image);
}

int LoadRasterIntoSoftImage(const RasterImage *raster, const RasterImage *alpha, SoftImage *image, int x, int y,
                            int width, int height, int dx, int dy, int transparent) {
    // The image must be valid and the raster must have pixels; a raster with a block format is
    // refused with -1.
    if (!IsSoftImage(image) || !raster || !raster->pixels || raster->format.blockFormat) return -1;
    SoftImageBase *b = image->base;
    // Cut the rectangle to the raster, the alpha raster and the soft image.
    if (x < 0) width += x, dx -= x, x = 0;
    if (y < 0) height += y, dy -= y, y = 0;
    // A negative start shortens the rectangle and moves the other corner: x -4, width 20 and dx 0
    // give x 0, width 16 and dx 4. The same holds for dx and dy against x and y.
    if (dx < 0) width += dx, x -= dx, dx = 0;
    if (dy < 0) height += dy, y -= dy, dy = 0;
    if (width > raster->width - x) width = raster->width - x;
    if (height > raster->height - y) height = raster->height - y;
    if (width > image->width - dx) width = image->width - dx;
    if (height > image->height - dy) height = image->height - dy;
    // An alpha raster smaller than the cut rectangle, or one without pixels, is dropped rather
    // than clipped further.
    if (alpha && alpha->pixels && (alpha->width < x + width || alpha->height < y + height)) alpha = nullptr;
    if (alpha && !alpha->pixels) alpha = nullptr;
    // A fully clipped rectangle returns 0 with nothing written.
    if (width <= 0 || height <= 0) return 0;

    if (b->kind == SOFT_GREY8 || b->kind == SOFT_GREY16) {
        // The single value is the red channel.
        RasterImage from = *raster;
        // The grey path converts pixel by pixel through GetRasterPixel. It ignores the alpha
        // raster and the transparent flag, and it does not rebuild the row information.
        for (int j = 0; j < height; j++) {
            uint8_t *row = SoftRow(image, dy + j);
            for (int i = 0; i < width; i++) {
                int red = 0;
                GetRasterPixel(&from, x + i, y + j, &red, nullptr, nullptr, nullptr);
                if (b->kind == SOFT_GREY8) row[dx + i] = (uint8_t)red;
                else reinterpret_cast<uint16_t *>(row)[dx + i] = (uint16_t)(red * 257);
            }
        }
        return 0;
    }
    ConvertOptions options = {};
    options.transparentColor = b->transRgb;
    // The transparent colour becomes alpha 0 only when this is requested, the image has alpha and
    // no alpha raster supplies the alpha.
    options.transparentToAlpha = transparent && b->hasAlpha && !alpha;
    if (b->usePalette) {
        // The raster's palette comes along, kept in the image's own layout too.
        memcpy(b->format.palette, raster->format.palette, sizeof b->format.palette);
        uint32_t *entries = reinterpret_cast<uint32_t *>(b->palette);
        for (int i = 0; i < 256; i++) {
            const uint8_t *p = raster->format.palette[i];
            const uint32_t a = 255;
            // The raster's palette bytes are read as blue, green and red in p[0..2]. Every entry
            // gets full alpha, in bits 16-23 for R5G6B5 and in the top byte otherwise.
            entries[i] = b->kind == SOFT_RGB565 ? (uint32_t)(p[2] >> 3) << 11 | (uint32_t)(p[1] >> 2) << 5 |
                                                      (uint32_t)(p[0] >> 3) | a << 16
                                                : a << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    const uint8_t *dst = image->pixels;
    int highest = ConvertPixels(const_cast<uint8_t *>(dst), b->pitch, &b->format, raster->pixels, raster->pitch,
                                &raster->format, alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0,
                                alpha ? &alpha->format : nullptr, dx, dy, x, y, x + width, y + height, &options);
    // paletteCount is the highest index ConvertPixels reports plus one, or 256 when that result is
    // 0 or less. With an alpha raster the count is left as it was.
    if (b->usePalette && !alpha) b->paletteCount = highest > 0 ? highest + 1 : 256;
    b->rowInfoValid = 0;
    BuildSoftRowInfo(image);
    return 0;
}

void BuildSoftRowInfo(SoftImage *image) {
    if (!IsSoftImage(image)) return;
    SoftImageBase *b = image->base;
    if (!b->rowInfo) return;
    // The walk covers the base's rows from pixelBlock, not a view's, so the runs always describe
    // the whole image.
    const int bytes = b->format.pixelBytes;
    uint8_t *info = b->rowInfo;
    const uint32_t key = b->transColor;
    for (int y = 0; y < b->height; y++) {
        const uint8_t *row = b->pixelBlock + (size_t)y * b->pitch;
        uint8_t *out = info + (size_t)y * (b->width + 5);
        int x = 0;
        while (x < b->width) {
            auto classOf = [&](int at) {
                const uint32_t raw = ReadPixelValue(row + (size_t)at * bytes, bytes);
                if (b->hasAlpha) {
                    const int a = AlphaOf(b, raw);
                    // With alpha, alpha 0 is skipped, 255 is opaque and anything between is
                    // blended.
                    return a == 0 ? SOFT_RUN_SKIP : a == 255 ? SOFT_RUN_OPAQUE : SOFT_RUN_BLEND;
                }
                // Without alpha, a 4-byte pixel compares its low 24 bits with the key, while
                // narrower pixels compare their raw value, which is the index in palette mode.
                const uint32_t colour = bytes == 4 ? raw & 0xFFFFFF : raw;
                return colour == key ? SOFT_RUN_SKIP : SOFT_RUN_OPAQUE;
            };
            const int kind = classOf(x);
            // Runs are capped at 64 so that the length minus one fits six bits. The largest byte,
            // 2 << 6 | 63 = 191, stays below the end marker 0xC0. For example, 100 opaque pixels
            // give 0x7F, 0x63, then 0xC0.
            int run = 1;
            while (run < 64 && x + run < b->width && classOf(x + run) == kind) run++;
            *out++ = (uint8_t)(kind << 6 | (run - 1));
            x += run;
        }
        *out = SOFT_RUN_END;
    }
    b->rowInfoValid = 1;
}

int StartSoftImageTable() {
    // Starting again does nothing and returns 0.
    if (gSoftImageTable.initialised) return 0;
    // Each record is sized to hold an image, and deleting a handle runs DeleteSoftImageRecord on
    // it.
    return InitHandleTableOfType(&gSoftImageTable, HANDLE_SOFT_IMAGE, sizeof(SoftImageRecord), nullptr,
                                 DeleteSoftImageRecord);
}

int EndSoftImageTable() {
    // Before the start this does nothing and returns 0.
    if (!gSoftImageTable.initialised) return 0;
    return TermHandleTable(&gSoftImageTable);
}

int DeleteAllSoftImages() {
    // Before the start this does nothing and returns 0.
    if (!gSoftImageTable.initialised) return 0;
    return DeleteAllHandles(&gSoftImageTable, nullptr);
}

int CreateSoftImageHandle(int width, int height, int kind, int usePalette, int hasAlpha) {
    int handle = CreateHandle(&gSoftImageTable, -1);
    if (handle == -1) return -1;
    SoftImageRecord *record = reinterpret_cast<SoftImageRecord *>(LookupHandle(&gSoftImageTable, handle));
    // The image gets its extras, an automatic pitch and key 0. If the lookup or the creation
    // fails, the handle is deleted again and the call reports -1.
    if (!record || CreateSoftImage(&record->image, width, height, -1, 0, kind, usePalette, hasAlpha, 1, nullptr) != 0) {
        DeleteHandle(&gSoftImageTable, handle);
        return -1;
    }
    return handle;
}

SoftImage *SoftImageOfHandle(int handle) {
    SoftImageRecord *record = reinterpret_cast<SoftImageRecord *>(LookupHandle(&gSoftImageTable, handle));
    // An unknown handle gives null.
    return record ? &record->image : nullptr;
}

// Deleting a handle releases its image through the table's callback.
int DeleteSoftImageHandle(int handle) { return DeleteHandle(&gSoftImageTable, handle); }

} // namespace quill

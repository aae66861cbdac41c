// Software images: creation, release and the handle table that lends them to
// programs. The drawing operations live beside this file.
#include "image/soft_image.h"

#include <string.h>

#include "frame/handle_table.h"
#include "frame/memory.h"

namespace quill {

namespace {

struct SoftImageRecord {
    HandleRecordHeader header;
    SoftImage image;
};

HandleTable gSoftImageTable;

SoftPixelLayout LayoutOf(int kind, int usePalette, int hasAlpha) {
    SoftPixelLayout f = {};
    switch (kind) {
    case SOFT_RGB565:
        f = {hasAlpha ? 32 : 16, 0xF800, 0x07E0, 0x001F, hasAlpha ? 0x00FF0000u : 0u, 0};
        break;
    case SOFT_XRGB8888:
        f = {32, 0x00FF0000, 0x0000FF00, 0x000000FF, hasAlpha ? 0xFF000000u : 0u, 0};
        break;
    case SOFT_GREY8:
        return {8, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    default:
        return {16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0};
    }
    if (usePalette) {
        f.palette = 1;
        f.bitsPerPixel = 8;
    }
    return f;
}

int32_t DeleteSoftImageRecord(HandleRecordHeader *record) {
    ReleaseSoftImage(&reinterpret_cast<SoftImageRecord *>(record)->image);
    return 0;
}

} // namespace

int SoftImageBytesPerPixel(int kind, int usePalette, int hasAlpha) {
    if (kind == SOFT_GREY8) return 1;
    if (kind == SOFT_GREY16) return 2;
    if (usePalette) return 1;
    if (kind == SOFT_RGB565) return hasAlpha ? 4 : 2;
    return 4;
}

int CreateSoftImage(SoftImage *image, int width, int height, int pitch, uint32_t transColor, int kind, int usePalette,
                    int hasAlpha, int makeExtras, void *externalPixels) {
    if (IsSoftImage(image)) return -1;
    if (width <= 0 || height <= 0 || kind < SOFT_RGB565 || kind > SOFT_GREY16) return -1;
    if (kind == SOFT_GREY8 || kind == SOFT_GREY16) usePalette = hasAlpha = 0;
    int bytes = SoftImageBytesPerPixel(kind, usePalette, hasAlpha);
    // Sizes that would overflow a 32-bit block are refused rather than wrapped.
    int64_t rowBytes = (int64_t)width * bytes;
    if (pitch < 0) {
        int64_t rounded = (rowBytes + 15) / 16 * 16;
        if (rounded > 0x7FFFFFFF) return -1;
        pitch = (int)rounded;
    }
    if (pitch < rowBytes || (int64_t)pitch * height > 0x7FFF0000) return -1;

    memset(image, 0, sizeof *image);
    SoftImageBase *base = static_cast<SoftImageBase *>(TrackedAllocZeroed(sizeof(SoftImageBase), nullptr, 0));
    if (!base) return -1;
    base->refCount = 1;
    base->width = width;
    base->height = height;
    base->pitch = pitch;
    base->pitchShift = -1;
    for (int s = 0; s < 31; s++)
        if (pitch == 1 << s) base->pitchShift = s;
    base->format = LayoutOf(kind, usePalette, hasAlpha);
    base->transColor = transColor;
    base->kind = kind;
    base->usePalette = usePalette;
    base->hasAlpha = hasAlpha;
    image->base = base;
    image->width = width;
    image->height = height;
    // From here a failure releases what was made through the image itself.
    image->magic = kSoftImageMagic;

    bool ok = true;
    if (usePalette) ok = (base->palette = static_cast<uint8_t *>(TrackedAllocZeroed(2048, nullptr, 0))) != nullptr;
    if (ok && externalPixels) {
        base->pixelBlock = static_cast<uint8_t *>(externalPixels);
        base->external = 1;
    } else if (ok) {
        ok = (base->pixelBlock = static_cast<uint8_t *>(TrackedAlloc(pitch * height, nullptr, 0))) != nullptr;
    }
    if (ok && makeExtras && hasAlpha)
        ok = (base->alphaBlock = static_cast<uint8_t *>(TrackedAllocZeroed(pitch * height, nullptr, 0))) != nullptr;
    if (ok && makeExtras && kind != SOFT_GREY8) {
        int64_t rowInfoSize = (int64_t)(width + 5) * height;
        ok = rowInfoSize <= 0x7FFF0000 &&
             (base->rowInfo = static_cast<uint8_t *>(TrackedAllocZeroed((int32_t)rowInfoSize, nullptr, 0))) != nullptr;
    }
    if (!ok) {
        ReleaseSoftImage(image);
        return -1;
    }
    image->pixels = base->pixelBlock;
    image->alphaPixels = base->alphaBlock;
    return 0;
}

int MakeScreenSoftImage(SoftImage *image, int width, int height, int kind) {
    return CreateSoftImage(image, width, height, -1, 0, kind, 0, 0, 0, nullptr);
}

int IsSoftImage(const SoftImage *image) { return image && image->magic == kSoftImageMagic && image->base; }

void ReleaseSoftImage(SoftImage *image) {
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

int StartSoftImageTable() {
    if (gSoftImageTable.initialised) return 0;
    return InitHandleTableOfType(&gSoftImageTable, HANDLE_SOFT_IMAGE, sizeof(SoftImageRecord), nullptr,
                                 DeleteSoftImageRecord);
}

int EndSoftImageTable() {
    if (!gSoftImageTable.initialised) return 0;
    return TermHandleTable(&gSoftImageTable);
}

int DeleteAllSoftImages() {
    if (!gSoftImageTable.initialised) return 0;
    return DeleteAllHandles(&gSoftImageTable, nullptr);
}

int CreateSoftImageHandle(int width, int height, int kind, int usePalette, int hasAlpha) {
    int handle = CreateHandle(&gSoftImageTable, -1);
    if (handle == -1) return -1;
    SoftImageRecord *record = reinterpret_cast<SoftImageRecord *>(LookupHandle(&gSoftImageTable, handle));
    if (!record || CreateSoftImage(&record->image, width, height, -1, 0, kind, usePalette, hasAlpha, 1, nullptr) != 0) {
        DeleteHandle(&gSoftImageTable, handle);
        return -1;
    }
    return handle;
}

SoftImage *SoftImageOfHandle(int handle) {
    SoftImageRecord *record = reinterpret_cast<SoftImageRecord *>(LookupHandle(&gSoftImageTable, handle));
    return record ? &record->image : nullptr;
}

int DeleteSoftImageHandle(int handle) { return DeleteHandle(&gSoftImageTable, handle); }

} // namespace quill

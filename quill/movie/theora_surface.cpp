// The Theora decoder's Direct3D YUV surface: an off-screen plain surface in
// YV12, YUY2 or UYVY (the first the device takes) into which the wanted frame
// is written as it is, so that the device converts the colours when the
// surface is stretched onto a texture. Only movies with 4:2:0 chroma and a
// picture of even size get one.
// Device work asked for on a loading thread is run by the main thread.
#include <d3d9.h>
#include <string.h>

#include "frame/deferred.h"
#include "graphics/device.h"
#include "graphics/device_calls.h"
#include "movie/theora_state.h"

namespace quill {

namespace {

const D3DFORMAT kYv12 = (D3DFORMAT)MAKEFOURCC('Y', 'V', '1', '2');

// The picture's rows and columns in the slot's planes, 4:2:0 with the
// picture's corner on even coordinates.
struct PictureRect {
    int x, y, width, height;
};

void WriteYv12(const TheoraStockSlot *slot, const PictureRect &r, uint8_t *bits, int pitch) {
    for (int y = 0; y < r.height; y++)
        memcpy(bits + (size_t)y * pitch, slot->plane[0] + (size_t)(r.y + y) * slot->yStride + r.x, (size_t)r.width);
    // V then U, each at half the pitch and half the rows.
    const int chromaPitch = pitch / 2, chromaRows = (r.height + 1) / 2, chromaColumns = (r.width + 1) / 2;
    uint8_t *vPlane = bits + (size_t)pitch * r.height;
    uint8_t *uPlane = vPlane + (size_t)chromaPitch * chromaRows;
    for (int y = 0; y < chromaRows; y++) {
        const size_t source = (size_t)(r.y / 2 + y) * slot->chromaStride + r.x / 2;
        memcpy(vPlane + (size_t)y * chromaPitch, slot->plane[2] + source, (size_t)chromaColumns);
        memcpy(uPlane + (size_t)y * chromaPitch, slot->plane[1] + source, (size_t)chromaColumns);
    }
}

// YUY2 (Y0 U Y1 V) or UYVY (U Y0 V Y1) for each pair of pixels; two rows share a chroma row.
void WritePacked(const TheoraStockSlot *slot, const PictureRect &r, uint8_t *bits, int pitch, bool yFirst) {
    for (int y = 0; y < r.height; y++) {
        const uint8_t *luma = slot->plane[0] + (size_t)(r.y + y) * slot->yStride + r.x;
        const size_t chromaRow = (size_t)((r.y + y) / 2) * slot->chromaStride + r.x / 2;
        const uint8_t *u = slot->plane[1] + chromaRow, *v = slot->plane[2] + chromaRow;
        uint8_t *out = bits + (size_t)y * pitch;
        for (int x = 0; x < r.width; x += 2) {
            const uint8_t y0 = luma[x], y1 = x + 1 < r.width ? luma[x + 1] : luma[x];
            const int c = x / 2;
            if (yFirst) {
                out[2 * x] = y0;
                out[2 * x + 1] = u[c];
                out[2 * x + 2] = y1;
                out[2 * x + 3] = v[c];
            } else {
                out[2 * x] = u[c];
                out[2 * x + 1] = y0;
                out[2 * x + 2] = v[c];
                out[2 * x + 3] = y1;
            }
        }
    }
}

struct SurfaceWrite {
    MainThreadRequest base;
    TheoraDecoder *decoder;
    const TheoraStockSlot *slot;
};

// Locks the surface, writes the slot and unlocks it: 0, or -1 when the lock failed.
int32_t WriteSurfaceNow(MainThreadRequest *request) {
    SurfaceWrite *w = reinterpret_cast<SurfaceWrite *>(request);
    TheoraDecoder *d = w->decoder;
    IDirect3DSurface9 *surface = d->yuvSurface;
    if (!surface) return -1;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) return -1;
    PictureRect r = {(int)d->info.pic_x, (int)d->info.pic_y, (int)d->info.pic_width, (int)d->info.pic_height};
    uint8_t *bits = static_cast<uint8_t *>(locked.pBits);
    if (d->yuvFormat == (unsigned long)kYv12)
        WriteYv12(w->slot, r, bits, locked.Pitch);
    else
        WritePacked(w->slot, r, bits, locked.Pitch, d->yuvFormat == (unsigned long)D3DFMT_YUY2);
    surface->UnlockRect();
    return 0;
}

} // namespace

void CreateTheoraSurface(TheoraDecoder *d) {
    DestroyTheoraSurface(d);
    // YUV layouts share chroma between pixel pairs: a picture of odd width or
    // height, or whose corner is not on a chroma sample, gets no surface (a
    // surface of odd size has no room for the last chroma row).
    if (!gGraphics.hardwareMode || !gGraphics.device || d->info.pixel_fmt != TH_PF_420 ||
        ((d->info.pic_x | d->info.pic_y | d->info.pic_width | d->info.pic_height) & 1))
        return;
    const D3DFORMAT formats[] = {kYv12, D3DFMT_YUY2, D3DFMT_UYVY};
    for (D3DFORMAT format : formats) {
        IDirect3DSurface9 *surface = nullptr;
        if (SUCCEEDED(DeviceCreateOffscreenPlainSurface(gGraphics.device, d->info.pic_width, d->info.pic_height, format,
                                                        D3DPOOL_DEFAULT, &surface, OnLoadingThread())) &&
            surface) {
            d->yuvSurface = surface;
            d->yuvFormat = (unsigned long)format;
            return;
        }
    }
}

void DestroyTheoraSurface(TheoraDecoder *d) {
    if (d->yuvSurface) DeviceRelease(d->yuvSurface, OnLoadingThread());
    d->yuvSurface = nullptr;
    d->yuvFormat = 0;
}

int WriteTheoraSurface(TheoraDecoder *d, const TheoraStockSlot *slot) {
    // The picture must lie inside the slot's planes.
    if ((int64_t)d->info.pic_x + d->info.pic_width > slot->yWidth ||
        (int64_t)d->info.pic_y + d->info.pic_height > slot->yHeight ||
        ((int64_t)d->info.pic_x + d->info.pic_width + 1) / 2 > slot->chromaWidth ||
        ((int64_t)d->info.pic_y + d->info.pic_height + 1) / 2 > slot->chromaHeight)
        return 0;
    for (int attempt = 0; attempt < 3 && d->yuvSurface; attempt++) {
        SurfaceWrite request = {};
        request.base.function = WriteSurfaceNow;
        request.decoder = d;
        request.slot = slot;
        const int32_t result = OnLoadingThread() ? RunOnMainThread(&request.base) : WriteSurfaceNow(&request.base);
        if (result == 0) return 1;
        // A surface that cannot be locked is made again.
        CreateTheoraSurface(d);
    }
    return 0;
}

} // namespace quill

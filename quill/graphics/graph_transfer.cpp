// Writing pictures into a graph's textures: colour conversion into the
// texture format, the transparent colour, the extra edge row and column that
// keeps filtering at tile edges clean, mipmaps, compressed pictures, and the
// pool of system-memory textures that default-pool tiles are filled through.
#include <string.h>

#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/surface_format.h"
#include "window/window.h"

namespace quill {

namespace {

struct StagingTexture {
    IDirect3DTexture9 *texture;
    int width, height, levels;
    D3DFORMAT format;
    int lent;
};

std::vector<StagingTexture> gStaging;

// A system-memory texture of the key, lent until GiveBackStaging.
IDirect3DTexture9 *BorrowStaging(int width, int height, int levels, D3DFORMAT format) {
    for (;;) {
        bool exists = false;
        for (StagingTexture &s : gStaging) {
            if (s.width != width || s.height != height || s.levels != levels || s.format != format) continue;
            exists = true;
            if (!s.lent) {
                s.lent = 1;
                return s.texture;
            }
        }
        if (!exists) break;
        // Another transfer holds the only one of this key: wait until it comes back.
        if (PumpMessages() == -1) return nullptr;
        Sleep(1);
    }
    IDirect3DTexture9 *texture = nullptr;
    if (FAILED(gGraphics.device->CreateTexture((UINT)width, (UINT)height, (UINT)levels, D3DUSAGE_DYNAMIC, format,
                                               D3DPOOL_SYSTEMMEM, &texture, nullptr))) {
        LogWrite("メモリテクスチャの作成に失敗しました\n");
        return nullptr;
    }
    gStaging.push_back({texture, width, height, levels, format, 1});
    return texture;
}

void GiveBackStaging(IDirect3DTexture9 *texture) {
    for (StagingTexture &s : gStaging)
        if (s.texture == texture) s.lent = 0;
}

// A rectangle of the source picture and where it goes inside one tile.
struct TilePart {
    int srcLeft, srcTop, srcRight, srcBottom; // in the source picture
    int tileLeft, tileTop;                    // in the tile
};

// What one transfer writes with.
struct TransferJob {
    const RasterImage *image;
    const RasterImage *alpha;
    PixelFormatInfo format; // of the textures
    ConvertOptions options;
};

// Copies the last written column and row into the texel after them, when the
// texture has room there.
void FillEdges(uint8_t *bits, int pitch, int bytes, int width, int height, bool column, bool row) {
    if (column)
        for (int y = 0; y < height; y++) {
            uint8_t *line = bits + (int64_t)y * pitch;
            memcpy(line + (int64_t)width * bytes, line + (int64_t)(width - 1) * bytes, (size_t)bytes);
        }
    if (row) {
        int rowBytes = (width + (column ? 1 : 0)) * bytes;
        memcpy(bits + (int64_t)height * pitch, bits + (int64_t)(height - 1) * pitch, (size_t)rowBytes);
    }
}

int Convert(const TransferJob &job, uint8_t *bits, int pitch, const TilePart &p) {
    const RasterImage *a = job.alpha;
    ConvertPixels(bits, pitch, &job.format, job.image->pixels, job.image->pitch, &job.image->format,
                  a ? a->pixels : nullptr, a ? a->pitch : 0, a ? &a->format : nullptr, 0, 0, p.srcLeft, p.srcTop,
                  p.srcRight, p.srcBottom, &job.options);
    return 0;
}

// Compressed blocks copied as they are (the whole tile from a picture of the same format).
void CopyBlocks(const RasterImage &image, int level, uint8_t *bits, int pitch, int width, int height) {
    const int blockBytes = image.format.blockFormat == 1 ? 8 : 16;
    int w = image.width, h = image.height;
    const uint8_t *from = image.pixels;
    for (int i = 0; i < level; i++) {
        int64_t size = (int64_t)((h + 3) / 4) * ((w + 3) / 4) * blockBytes;
        from += size < 8 ? 8 : size;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    int rowBytes = ((w + 3) / 4) * blockBytes;
    int rows = (h + 3) / 4;
    int copyBytes = ((width + 3) / 4) * blockBytes < rowBytes ? ((width + 3) / 4) * blockBytes : rowBytes;
    for (int y = 0; y < rows && y < (height + 3) / 4; y++)
        memcpy(bits + (int64_t)y * pitch, from + (int64_t)y * rowBytes, (size_t)copyBytes);
}

// One level: lock the covered rectangle (with the edge texel) and write it.
int WriteSingleLevel(const TransferJob &job, IDirect3DTexture9 *texture, const TextureTile &t, const TilePart &p) {
    const int width = p.srcRight - p.srcLeft, height = p.srcBottom - p.srcTop;
    const bool column = p.tileLeft + width == t.usedWidth && t.textureWidth > t.usedWidth;
    const bool row = p.tileTop + height == t.usedHeight && t.textureHeight > t.usedHeight;
    const bool textureDxt = job.format.blockFormat != 0;
    RECT rect = {p.tileLeft, p.tileTop, p.tileLeft + width + (column ? 1 : 0), p.tileTop + height + (row ? 1 : 0)};
    const bool whole = p.tileLeft == 0 && p.tileTop == 0 && width == t.usedWidth && height == t.usedHeight;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, textureDxt ? nullptr : &rect, 0)))
        return LogWrite("テクスチャのロックに失敗しました\n");
    uint8_t *bits = static_cast<uint8_t *>(locked.pBits);
    if (textureDxt) {
        if (job.image->format.blockFormat == job.format.blockFormat && whole)
            CopyBlocks(*job.image, 0, bits, locked.Pitch, width, height);
        else if (job.image->format.blockFormat == 0)
            LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    } else {
        Convert(job, bits, locked.Pitch, p);
        FillEdges(bits, locked.Pitch, job.format.pixelBytes, width, height, column, row);
    }
    texture->UnlockRect(0);
    return 0;
}

// Several levels: level 0 is built in memory at the texture's size and each
// further level is halved from the one before.
int WriteMipLevels(const TransferJob &job, IDirect3DTexture9 *texture, const TextureTile &t, const TilePart &p,
                   int levels) {
    const int width = p.srcRight - p.srcLeft, height = p.srcBottom - p.srcTop;
    const bool textureDxt = job.format.blockFormat != 0;
    const bool carried = job.image->mipCount >= levels && job.image->format.blockFormat == job.format.blockFormat &&
                         p.tileLeft == 0 && p.tileTop == 0 && width == job.image->width &&
                         height == job.image->height;
    if (textureDxt) {
        if (!carried) {
            if (job.image->format.blockFormat == 0)
                LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
            return 0;
        }
        for (int level = 0; level < levels; level++) {
            D3DLOCKED_RECT locked;
            if (FAILED(texture->LockRect((UINT)level, &locked, nullptr, 0)))
                return LogWrite("ミップマップテクスチャのロックに失敗しました\n");
            int w = t.textureWidth >> level, h = t.textureHeight >> level;
            CopyBlocks(*job.image, level, static_cast<uint8_t *>(locked.pBits), locked.Pitch, w < 1 ? 1 : w, h < 1 ? 1 : h);
            texture->UnlockRect((UINT)level);
        }
        return 0;
    }
    const int bytes = job.format.pixelBytes;
    const int64_t pitch = (int64_t)t.textureWidth * bytes;
    if (pitch * t.textureHeight > INT32_MAX - 1024) return LogWrite("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    uint8_t *buffer = static_cast<uint8_t *>(TrackedAllocZeroed((int32_t)(pitch * t.textureHeight), nullptr, 0));
    if (!buffer) return LogWrite("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    Convert(job, buffer + (int64_t)p.tileTop * pitch + (int64_t)p.tileLeft * bytes, (int)pitch, p);
    // The texels past the picture repeat its last column and row, so that the
    // smaller levels do not fade into black at the edges.
    const int usedW = p.tileLeft + width, usedH = p.tileTop + height;
    for (int y = 0; y < usedH; y++)
        for (int x = usedW; x < t.textureWidth; x++)
            memcpy(buffer + y * pitch + (int64_t)x * bytes, buffer + y * pitch + (int64_t)(usedW - 1) * bytes, (size_t)bytes);
    for (int y = usedH; y < t.textureHeight; y++) memcpy(buffer + y * pitch, buffer + (int64_t)(usedH - 1) * pitch, (size_t)pitch);
    int w = t.textureWidth, h = t.textureHeight;
    int result = 0;
    for (int level = 0; level < levels && result == 0; level++) {
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect((UINT)level, &locked, nullptr, 0))) {
            result = LogWrite("ミップマップテクスチャのロックに失敗しました\n");
            break;
        }
        for (int y = 0; y < h; y++)
            memcpy(static_cast<uint8_t *>(locked.pBits) + (int64_t)y * locked.Pitch, buffer + (int64_t)y * pitch,
                   (size_t)w * bytes);
        texture->UnlockRect((UINT)level);
        if (level + 1 < levels) {
            // An odd side drops its last texel, as the device's level sizes do.
            int evenW = w > 1 ? w & ~1 : 1, evenH = h > 1 ? h & ~1 : 1;
            HalveRasterPixels(&job.format, buffer, (int)pitch, buffer, (int)pitch, evenW, evenH);
            w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
        }
    }
    TrackedFree(buffer);
    return result;
}

// Writes the part into a tile of an ordinary (not drawable) graph.
int WriteTile(const TransferJob &job, const GraphTextureSet &set, const TextureTile &t, const TilePart &p) {
    if (!t.texture) return -1;
    IDirect3DTexture9 *target = t.texture;
    IDirect3DTexture9 *staging = nullptr;
    D3DSURFACE_DESC desc;
    t.texture->GetLevelDesc(0, &desc);
    if (desc.Pool != D3DPOOL_MANAGED) {
        staging = BorrowStaging(t.textureWidth, t.textureHeight, set.mipLevels, desc.Format);
        if (!staging) return -1;
        target = staging;
    }
    int result = set.mipLevels > 1 ? WriteMipLevels(job, target, t, p, set.mipLevels) : WriteSingleLevel(job, target, t, p);
    if (staging) {
        if (result == 0 && FAILED(gGraphics.device->UpdateTexture(staging, t.texture)))
            result = LogWrite("テクスチャの更新に失敗しました\n");
        GiveBackStaging(staging);
    }
    return result;
}

// Drawable graphs: the picture goes through one system-memory texture into
// every tile's surface.
int WriteRenderTarget(const TransferJob &job, const GraphTextureSet &set, int left, int top, int right, int bottom,
                      int imageLeft, int imageTop) {
    const int width = right - left, height = bottom - top;
    IDirect3DTexture9 *memory = nullptr;
    D3DFORMAT format = SurfaceFormat(set.formatSlot);
    if (FAILED(gGraphics.device->CreateTexture((UINT)width, (UINT)height, 1, 0, format, D3DPOOL_SYSTEMMEM, &memory,
                                               nullptr)))
        return LogWrite("画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    D3DLOCKED_RECT locked;
    if (FAILED(memory->LockRect(0, &locked, nullptr, 0))) {
        memory->Release();
        return LogWrite("テクスチャのロックに失敗しました\n");
    }
    TilePart whole = {left, top, right, bottom, 0, 0};
    Convert(job, static_cast<uint8_t *>(locked.pBits), locked.Pitch, whole);
    memory->UnlockRect(0);
    IDirect3DSurface9 *surface = nullptr;
    memory->GetSurfaceLevel(0, &surface);
    int result = 0;
    for (int i = 0; i < set.tileCount && result == 0; i++) {
        const TextureTile &t = set.tiles[i];
        int l = imageLeft > t.x ? imageLeft : t.x, tp = imageTop > t.y ? imageTop : t.y;
        int r = imageLeft + width < t.x + t.usedWidth ? imageLeft + width : t.x + t.usedWidth;
        int b = imageTop + height < t.y + t.usedHeight ? imageTop + height : t.y + t.usedHeight;
        if (l >= r || tp >= b) continue;
        RECT from = {l - imageLeft, tp - imageTop, r - imageLeft, b - imageTop};
        POINT to = {l - t.x, tp - t.y};
        if (!t.surface || FAILED(gGraphics.device->UpdateSurface(surface, &from, t.surface, &to)))
            result = LogWrite("描画可能テクスチャへの画像の転送に失敗しました\n");
    }
    surface->Release();
    memory->Release();
    return result;
}

// A copy of block data decoded into plain pixels.
bool ExpandBlocks(const RasterImage &from, RasterImage *to) {
    if (CopyRasterImage(&from, to) == -1) return false;
    if (DecodeBlockImage(to) == 0) return true;
    ReleaseRasterImage(to);
    return false;
}

} // namespace

void ReleaseStagingTextures() {
    for (StagingTexture &s : gStaging) s.texture->Release();
    gStaging.clear();
    gStaging.shrink_to_fit();
}

int TransferToGraph(const RasterImage *image, const RasterImage *alphaImage, int graph, int x, int y,
                    int useTransparent) {
    GraphRecord *g = GraphOf(graph);
    if (!g || !g->image || !image || !image->pixels) return -1;
    if (!gGraphics.device) return -1;
    const GraphImage *gi = g->image;
    const GraphTextureSet &set = gi->textures;
    // The rectangle is cut to the graph.
    int left = x > 0 ? x : 0, top = y > 0 ? y : 0;
    int right = x + image->width < g->width ? x + image->width : g->width;
    int bottom = y + image->height < g->height ? y + image->height : g->height;
    if (left >= right || top >= bottom) return 0;

    TransferJob job = {};
    if (PixelFormatOfSurface(SurfaceFormat(set.formatSlot), &job.format) == -1)
        return LogWrite("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    RasterImage expanded = {}, expandedAlpha = {};
    job.image = image;
    if (image->format.blockFormat && image->format.blockFormat != job.format.blockFormat) {
        if (!ExpandBlocks(*image, &expanded)) return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
        job.image = &expanded;
    }
    // An alpha image is used only when it covers the picture.
    if (alphaImage && alphaImage->pixels && alphaImage->width >= image->width && alphaImage->height >= image->height) {
        job.alpha = alphaImage;
        if (alphaImage->format.blockFormat) {
            if (!ExpandBlocks(*alphaImage, &expandedAlpha)) {
                if (expanded.pixels) TrackedFree(expanded.pixels);
                return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
            }
            job.alpha = &expandedAlpha;
        }
    }
    job.options.transparentColor = gi->transparentColor;
    job.options.transparentToAlpha = useTransparent && job.format.alphaWidth > 0 && !job.alpha;

    // From here on, positions are in the graph image.
    const int imageLeft = g->imageX + left, imageTop = g->imageY + top;
    const int imageRight = g->imageX + right, imageBottom = g->imageY + bottom;
    const int dx = x + g->imageX; // picture (0, 0) in the image
    const int dy = y + g->imageY;
    int result = 0;
    if (set.renderTarget) {
        result = WriteRenderTarget(job, set, left - x, top - y, right - x, bottom - y, imageLeft, imageTop);
    } else {
        for (int i = 0; i < set.tileCount && result == 0; i++) {
            const TextureTile &t = set.tiles[i];
            int l = imageLeft > t.x ? imageLeft : t.x, tp = imageTop > t.y ? imageTop : t.y;
            int r = imageRight < t.x + t.usedWidth ? imageRight : t.x + t.usedWidth;
            int b = imageBottom < t.y + t.usedHeight ? imageBottom : t.y + t.usedHeight;
            if (l >= r || tp >= b) continue;
            TilePart part = {l - dx, tp - dy, r - dx, b - dy, l - t.x, tp - t.y};
            result = WriteTile(job, set, t, part);
        }
    }
    if (expanded.pixels) TrackedFree(expanded.pixels);
    if (expandedAlpha.pixels) TrackedFree(expandedAlpha.pixels);
    return result;
}

} // namespace quill

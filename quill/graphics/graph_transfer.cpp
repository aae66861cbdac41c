// Writing pictures into a graph's textures: colour conversion into the
// texture format, the transparent colour, the extra edge row and column that
// keeps filtering at tile edges clean, mipmaps, compressed pictures, and the
// pool of system-memory textures that default-pool tiles are filled through.
#include <string.h>

#include <algorithm>
#include <vector>

#include "frame/deferred.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/device_calls.h"
#include "graphics/graph.h"
#include "graphics/soft_paint.h"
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
    if (FAILED(DeviceCreateTexture(gGraphics.device, (UINT)width, (UINT)height, (UINT)levels, D3DUSAGE_DYNAMIC, format,
                                   D3DPOOL_SYSTEMMEM, &texture, OnLoadingThread()))) {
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

int BlockBytes(int kind) { return kind == 1 ? 8 : 16; }

int LevelSide(int side, int level) { return side >> level > 0 ? side >> level : 1; }

// Bytes of one level of a block picture: whole blocks, at least one.
int64_t BlockLevelBytes(const RasterImage &image, int level) {
    const int64_t across = (LevelSide(image.width, level) + 3) / 4, down = (LevelSide(image.height, level) + 3) / 4;
    return across * down * BlockBytes((int)image.format.blockFormat);
}

// Moves texel `fromTexel` of a block (0-15, row by row) to `toTexel` of
// another block with the same end values: its 2-bit colour index and, in
// DXT2-DXT5, its 4-bit alpha or 3-bit alpha index.
void MoveBlockTexel(const uint8_t *from, int fromTexel, uint8_t *to, int toTexel, int kind) {
    const int colour = kind == 1 ? 0 : 8;
    const int fromShift = 2 * (fromTexel & 3), toShift = 2 * (toTexel & 3);
    const int index = (from[colour + 4 + fromTexel / 4] >> fromShift) & 3;
    uint8_t &row = to[colour + 4 + toTexel / 4];
    row = (uint8_t)((row & ~(3 << toShift)) | index << toShift);
    if (kind == 2 || kind == 3) {
        const int alpha = (from[fromTexel / 2] >> (4 * (fromTexel & 1))) & 0xF;
        uint8_t &pair = to[toTexel / 2];
        pair = (uint8_t)((pair & ~(0xF << (4 * (toTexel & 1)))) | alpha << (4 * (toTexel & 1)));
    } else if (kind == 4 || kind == 5) {
        uint64_t fromBits = 0, toBits = 0;
        for (int b = 0; b < 6; b++) {
            fromBits |= (uint64_t)from[2 + b] << (8 * b);
            toBits |= (uint64_t)to[2 + b] << (8 * b);
        }
        const uint64_t alpha = (fromBits >> (3 * fromTexel)) & 7;
        toBits = (toBits & ~((uint64_t)7 << (3 * toTexel))) | alpha << (3 * toTexel);
        for (int b = 0; b < 6; b++) to[2 + b] = (uint8_t)(toBits >> (8 * b));
    }
}

// Fills one level of a tile from the same level of a block picture of the
// tile's format. (pictureX, pictureY) is the picture texel at the tile's
// corner and (usedWidth, usedHeight) the part of the tile the picture covers,
// both at the first level. Each block of the tile takes the end values of the
// picture block its texels come from, with the texels moved into place, so
// that a tile whose level is smaller than a block still shows its own part;
// texels past the covered part repeat its last column and row. false when a
// block of the tile would need texels of two picture blocks.
bool WriteBlockLevel(const RasterImage &image, int level, int pictureX, int pictureY, int usedWidth, int usedHeight,
                     int textureWidth, int textureHeight, uint8_t *bits, int pitch) {
    const int kind = (int)image.format.blockFormat, blockBytes = BlockBytes(kind);
    const uint8_t *levelData = image.pixels;
    for (int i = 0; i < level; i++) levelData += BlockLevelBytes(image, i);
    const int pictureWidth = LevelSide(image.width, level), pictureHeight = LevelSide(image.height, level);
    const int pictureBlocksAcross = (pictureWidth + 3) / 4;
    const int firstX = pictureX >> level, firstY = pictureY >> level;
    // The last picture texels the covered part reaches at this level.
    const int lastX = std::min(pictureWidth - 1, std::max(firstX, (pictureX + usedWidth - 1) >> level));
    const int lastY = std::min(pictureHeight - 1, std::max(firstY, (pictureY + usedHeight - 1) >> level));
    const int tileWidth = LevelSide(textureWidth, level), tileHeight = LevelSide(textureHeight, level);
    for (int by = 0; by < (tileHeight + 3) / 4; by++)
        for (int bx = 0; bx < (tileWidth + 3) / 4; bx++) {
            uint8_t *block = bits + (int64_t)by * pitch + (int64_t)bx * blockBytes;
            const uint8_t *source = nullptr;
            for (int texel = 0; texel < 16; texel++) {
                const int tileX = std::min(bx * 4 + (texel & 3), tileWidth - 1);
                const int tileY = std::min(by * 4 + texel / 4, tileHeight - 1);
                const int x = std::min(firstX + tileX, lastX), y = std::min(firstY + tileY, lastY);
                const uint8_t *from = levelData + ((int64_t)(y / 4) * pictureBlocksAcross + x / 4) * blockBytes;
                if (!source) {
                    source = from;
                    memcpy(block, source, (size_t)blockBytes);
                } else if (from != source) {
                    return false;
                }
                MoveBlockTexel(source, (y & 3) * 4 + (x & 3), block, texel, kind);
            }
        }
    return true;
}

// A tile of a compressed format from a block picture of that format, level by
// level. Blocks are copied only into a whole tile, and only levels the
// picture carries.
int WriteBlockLevels(const TransferJob &job, IDirect3DTexture9 *texture, const TextureTile &t, const TilePart &p,
                     int levels) {
    const RasterImage &image = *job.image;
    if (image.format.blockFormat == 0) {
        // Nothing is written; this is no failure.
        LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    const bool whole = p.tileLeft == 0 && p.tileTop == 0 && p.srcRight - p.srcLeft == t.usedWidth &&
                       p.srcBottom - p.srcTop == t.usedHeight;
    if (!whole) return LogWrite("DXTフォーマットのテクスチャにはテクスチャ全体分の画像しか転送できません\n");
    if (BlockLevelsHeld(image) < levels)
        return LogWrite("DXTフォーマットの画像のミップマップがテクスチャのミップマップの数に足りません\n");
    for (int level = 0; level < levels; level++) {
        D3DLOCKED_RECT locked;
        if (FAILED(DeviceLockRect(texture, (UINT)level, &locked, nullptr, 0, OnLoadingThread())))
            return LogWrite(levels > 1 ? "ミップマップテクスチャのロックに失敗しました\n" : "テクスチャのロックに失敗しました\n");
        const bool written = WriteBlockLevel(image, level, p.srcLeft, p.srcTop, t.usedWidth, t.usedHeight,
                                             t.textureWidth, t.textureHeight, static_cast<uint8_t *>(locked.pBits),
                                             locked.Pitch);
        DeviceUnlockRect(texture, (UINT)level, OnLoadingThread());
        if (!written) return LogWrite("DXTフォーマットの画像を４×４ブロックの境目でない位置から転送することはできません\n");
    }
    return 0;
}

// One level: lock the covered rectangle (with the edge texel) and write it.
int WriteSingleLevel(const TransferJob &job, IDirect3DTexture9 *texture, const TextureTile &t, const TilePart &p) {
    const int width = p.srcRight - p.srcLeft, height = p.srcBottom - p.srcTop;
    const bool column = p.tileLeft + width == t.usedWidth && t.textureWidth > t.usedWidth;
    const bool row = p.tileTop + height == t.usedHeight && t.textureHeight > t.usedHeight;
    RECT rect = {p.tileLeft, p.tileTop, p.tileLeft + width + (column ? 1 : 0), p.tileTop + height + (row ? 1 : 0)};
    D3DLOCKED_RECT locked;
    if (FAILED(DeviceLockRect(texture, 0, &locked, &rect, 0, OnLoadingThread()))) return LogWrite("テクスチャのロックに失敗しました\n");
    uint8_t *bits = static_cast<uint8_t *>(locked.pBits);
    Convert(job, bits, locked.Pitch, p);
    FillEdges(bits, locked.Pitch, job.format.pixelBytes, width, height, column, row);
    DeviceUnlockRect(texture, 0, OnLoadingThread());
    return 0;
}

// Several levels: level 0 is built in memory at the texture's size and each
// further level is halved from the one before.
int WriteMipLevels(const TransferJob &job, IDirect3DTexture9 *texture, const TextureTile &t, const TilePart &p,
                   int levels) {
    const int width = p.srcRight - p.srcLeft, height = p.srcBottom - p.srcTop;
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
        if (FAILED(DeviceLockRect(texture, (UINT)level, &locked, nullptr, 0, OnLoadingThread()))) {
            result = LogWrite("ミップマップテクスチャのロックに失敗しました\n");
            break;
        }
        for (int y = 0; y < h; y++)
            memcpy(static_cast<uint8_t *>(locked.pBits) + (int64_t)y * locked.Pitch, buffer + (int64_t)y * pitch,
                   (size_t)w * bytes);
        DeviceUnlockRect(texture, (UINT)level, OnLoadingThread());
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
    // A texture that could not be made again after a rebuild.
    if (!t.texture) return LogWrite("テクスチャが存在しないため画像を転送できません\n");
    IDirect3DTexture9 *target = t.texture;
    IDirect3DTexture9 *staging = nullptr;
    D3DSURFACE_DESC desc;
    t.texture->GetLevelDesc(0, &desc);
    if (desc.Pool != D3DPOOL_MANAGED) {
        staging = BorrowStaging(t.textureWidth, t.textureHeight, set.mipLevels, desc.Format);
        if (!staging) return -1;
        target = staging;
    }
    int result = job.format.blockFormat ? WriteBlockLevels(job, target, t, p, set.mipLevels)
                 : set.mipLevels > 1    ? WriteMipLevels(job, target, t, p, set.mipLevels)
                                        : WriteSingleLevel(job, target, t, p);
    if (staging) {
        if (result == 0 && FAILED(DeviceUpdateTexture(gGraphics.device, staging, t.texture, OnLoadingThread())))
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
    if (FAILED(DeviceCreateTexture(gGraphics.device, (UINT)width, (UINT)height, 1, 0, format, D3DPOOL_SYSTEMMEM,
                                   &memory, OnLoadingThread())))
        return LogWrite("画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    D3DLOCKED_RECT locked;
    if (FAILED(DeviceLockRect(memory, 0, &locked, nullptr, 0, OnLoadingThread()))) {
        memory->Release();
        return LogWrite("テクスチャのロックに失敗しました\n");
    }
    TilePart whole = {left, top, right, bottom, 0, 0};
    Convert(job, static_cast<uint8_t *>(locked.pBits), locked.Pitch, whole);
    DeviceUnlockRect(memory, 0, OnLoadingThread());
    IDirect3DSurface9 *surface = nullptr;
    DeviceGetSurfaceLevel(memory, 0, &surface, OnLoadingThread());
    int result = 0;
    for (int i = 0; i < set.tileCount && result == 0; i++) {
        const TextureTile &t = set.tiles[i];
        int l = imageLeft > t.x ? imageLeft : t.x, tp = imageTop > t.y ? imageTop : t.y;
        int r = imageLeft + width < t.x + t.usedWidth ? imageLeft + width : t.x + t.usedWidth;
        int b = imageTop + height < t.y + t.usedHeight ? imageTop + height : t.y + t.usedHeight;
        if (l >= r || tp >= b) continue;
        RECT from = {l - imageLeft, tp - imageTop, r - imageLeft, b - imageTop};
        POINT to = {l - t.x, tp - t.y};
        if (!t.surface || FAILED(DeviceUpdateSurface(gGraphics.device, surface, &from, t.surface, &to, OnLoadingThread())))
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

int BlockLevelsHeld(const RasterImage &image) {
    if (!image.format.blockFormat) return 0;
    const int64_t size = RasterDataSize(&image);
    const int levels = image.mipCount > 1 ? image.mipCount : 1;
    int64_t used = 0;
    int held = 0;
    while (held < levels && used + BlockLevelBytes(image, held) <= size) used += BlockLevelBytes(image, held++);
    return held;
}

int TransferToGraphImage(const RasterImage *image, const RasterImage *alphaImage, const GraphImage *gi, int x, int y,
                         int clipLeft, int clipTop, int clipRight, int clipBottom, int useTransparent) {
    if (!gi || !image || !image->pixels) return -1;
    // The rectangle of the image the picture covers, cut to the clip.
    const int left = std::max(x, clipLeft), top = std::max(y, clipTop);
    const int right = std::min(x + image->width, clipRight), bottom = std::min(y + image->height, clipBottom);
    if (left >= right || top >= bottom) return 0;
    if (IsSoftImage(&gi->soft))
        return TransferToSoftGraphImage(image, alphaImage, gi, left, top, right, bottom, x, y, useTransparent);
    if (!gGraphics.device) return -1;
    const GraphTextureSet &set = gi->textures;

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

    int result = 0;
    if (set.renderTarget) {
        result = WriteRenderTarget(job, set, left - x, top - y, right - x, bottom - y, left, top);
    } else {
        for (int i = 0; i < set.tileCount && result == 0; i++) {
            const TextureTile &t = set.tiles[i];
            const int l = std::max(left, t.x), tp = std::max(top, t.y);
            const int r = std::min(right, t.x + t.usedWidth), b = std::min(bottom, t.y + t.usedHeight);
            if (l >= r || tp >= b) continue;
            // Positions in the picture, and where they go in the tile.
            TilePart part = {l - x, tp - y, r - x, b - y, l - t.x, tp - t.y};
            result = WriteTile(job, set, t, part);
        }
    }
    if (expanded.pixels) TrackedFree(expanded.pixels);
    if (expandedAlpha.pixels) TrackedFree(expandedAlpha.pixels);
    return result;
}

int TransferToGraph(const RasterImage *image, const RasterImage *alphaImage, int graph, int x, int y,
                    int useTransparent) {
    const GraphRecord *g = GraphOf(graph);
    if (!g || !g->image) return -1;
    // The graph is a rectangle of its image: the picture goes there, cut to it.
    return TransferToGraphImage(image, alphaImage, g->image, g->imageX + x, g->imageY + y, g->imageX, g->imageY,
                                g->imageX + g->width, g->imageY + g->height, useTransparent);
}

} // namespace quill

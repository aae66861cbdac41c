// Planning a graph's picture: which texture format it takes, how many mipmap
// levels, and how it is cut into tiles that the device can hold. No device
// calls here, so that the rules can be tried against any made-up device.
#include "graphics/graph.h"

#include <algorithm>

#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/surface_format.h"

namespace quill {

namespace {
GraphCreateParams DefaultGraphCreateParams() {
    GraphCreateParams p = {};
    p.alphaTest = 1;
    p.managedPool = 1;
    return p;
}
} // namespace

// Like every setting, these outlive restarts of the library.
GraphCreateParams gGraphParams = DefaultGraphCreateParams();

void ResetGraphCreateParams() { gGraphParams = DefaultGraphCreateParams(); }

GraphCreateParams CurrentGraphParams() { return gGraphParams; }

int FullMipChain(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        levels++;
    }
    return levels;
}

namespace {

// Render-target kinds for float and channel-count requests.
int RenderTargetKind(const GraphCreateParams &p) {
    if (p.renderTargetFloat == 0 && (p.renderTargetChannels == 0 || p.renderTargetChannels == 4)) return 0;
    int channels = p.renderTargetChannels == 1 || p.renderTargetChannels == 2 ? p.renderTargetChannels : 4;
    // 6 16-bit integer, 7 16-bit float, 8 32-bit float four channels; 9, 11, 12 one
    // channel (8-bit integer, 16-bit and 32-bit float); 13, 15, 16 two channels.
    if (channels == 4) return p.renderTargetFloat == 1 ? 7 : p.renderTargetFloat == 2 ? 8 : 6;
    int base = channels == 1 ? 9 : 13;
    return base + (p.renderTargetFloat == 1 ? 2 : p.renderTargetFloat == 2 ? 3 : 0);
}

} // namespace

TexturePlan PlanGraphImage(const GraphCreateParams &params, const GraphPictureInfo *picture, int hardware,
                           int screenDepth, int width, int height) {
    TexturePlan plan = {};
    if (picture && picture->mipCount > 1) plan.mipLevels = picture->mipCount;
    else if (params.mipLevels == -1) plan.mipLevels = FullMipChain(width, height);
    else plan.mipLevels = params.mipLevels < 1 ? 1 : params.mipLevels;
    if (params.renderTarget) {
        plan.renderTarget = 1;
        plan.alphaChannel = params.renderTargetAlpha != 0;
        plan.mipLevels = 1;
        plan.multisampleCount = params.multisampleCount;
        plan.multisampleQuality = params.multisampleQuality;
        plan.formatKind = RenderTargetKind(params);
    } else {
        plan.managedPool = params.managedPool;
        plan.alphaChannel = params.alphaChannel || (picture && picture->hasAlpha);
        plan.alphaTest = params.alphaTest;
        plan.blendGraph = params.blendGraph;
        if (picture) plan.paletteBits = picture->paletteBits;
    }
    if (hardware) {
        plan.hardware = 1;
        plan.bitDepth = params.bitDepth ? params.bitDepth : plan.alphaChannel ? 32 : screenDepth;
        if (plan.alphaChannel) plan.alphaTest = 0;
        if (!params.renderTarget) plan.formatKind = picture ? picture->blockFormat : 0;
        // Blocks cannot be made from pixels: a compressed picture with fewer
        // levels than the graph's mipmaps is held uncompressed, its levels
        // made from the first one.
        if (plan.formatKind >= 1 && plan.formatKind <= 5 && plan.mipLevels > std::max(1, picture->mipCount))
            plan.formatKind = 0;
    } else {
        plan.bitDepth = params.bitDepth ? params.bitDepth : screenDepth;
        plan.softwareOnly = 1;
        plan.alphaTest = 0;
        plan.mipLevels = 1;
    }
    return plan;
}

int ChooseFormatSlot(const TexturePlan &plan) {
    if (plan.formatKind >= 1 && plan.formatKind <= 5) return FORMAT_DXT1 + plan.formatKind - 1;
    // Render-target float and channel kinds sit eight slots further on.
    if (plan.formatKind > 5) return plan.formatKind + 8;
    int d16 = plan.bitDepth == 16;
    if (plan.renderTarget)
        return plan.alphaChannel || plan.alphaTest ? FORMAT_TARGET_ALPHA_32 : d16 ? FORMAT_TARGET_16 : FORMAT_TARGET_32;
    if (plan.alphaChannel) return d16 ? FORMAT_ALPHA_16 : FORMAT_ALPHA_32;
    if (plan.alphaTest) return d16 ? FORMAT_ALPHA_TEST_16 : FORMAT_ALPHA_TEST_32;
    return d16 ? FORMAT_TEXTURE_16 : FORMAT_TEXTURE_32;
}

std::vector<int> SplitTextureLength(int length, const TilingCaps &caps, int userMax, int forcePow2, int allowSplit) {
    std::vector<int> tiles;
    const int m = userMax > 0 ? userMax : caps.maxSize;
    if ((!caps.pow2Required || caps.nonPow2Conditional) && !forcePow2 && length <= m) {
        tiles.push_back(length);
        return tiles;
    }
    if (length <= 8) {
        tiles.push_back(8);
        return tiles;
    }
    int e = m;
    while (e > 8 && e > length) e /= 2;
    bool split = (allowSplit && (userMax > 0 || length > caps.screenWidth)) || 2 * e > m;
    if (!split) {
        tiles.push_back(e >= length ? e : 2 * e);
        return tiles;
    }
    int rest = length;
    for (;;) {
        tiles.push_back(e);
        rest -= e;
        if (rest <= 0) break;
        if (e * 3 / 4 >= rest || e == m) {
            while (e > rest && e > 8) e /= 2;
            continue;
        }
        // The rest is more than three quarters of e: one tile of 2e covers it.
        tiles.back() = 2 * e;
        break;
    }
    size_t n = tiles.size();
    if (n >= 2 && tiles[n - 1] == tiles[n - 2] && tiles[n - 1] * 2 <= m) {
        tiles.pop_back();
        tiles.back() *= 2;
    }
    return tiles;
}

std::vector<TextureTile> PlanTextureTiles(int width, int height, const TilingCaps &caps, const TexturePlan &plan,
                                          const GraphCreateParams &params) {
    int allowSplit = !params.noSplit && !plan.renderTarget;
    const bool blocks = plan.formatKind >= 1 && plan.formatKind <= 5;
    // A device that takes other sizes only conditionally takes them without
    // mipmaps and compression only.
    int forcePow2 = (plan.renderTarget && plan.alphaChannel) ||
                    (caps.pow2Required && caps.nonPow2Conditional && (plan.mipLevels > 1 || blocks));
    // A user maximum beyond the device's counts as set, at the device's size.
    int userMax = params.userMaxTextureSize > caps.maxSize ? caps.maxSize : params.userMaxTextureSize;
    std::vector<int> columns = SplitTextureLength(width, caps, userMax, forcePow2, allowSplit);
    std::vector<int> rows = SplitTextureLength(height, caps, userMax, forcePow2, allowSplit);
    std::vector<TextureTile> tiles;
    int y = 0;
    for (int h : rows) {
        int x = 0;
        for (int w : columns) {
            // A device that takes only square textures gets squares of the shorter side.
            int side = caps.squareOnly ? std::min(w, h) : 0;
            for (int sy = 0; sy < h; sy += caps.squareOnly ? side : h)
                for (int sx = 0; sx < w; sx += caps.squareOnly ? side : w) {
                    TextureTile t = {};
                    t.x = x + sx, t.y = y + sy;
                    t.textureWidth = caps.squareOnly ? side : w;
                    t.textureHeight = caps.squareOnly ? side : h;
                    // Compressed textures are made of whole 4 x 4 blocks.
                    if (blocks) t.textureWidth = (t.textureWidth + 3) & ~3, t.textureHeight = (t.textureHeight + 3) & ~3;
                    t.usedWidth = std::min(t.textureWidth, width - t.x);
                    t.usedHeight = std::min(t.textureHeight, height - t.y);
                    if (t.usedWidth > 0 && t.usedHeight > 0) tiles.push_back(t);
                }
            x += w;
        }
        y += h;
    }
    std::stable_sort(tiles.begin(), tiles.end(), [](const TextureTile &a, const TextureTile &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return tiles;
}

TilingCaps DeviceTilingCaps() {
    TilingCaps caps = {};
    caps.maxSize = gGraphics.capability.maxTextureSize > 0 ? gGraphics.capability.maxTextureSize : 256;
    caps.pow2Required = gGraphics.capability.pow2Required;
    caps.nonPow2Conditional = gGraphics.capability.nonPow2Conditional;
    caps.squareOnly = gGraphics.capability.squareOnly;
    caps.screenWidth = ScreenWidth();
    return caps;
}

} // namespace quill

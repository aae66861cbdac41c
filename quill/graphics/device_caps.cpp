// Capability derivation: a pure function of the device's caps record, so that
// devices other than the one at hand can be described to it.
#include "graphics/device_caps.h"

#include "frame/log.h"

namespace quill {

// A shader version keeps major and minor in its low 16 bits. For example, 0xFFFE0300 masks to
// 0x0300, which passes, while version 1.1 gives 0x0101, which fails. Both the vertex and the pixel
// version must reach 2.0.
int ChooseMixedVertexProcessing(const D3DCAPS9 &halCaps) {
    return (halCaps.VertexShaderVersion & 0xFFFF) >= 0x0200 && (halCaps.PixelShaderVersion & 0xFFFF) >= 0x0200;
}

void DeriveDeviceCapability(const D3DCAPS9 &caps, int mixedVertexProcessing, DeviceCapability *out) {
    // The count is clamped at 16. A driver reporting 4 gives 4, and one reporting 32 gives 16.
    out->simultaneousTargets = caps.NumSimultaneousRTs < 16 ? (int)caps.NumSimultaneousRTs : 16;
    out->tempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
    out->nativeSubtract = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
    out->nonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    out->pow2Required = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    out->squareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    // Some drivers report no limit at all; 256 is what every device can hold.
    out->maxTextureWidth = caps.MaxTextureWidth ? (int)caps.MaxTextureWidth : 256;
    out->maxTextureHeight = caps.MaxTextureHeight ? (int)caps.MaxTextureHeight : 256;
    // For example, 8192 x 4096 gives 4096, and a driver reporting a width of 0 with a height of
    // 2048 gives 256.
    out->maxTextureSize = out->maxTextureWidth < out->maxTextureHeight ? out->maxTextureWidth : out->maxTextureHeight;
    // Under software vertex processing both flags stay 0 whatever the caps report, so SetupShaders
    // never turns on programmable shaders for such a device.
    out->vertexShader2 = mixedVertexProcessing && (caps.VertexShaderVersion & 0xFFFF) >= 0x0200;
    out->pixelShader2 = mixedVertexProcessing && (caps.PixelShaderVersion & 0xFFFF) >= 0x0200;
}

void LogDeviceCapability(const DeviceCapability &capability, const D3DCAPS9 &caps, int mixedVertexProcessing,
                         DWORD halVertexShaderVersion) {
    LogPrintf("同時にレンダリングできるバッファの数:%d", capability.simultaneousTargets);
    LogPrintf("最大テクスチャサイズ　幅:%d 高さ:%d", capability.maxTextureWidth, capability.maxTextureHeight);
    LogPrintf("テクスチャステージテンポラリレジスタ：%s", capability.tempRegister ? "使用可" : "使用不可");
    LogPrintf("減算合成のハードウェア対応：%s", capability.nativeSubtract ? "ネイティブ" : "エミュレート");
    // In mixed mode the created device's caps already give the hardware vertex shader version.
    // Otherwise they give the emulated one, so the HAL version read before creation is logged as
    // the hardware version.
    if (mixedVertexProcessing) {
        LogPrintf("ハードウェア頂点シェーダーバージョンコード：%x", (unsigned)(caps.VertexShaderVersion & 0xFFFF));
        LogWrite("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
    } else {
        LogPrintf("ハードウェア頂点シェーダーバージョンコード：%x", (unsigned)(halVertexShaderVersion & 0xFFFF));
        LogPrintf("エミュレーション頂点シェーダーバージョンコード：%x", (unsigned)(caps.VertexShaderVersion & 0xFFFF));
    }
    LogPrintf("ピクセルシェーダーバージョンコード：%x", (unsigned)(caps.PixelShaderVersion & 0xFFFF));
}

} // namespace quill

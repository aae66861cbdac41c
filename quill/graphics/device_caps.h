// What the graphics subsystem needs to know about a device, derived from its
// capability record, and the choice of vertex processing.
#ifndef QUILL_GRAPHICS_DEVICE_CAPS_H
#define QUILL_GRAPHICS_DEVICE_CAPS_H

#include <d3d9.h>

namespace quill {

struct DeviceCapability {
    int simultaneousTargets; // at most 16
    int tempRegister;        // D3DPMISCCAPS_TSSARGTEMP
    int nativeSubtract;      // D3DPMISCCAPS_BLENDOP; 0: subtraction is emulated
    int nonPow2Conditional;
    int pow2Required;
    int squareOnly; // D3DPTEXTURECAPS_SQUAREONLY
    int maxTextureWidth, maxTextureHeight; // 0 from the driver becomes 256
    int maxTextureSize;                    // the smaller of the two
    int vertexShader2, pixelShader2;       // version 2.0 or more (hardware vertex processing only)
};

// 1 when the HAL caps allow mixed vertex processing (both shader versions 2.0 or more).
int ChooseMixedVertexProcessing(const D3DCAPS9 &halCaps);

// The capability fields of a created device.
void DeriveDeviceCapability(const D3DCAPS9 &caps, int mixedVertexProcessing, DeviceCapability *out);

// Writes the capability lines. halVertexShaderVersion is the version the HAL
// reported before the device was created.
void LogDeviceCapability(const DeviceCapability &capability, const D3DCAPS9 &caps, int mixedVertexProcessing,
                         DWORD halVertexShaderVersion);

} // namespace quill

#endif

// Test hooks (tests only): graphics' state set the way no program can.
#ifndef QUILL_GRAPHICS_TEST_HOOKS_H
#define QUILL_GRAPHICS_TEST_HOOKS_H

#include <d3d9.h>
#include <stdint.h>

#include "graphics/graphics.h"

namespace quill {

// The screen's surface format as graphics believes it (a made-up one).
void SetScreenFormatForTest(D3DFORMAT format);
// 1: devices are made without the Ex interface, as on systems before Vista.
void SetPlainDeviceForTest(int plain);
// The 320 x 240 emulation flag alone.
void SetEmulate320ForTest(int emulate);
// The requested screen mode as a whole record, to change and put back.
ScreenSettings ScreenSettingsForTest();
void SetScreenSettingsForTest(const ScreenSettings &settings);
// The display's period and the moment of the last blank, in microseconds.
void SetVBlankTimingForTest(int64_t period, int64_t lastBlank);
// 0: subtraction is emulated as on a device without reverse subtraction.
void SetNativeSubtractForTest(int native);
// 0 nearest, 1 bilinear.
void SetFilterModeForTest(int mode);
// Depth testing and writing of 2D drawing, and the depth it draws at.
void SetDepthForTest(int enable2D, int write2D, float depth);
// Forgets the vertices waiting in the batch without drawing them.
void DropBatchForTest();
// 1: no Direct3D object can be had / every device creation fails, as on a
// machine without a usable Direct3D.
void FailGraphicsForTest(int failDirect3D, int failDeviceCreation);
// The next `count` textures made for graphs are refused, as by a device out of memory.
void FailGraphTexturesForTest(int count);

} // namespace quill

#endif

// Test hooks: graphics' state set directly, for tests that need a state no
// program can bring about (a made-up screen format, a display period).
#include "graphics/test_hooks.h"

#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vblank.h"

namespace quill {

// Only the stored value changes; no device or format table is touched by this call.
void SetScreenFormatForTest(D3DFORMAT format) { gGraphics.screenFormat = format; }

void SetPlainDeviceForTest(int plain) { gGraphics.exDisabled = plain; }

void SetEmulate320ForTest(int emulate) { gScreen.emulate320 = emulate; }

ScreenSettings ScreenSettingsForTest() { return gScreen; }

// Replaces the whole record; paired with ScreenSettingsForTest, a test can save the settings and
// later put them back.
void SetScreenSettingsForTest(const ScreenSettings &settings) { gScreen = settings; }

// A period of -1 marks it unknown, and WaitVBlankPaced then uses its fixed 4000-microsecond
// threshold.
void SetVBlankTimingForTest(int64_t period, int64_t lastBlank) {
    gVBlank.period = period;
    gVBlank.lastBlank = lastBlank;
}

void SetNativeSubtractForTest(int native) { gGraphics.capability.nativeSubtract = native; }

void SetFilterModeForTest(int mode) { gDraw.filterMode = mode; }

void SetDepthForTest(int enable2D, int write2D, float depth) {
    gDraw.zEnable2D = enable2D;
    gDraw.zWrite2D = write2D;
    gDraw.drawDepth = depth;
}

// Only the count is reset, so the queued vertices are never drawn.
void DropBatchForTest() { gBatch.count = 0; }

void FailGraphicsForTest(int failDirect3D, int failDeviceCreation) {
    gGraphicsTestHooks.failDirect3D = failDirect3D;
    gGraphicsTestHooks.failDeviceCreation = failDeviceCreation;
}

// The count is stored here and used up elsewhere as graph textures are made.
void FailGraphTexturesForTest(int count) { gGraphTextureFailuresForTest = count; }

} // namespace quill

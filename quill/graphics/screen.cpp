// Presenting, clearing and choosing the draw target.
//
// Without a device there is nothing to present or select; clearing without a
// device does nothing.
#include "graphics/graphics.h"

namespace {
GraphicsRestoreRoutine gRestoreRoutine = nullptr;
}

int SelectDrawTarget(int) { return -1; }

int CurrentDrawTarget() { return QUILL_FRONT_SCREEN; }

int PresentScreen() { return -1; }

int ClearScreen(const RECT *) { return 0; }

int IsPresenting() { return 0; }

int RebuildGraphicsDevice() { return -1; }

int ReleaseGraphicsForDeactivation() { return 0; }

int SetGraphicsRestoreRoutine(GraphicsRestoreRoutine routine) {
    gRestoreRoutine = routine ? routine : ReloadAllGraphs;
    return 0;
}

int HasGraphicsRestoreRoutine() { return gRestoreRoutine != nullptr; }

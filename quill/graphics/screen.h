// The draw target, its draw region, and reading its pixels.
#ifndef QUILL_GRAPHICS_SCREEN_H
#define QUILL_GRAPHICS_SCREEN_H

#include <windows.h>
#include <d3d9.h>

#include "image/raster_image.h"
#include "image/soft_image.h"

namespace quill {

struct DrawTargetState {
    int target;          // QUILL_FRONT_SCREEN, QUILL_BACK_SCREEN or a graph
    int width, height;   // size of the target
    int left, top, right, bottom; // the draw region
    int regionEmpty;
    int rawRegion[4];    // as last given to SetDrawRegion
    int regionSet;
    int presenting;
    int timerRunning;
    int frontDrawn; // drawing reached the screens since the last present
    unsigned presentCount;    // presents that reached the window
    uint32_t lastPresentTime; // millisecond clock of the last of them
};

extern DrawTargetState gTarget;

// Pixels of a rectangle of the draw target; rect null = the whole target.
int OpenDrawTargetPixels(const RECT *rect, RasterImage *image, int target, int readOnly, int renderTargetIndex);
int CloseDrawTargetPixels();
int SetDrawRegion(int x1, int y1, int x2, int y2);
int DrawTargetSize(int *width, int *height);
// The draw region; false when it is empty (nothing can be drawn).
bool CurrentDrawRegion(RECT *region);
int LogicalScreenSize(int *width, int *height);
// Render target 1 and up (index 0 is SelectDrawTarget). -1 without programmable shaders.
int SelectExtraDrawTarget(int index, int target);
// Detaches render targets 1 and up (after a screen-mode change).
void DetachExtraDrawTargets();
// Selects again the extra render targets (after a device rebuild).
void ReselectExtraDrawTargets();
// Fills a rectangle of a software image (null: all of it) with the background colour.
void FillWithBackground(SoftImage *image, const RECT *rect);
// A graph is being deleted: a draw target that names it goes back to the
// front screen (index 0) or to none (the extra indices).
void ForgetGraphDrawTarget(int graph);
// A present reached the window: the frame clock notes its time (frame_pacing.cpp).
void NoteFrameTime();
// Forgets the target and region (graphics shut-down).
void ResetDrawTargetState();
// A graph that can be drawn on (a drawable graph that is its whole picture), or null.
struct GraphRecord *DrawableGraph(int handle);
// The surface drawing into such a graph goes to.
IDirect3DSurface9 *GraphSurface(const struct GraphRecord *g);

} // namespace quill

#endif

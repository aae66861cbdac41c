// Graphics as the rest of the library sees it: the requested screen mode and
// the hooks that start-up, the window and the pump call.
#ifndef QUILL_GRAPHICS_GRAPHICS_H
#define QUILL_GRAPHICS_GRAPHICS_H

#include <windows.h>
#include <stdint.h>

#include "quill.h"

namespace quill {

// The requested screen mode, set before start-up or by ApplyScreenMode. It
// lives for the whole process; graphics shut-down never clears it.
struct ScreenSettings {
    int width, height;  // 0 = default (640 x 480)
    int depth;          // 16 or 32; 0 = 16
    int refreshRate;    // 0 = the driver's default
    int emulate320;     // full screen at 320 x 240 shown on a 640 x 480 mode
    int emulate320Fallback; // the display refused 320 x 240; 640 x 480 is used
    int allow320Emulation;
    int vsyncWait;
    double extendRateX, extendRateY; // window-size multipliers in window mode
    unsigned backgroundColor;        // 0x00RRGGBB, used by the clears
};

extern ScreenSettings gScreen;

int ScreenWidth();
int ScreenHeight();
// The colour depth in bits (16 when unset).
int ScreenDepth();
// 1 when the desktop offers the mode (width, height, bits per pixel).
int HasDisplayMode(int width, int height, int bits);

// Graphics' calls into the subsystems drawn on top of it. Each fills its own
// entries when the library starts; an entry nobody filled does nothing.
struct GraphicsHooks {
    // Text.
    int (*graphicsStarted)();  // the device is up: fonts may be made
    int (*graphicsStopping)(); // every font goes before the device
    int (*deviceRestored)();   // the device came back: fonts are made again
    int (*modeChanging)();     // the screen mode changes: the default font is noted...
    int (*modeChanged)();      // ...and made again in the new mode
    // Input.
    int (*deviceReopening)(); // the device is opened again: input starts afresh
    // Movies.
    // Opens a movie file: its handle, or -1 (logged). *alphaMode may be
    // cleared when the movie cannot carry alpha; the size is the frame's.
    int (*openMovie)(int *alphaMode, const char *path, int *width, int *height, int fromWorker);
    int (*showMovie)(int movie, int graph); // the graph shows the movie's frames from now on
    int (*updateMovie)(int movie);          // before the movie's graph is drawn
    int (*freeMovie)(int movie);
    int (*endMovies)();            // graphics stops: every movie goes before the graphs
    int (*releaseMovieSurfaces)(); // the device's objects are released...
    int (*restoreMovieSurfaces)(); // ...and made again
};

// Takes over every entry of hooks that is not null.
void AddGraphicsHooks(const GraphicsHooks &hooks);
// Fills the window's hooks with graphics' entries.
void RegisterGraphicsWindowHooks();
// Before full screen: -1 when the display has no mode for the requested
// screen (320 x 240 may be emulated on 640 x 480, and is switched on here).
int PrepareFullScreen();

int StartGraphics();
int StopGraphics();
// Re-creates the device for the window mode and the given screen mode; -1 in
// width, height, depth or refresh keeps the current value. force = 1 rebuilds
// even when nothing changed.
int ApplyScreenMode(int width, int height, int depth, int force, int refresh);
// 1 while drawing goes through Direct3D (not the software renderer).
int IsHardwareMode();
// 1 while the Direct3D device exists (it is away while full screen is inactive).
int HasGraphicsDevice();
// The window-size multipliers of window mode.
void WindowExtendRate(double *x, double *y);
// The window's client area in window mode: the screen times those multipliers.
SIZE WindowClientSize();
// Full screen at 320 x 240 is shown on a 640 x 480 mode.
void SwitchOn320Emulation();
// 1 when the Direct3D device reports that it was lost.
int IsGraphicsDeviceLost();
int RebuildGraphicsDevice();
// Full screen losing the focus: device resources released and the device closed.
int ReleaseGraphicsForDeactivation();
// The window became active again: rebuilds the device when it was released or lost.
int RestoreGraphicsOnActivation();
// Releases the device objects of graphs, movies, buffers and shaders (their records stay).
void ReleaseDeviceResources();
// Software mode: makes the screen image when there is none (after a rebuild fell back).
void MakeScreenImageIfMissing();

typedef int (*GraphicsRestoreRoutine)(void);
// nullptr installs the default routine, which reloads every graph.
int SetGraphicsRestoreRoutine(GraphicsRestoreRoutine routine);
int HasGraphicsRestoreRoutine();
int ReloadAllGraphs();


// The current draw target (QUILL_FRONT_SCREEN, QUILL_BACK_SCREEN or a graph).
int CurrentDrawTarget();
// 1 while PresentScreen runs.
int IsPresenting();
// Answers a repaint of the window: the front screen as it is drawn, else the
// last frame the program flipped (never a back screen in the middle of a frame).
int RepaintScreen();
// Milliseconds since a present last reached the window; 0xFFFFFFFF before the first.
uint32_t MillisecondsSincePresent();

} // namespace quill

#endif

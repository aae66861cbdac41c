// The two tables of hooks between graphics and its neighbours: the one through
// which graphics calls the subsystems above it, and graphics' entries in the
// window's table.
#include "graphics/hooks.h"

#include "frame/hook_entry.h"
#include "quill.h"
#include "window/window.h"

namespace quill {

namespace {

// The default for every entry returning int with no arguments, so an unfilled hook is always
// callable.
int Nothing() { return 0; }

// The unfilled movie opener returns -1, so opening a movie fails when no movie subsystem was
// added.
int NoMovie(int *, const char *, int *, int *, int) { return -1; }
int NothingFor(int) { return 0; }
int NothingShown(int, int) { return 0; }

// Filled by position: the entries must stay in the declaration order of GraphicsHooks, with six
// plain entries first, then the movie ones.
GraphicsHooks gUpper = {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, NoMovie, NothingShown,
                        NothingFor, NothingFor, Nothing,  Nothing, Nothing};

SIZE ScreenSize() { return {ScreenWidth(), ScreenHeight()}; }

SIZE ClientSize() { return WindowClientSize(); }

// -1 keeps the current width, height, depth and refresh rate, and force = 1 rebuilds the device
// for the window mode even when nothing changed.
int ApplyWindowMode() { return ApplyScreenMode(-1, -1, -1, 1, -1); }

int BackScreenShown() { return CurrentDrawTarget() == QUILL_BACK_SCREEN; }

} // namespace

// Callers call the entries directly, with no null check.
const GraphicsHooks &UpperHooks() { return gUpper; }

// A null entry in hooks leaves the current one in place. A field added to GraphicsHooks needs a
// line here and an entry in gUpper.
void AddGraphicsHooks(const GraphicsHooks &hooks) {
    TakeOverHook(gUpper.graphicsStarted, hooks.graphicsStarted);
    TakeOverHook(gUpper.graphicsStopping, hooks.graphicsStopping);
    TakeOverHook(gUpper.deviceRestored, hooks.deviceRestored);
    TakeOverHook(gUpper.modeChanging, hooks.modeChanging);
    TakeOverHook(gUpper.modeChanged, hooks.modeChanged);
    TakeOverHook(gUpper.deviceReopening, hooks.deviceReopening);
    TakeOverHook(gUpper.openMovie, hooks.openMovie);
    TakeOverHook(gUpper.showMovie, hooks.showMovie);
    TakeOverHook(gUpper.updateMovie, hooks.updateMovie);
    TakeOverHook(gUpper.freeMovie, hooks.freeMovie);
    TakeOverHook(gUpper.endMovies, hooks.endMovies);
    TakeOverHook(gUpper.releaseMovieSurfaces, hooks.releaseMovieSurfaces);
    TakeOverHook(gUpper.restoreMovieSurfaces, hooks.restoreMovieSurfaces);
}

void RegisterGraphicsWindowHooks() {
    // Zero-initialised, so every window entry not set below stays null.
    WindowHooks hooks = {};
    hooks.screenSize = ScreenSize;
    hooks.clientSize = ClientSize;
    hooks.prepareFullScreen = PrepareFullScreen;
    hooks.applyWindowMode = ApplyWindowMode;
    hooks.backScreenShown = BackScreenShown;
    hooks.repaintScreen = RepaintScreen;
    hooks.presenting = IsPresenting;
    hooks.millisecondsSincePresent = MillisecondsSincePresent;
    hooks.hasRestoreRoutine = HasGraphicsRestoreRoutine;
    hooks.hardwareMode = IsHardwareMode;
    hooks.rebuildDevice = RebuildGraphicsDevice;
    hooks.restoreOnActivation = RestoreGraphicsOnActivation;
    hooks.releaseOnDeactivation = ReleaseGraphicsForDeactivation;
    AddWindowHooks(hooks);
}

} // namespace quill

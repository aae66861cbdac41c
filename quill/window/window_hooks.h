// The hooks table as the window's own files call it.
#ifndef QUILL_WINDOW_WINDOW_HOOKS_H
#define QUILL_WINDOW_WINDOW_HOOKS_H

#include "window/window.h"

namespace quill {

// Every entry is callable: those no subsystem filled do nothing.
const WindowHooks &Hooks();

} // namespace quill

#endif

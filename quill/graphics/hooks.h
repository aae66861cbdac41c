// The hooks table as graphics' own files call it.
#ifndef QUILL_GRAPHICS_HOOKS_H
#define QUILL_GRAPHICS_HOOKS_H

#include "graphics/graphics.h"

namespace quill {

// Every entry is callable: those no subsystem filled do nothing.
const GraphicsHooks &UpperHooks();

} // namespace quill

#endif

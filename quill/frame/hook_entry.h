// Filling a table of hooks entry by entry: several subsystems fill one table,
// each only the entries it owns.
#ifndef QUILL_FRAME_HOOK_ENTRY_H
#define QUILL_FRAME_HOOK_ENTRY_H

namespace quill {

// The entry takes the given function unless it is null.
template <typename T> void TakeOverHook(T &entry, T given) {
    if (given) entry = given;
}

} // namespace quill

#endif

// The call guard: admits one thread at a time into LibraryStartup,
// LibraryShutdown and PumpMessages. Re-entrant for its owner, first come first
// served for everybody else; each waiter sleeps on a wake event of its own.
#ifndef QUILL_FRAME_CALL_GUARD_H
#define QUILL_FRAME_CALL_GUARD_H

#include <windows.h>
#include <stdint.h>

namespace quill {

const int kCallGuardWaiters = 4096;

struct CallGuardWaiter {
    uint32_t threadId;
    HANDLE wakeEvent;
};

struct CallGuard {
    int32_t depth;
    int32_t held;
    uint32_t owner;
    CallGuardWaiter waiters[kCallGuardWaiters];
    int32_t created;
    int32_t waiterCount;
    CRITICAL_SECTION lock;
};

extern CallGuard gCallGuard;

void EnterCallGuard();
void LeaveCallGuard();
void DestroyCallGuard();
// 1 when the calling thread is inside the guard.
int CallGuardHeldByMe();
// 1 once the guard's lock exists (the first guarded call made it).
int CallGuardExists();
// How deep its owner is inside the guard; 0 outside.
int CallGuardDepth();

} // namespace quill

#endif

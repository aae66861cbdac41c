// The call guard. Waiters queue in arrival order; leaving wakes only the first.
#include "frame/call_guard.h"

namespace quill {

CallGuard gCallGuard = {0, 0, 0xFFFFFFFFu, {}, 0, 0, {}};

namespace {

// The wake events are made as the queue first reaches their entries: making
// all 4096 at once cost every start-up a long series of system calls, and a
// program seldom has more than one thread waiting.
void CreateGuard() {
    CallGuard &g = gCallGuard;
    g.created = 1;
    for (int i = 0; i < kCallGuardWaiters; i++) {
        g.waiters[i].threadId = 0;
        g.waiters[i].wakeEvent = nullptr;
    }
    g.depth = 0;
    g.held = 0;
    g.owner = 0xFFFFFFFFu;
    g.waiterCount = 0;
    InitializeCriticalSection(&g.lock);
}

} // namespace

void EnterCallGuard() {
    CallGuard &g = gCallGuard;
    if (!g.created) CreateGuard();
    const uint32_t me = GetCurrentThreadId();
    for (;;) {
        EnterCriticalSection(&g.lock);
        const int n = g.waiterCount;
        bool enter = false;
        if (g.held) {
            enter = g.owner == me;
        } else if (n == 0 || g.owner == me) {
            enter = true;
        } else if (g.waiters[0].threadId == me) {
            // Our turn: take the first entry off the queue; its event goes to the freed last slot.
            CallGuardWaiter first = g.waiters[0];
            if (n != 1) {
                for (int i = 1; i < n; i++) g.waiters[i - 1] = g.waiters[i];
                g.waiters[n - 1].wakeEvent = first.wakeEvent;
                g.waiters[n - 1].threadId = 0;
            } else {
                g.waiters[0].threadId = 0;
            }
            g.waiterCount = n - 1;
            enter = true;
        }
        if (enter) {
            g.depth++;
            g.held = 1;
            g.owner = me;
            LeaveCriticalSection(&g.lock);
            return;
        }
        // Queue behind the others: a newcomer never overtakes a queued thread.
        if (n < kCallGuardWaiters && !g.waiters[n].wakeEvent)
            g.waiters[n].wakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // A full queue (or an entry whose event could not be made) is polled.
        if (n == kCallGuardWaiters || !g.waiters[n].wakeEvent) {
            LeaveCriticalSection(&g.lock);
            Sleep(1);
            continue;
        }
        g.waiters[n].threadId = me;
        HANDLE wake = g.waiters[n].wakeEvent;
        g.waiterCount = n + 1;
        LeaveCriticalSection(&g.lock);
        WaitForSingleObject(wake, INFINITE);
        ResetEvent(wake);
    }
}

void LeaveCallGuard() {
    CallGuard &g = gCallGuard;
    if (!g.created) return;
    EnterCriticalSection(&g.lock);
    bool wake = false;
    HANDLE first = nullptr;
    if (g.depth == 1) {
        g.held = 0;
        g.owner = 0xFFFFFFFFu;
        wake = g.waiterCount > 0;
        first = g.waiters[0].wakeEvent;
    }
    if (g.depth > 0) g.depth--;
    LeaveCriticalSection(&g.lock);
    if (wake) {
        SetEvent(first);
        Sleep(0);
    }
}

void DestroyCallGuard() {
    CallGuard &g = gCallGuard;
    if (!g.created) return;
    g.created = 0;
    for (int i = 0; i < kCallGuardWaiters; i++) {
        if (g.waiters[i].wakeEvent) CloseHandle(g.waiters[i].wakeEvent);
        g.waiters[i].wakeEvent = nullptr;
        g.waiters[i].threadId = 0;
    }
    DeleteCriticalSection(&g.lock);
}

int CallGuardHeldByMe() {
    CallGuard &g = gCallGuard;
    return g.created && g.held && g.owner == GetCurrentThreadId();
}

int CallGuardExists() { return gCallGuard.created; }

int CallGuardDepth() { return gCallGuard.depth; }

} // namespace quill

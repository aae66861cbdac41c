// Background loading: a pool of loading threads takes queued loads oldest
// first, and the device calls they need are run by the main thread inside the
// message pump.
//
// Workers that find nothing to do go to sleep and are woken by queueing, by a
// finished main-thread request and by the pump. A sleeping worker waits on its
// own wake event (the first wake resumes the thread, which is created
// suspended): a wake that comes before the worker has gone to sleep is kept,
// never lost.
#include "frame/deferred.h"

#include <string.h>

#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "quill.h"

namespace quill {

namespace {

struct LoadingState {
    int32_t ready;
    uint32_t mainThread;
    volatile LONG exitRequested;
    int32_t threadSlots;
    int32_t wanted;
    LoadWorker workers[kLoadThreadSlots];
    int32_t running;
    MainThreadRequest *mainQueue[kMainQueueSlots];
    int32_t mainPending;
    LoadRequest *loadSlots[kLoadSlots];
    int32_t queued;
    int32_t end;
    CRITICAL_SECTION lock;
};

LoadingState gLoading;
int gAsyncLoad = 0;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(LoadRequest) <= 52, "a request's header fits its room");
#endif

// The system's millisecond clock, as the window's clock reads it (frame sits below the window).
uint32_t Now() { return gSys.timeGetTime ? (uint32_t)(gSys.timeGetTime() & 0x7FFFFFFF) : 0; }

uint8_t *ParamArea(LoadRequest *request) { return reinterpret_cast<uint8_t *>(request + 1); }

// Picks a sleeping worker and wakes it, when fewer than wanted + extra run.
void WakeLoadWorker(int extra) {
    if (!gLoading.ready) return;
    EnterCriticalSection(&gLoading.lock);
    if (gLoading.running < gLoading.wanted + extra) {
        LoadWorker *pick = nullptr;
        // First a worker that was waiting in the middle of a load and may go on, the oldest load first.
        for (LoadWorker &w : gLoading.workers) {
            if (!w.thread || !w.suspended || !w.busy || w.waitingForMain || w.exited || !w.current) continue;
            if (!pick || (int32_t)(w.current->created - pick->current->created) < 0) pick = &w;
        }
        if (!pick) {
            for (LoadWorker &w : gLoading.workers) {
                if (!w.thread || !w.suspended || w.waitingForMain || w.exited) continue;
                if (!pick || (int32_t)(w.suspendedSince - pick->suspendedSince) < 0) pick = &w;
            }
        }
        if (pick) {
        pick->suspended = 0;
        gLoading.running += 1;
        if (!pick->started) {
            pick->started = 1;
            ResumeThread(pick->thread);
        } else {
            SetEvent(pick->wake);
        }
        }
    }
    LeaveCriticalSection(&gLoading.lock);
}

LoadWorker *WorkerOfThread(DWORD id) {
    for (LoadWorker &w : gLoading.workers)
        if (w.thread && w.threadId == id) return &w;
    return nullptr;
}

// Marks the worker asleep (the lock is held) and sleeps once the lock is let go.
void SleepWorker(LoadWorker *w) {
    w->suspended = 1;
    w->suspendedSince = Now();
    gLoading.running -= 1;
    LeaveCriticalSection(&gLoading.lock);
    WaitForSingleObject(w->wake, INFINITE);
}

// The oldest request no worker has taken; on equal times the higher slot. Lock held.
LoadRequest *OldestFreeRequest() {
    LoadRequest *pick = nullptr;
    for (int32_t slot = 0; slot < gLoading.end; slot++) {
        LoadRequest *r = gLoading.loadSlots[slot];
        if (!r || r->taken) continue;
        if (!pick || (int32_t)(r->created - pick->created) <= 0) pick = r;
    }
    return pick;
}

DWORD WINAPI LoadThreadMain(void *param) {
    LoadWorker *self = &gLoading.workers[(intptr_t)param];
    while (!gLoading.exitRequested) {
        EnterCriticalSection(&gLoading.lock);
        LoadRequest *request = gLoading.queued > 0 ? OldestFreeRequest() : nullptr;
        if (request) {
            request->taken = 1;
            self->busy = 1;
            self->current = request;
            LeaveCriticalSection(&gLoading.lock);
            request->work(request);
            EnterCriticalSection(&gLoading.lock);
            RemoveLoadRequest(request->slot, 0);
            self->busy = 0;
            self->current = nullptr;
            LeaveCriticalSection(&gLoading.lock);
            continue;
        }
        // Nothing to take: let a worker that was waiting in the middle of a load go on, and sleep.
        WakeLoadWorker(1);
        if (gLoading.exitRequested) {
            LeaveCriticalSection(&gLoading.lock);
            break;
        }
        SleepWorker(self);
    }
    EnterCriticalSection(&gLoading.lock);
    self->exited = 1;
    gLoading.running -= 1;
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

} // namespace

int StartMainThreadQueue(uint32_t mainThreadId) {
    if (gLoading.ready) return 0;
    InitializeCriticalSection(&gLoading.lock);
    gLoading.mainThread = mainThreadId;
    gLoading.ready = 1;
    return 0;
}

int EndMainThreadQueue() {
    if (!gLoading.ready) return 0;
    DeleteCriticalSection(&gLoading.lock);
    gLoading.ready = 0;
    return 0;
}

int StartLoadThreads(int processors) {
    if (!gLoading.ready) return -1;
    gLoading.threadSlots = kLoadThreadSlots;
    gLoading.wanted = processors - 1 < 1 ? 1 : processors - 1;
    gLoading.exitRequested = 0;
    gLoading.running = 0;
    for (int i = 0; i < kLoadThreadSlots; i++) {
        LoadWorker &w = gLoading.workers[i];
        memset(&w, 0, sizeof w);
        w.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!w.wake) return -1;
        w.thread = CreateThread(nullptr, 0, LoadThreadMain, (void *)(intptr_t)i, CREATE_SUSPENDED, &w.threadId);
        if (!w.thread) return -1;
        SetThreadPriority(w.thread, THREAD_PRIORITY_LOWEST);
        w.suspended = 1;
        w.suspendedSince = Now();
    }
    return 0;
}

int LoadingProcessorCount(int reported) {
    DWORD_PTR processMask = 0, systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) return reported;
    int allowed = 0;
    for (; processMask; processMask &= processMask - 1) allowed++;
    return allowed < reported ? allowed : reported;
}

int EndLoadThreads() {
    if (!gLoading.ready) return 0;
    InterlockedExchange(&gLoading.exitRequested, 1);
    for (LoadWorker &w : gLoading.workers) {
        // A program ended from a loading thread cannot wait for that thread.
        if (w.thread && w.threadId != GetCurrentThreadId()) {
            while (!w.exited) {
                ProcessMainThreadRequests();
                EnterCriticalSection(&gLoading.lock);
                if (gLoading.running == 0) WakeLoadWorker(0);
                LeaveCriticalSection(&gLoading.lock);
                Sleep(1);
            }
            WaitForSingleObject(w.thread, INFINITE);
            CloseHandle(w.thread);
        }
        if (w.wake) CloseHandle(w.wake);
        memset(&w, 0, sizeof w);
    }
    // Loads nobody took are dropped with the queue.
    EnterCriticalSection(&gLoading.lock);
    for (int32_t slot = 0; slot < gLoading.end; slot++) {
        if (gLoading.loadSlots[slot]) TrackedFree(gLoading.loadSlots[slot]);
        gLoading.loadSlots[slot] = nullptr;
    }
    gLoading.queued = gLoading.end = 0;
    gLoading.mainPending = 0;
    gLoading.running = 0;
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

LoadRequest *AllocLoadRequest(int32_t paramBytes) {
    int32_t size = paramBytes + (int32_t)sizeof(LoadRequest);
    LoadRequest *request = paramBytes < 0 ? nullptr : static_cast<LoadRequest *>(TrackedAlloc(size, nullptr, 0));
    if (!request) {
        LogPrintf("非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", size);
        return nullptr;
    }
    memset(request, 0, sizeof *request);
    return request;
}

void FreeLoadRequest(LoadRequest *request) {
    if (request) TrackedFree(request);
}

void AddLoadParamStruct(LoadRequest *request, int32_t *position, const void *data, int32_t size) {
    if (request) {
        uint16_t length = (uint16_t)(size + 2);
        memcpy(ParamArea(request) + *position, &length, 2);
        if (size > 0) memcpy(ParamArea(request) + *position + 2, data, (size_t)size);
    }
    *position += size + 2;
}

void AddLoadParamInt(LoadRequest *request, int32_t *position, int32_t value) {
    if (request) memcpy(ParamArea(request) + *position, &value, 4);
    *position += 4;
}

void AddLoadParamString(LoadRequest *request, int32_t *position, const char *text) {
    AddLoadParamStruct(request, position, text, text ? (int32_t)strlen(text) + 1 : 0);
}

const void *GetLoadParamStruct(LoadRequest *request, int32_t *position) {
    uint16_t length;
    memcpy(&length, ParamArea(request) + *position, 2);
    const void *data = ParamArea(request) + *position + 2;
    *position += length;
    return data;
}

int32_t GetLoadParamInt(LoadRequest *request, int32_t *position) {
    int32_t value;
    memcpy(&value, ParamArea(request) + *position, 4);
    *position += 4;
    return value;
}

const char *GetLoadParamString(LoadRequest *request, int32_t *position) {
    uint16_t length;
    memcpy(&length, ParamArea(request) + *position, 2);
    const void *text = GetLoadParamStruct(request, position);
    return length == 2 ? nullptr : static_cast<const char *>(text);
}

int EnqueueLoadRequest(LoadRequest *request, const char *name) {
    EnterCriticalSection(&gLoading.lock);
    if (gLoading.queued >= kLoadSlots) {
        LeaveCriticalSection(&gLoading.lock);
        AbortWithMessage("非同期読み込みデータの数が許容量を越えました終了します");
    }
    int32_t slot = gLoading.end;
    if (slot == kLoadSlots)
        for (slot = 0; gLoading.loadSlots[slot]; slot++) {}
    request->slot = slot;
    request->taken = 0;
    request->created = Now();
    strncpy(request->name, name ? name : "", sizeof request->name - 1);
    request->name[sizeof request->name - 1] = 0;
    gLoading.loadSlots[slot] = request;
    if (slot == gLoading.end) gLoading.end += 1;
    gLoading.queued += 1;
    WakeLoadWorker(0);
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

int EnqueueLoadForHandle(LoadRequest *request, const char *name, HandleTable *table, int32_t handle) {
    // Holding the queue's lock keeps every worker away until the handle counts as loading.
    EnterCriticalSection(&gLoading.lock);
    if (!LookupHandleAny(table, handle)) {
        LeaveCriticalSection(&gLoading.lock);
        return -1;
    }
    EnqueueLoadRequest(request, name);
    MarkHandleLoading(table, handle, request->slot);
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

int RemoveLoadRequest(int32_t slot, int onlyIfNotTaken) {
    if (!gLoading.ready || slot < 0 || slot >= kLoadSlots) return -1;
    EnterCriticalSection(&gLoading.lock);
    LoadRequest *request = gLoading.loadSlots[slot];
    if (!request) {
        LeaveCriticalSection(&gLoading.lock);
        return -1;
    }
    if (request->taken && onlyIfNotTaken) {
        LeaveCriticalSection(&gLoading.lock);
        return -2;
    }
    gLoading.queued -= 1;
    gLoading.loadSlots[slot] = nullptr;
    if (slot == gLoading.end - 1) {
        while (gLoading.end > 0 && !gLoading.loadSlots[gLoading.end - 1]) gLoading.end--;
    }
    TrackedFree(request);
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

int32_t RunOnMainThread(MainThreadRequest *request) {
    EnterCriticalSection(&gLoading.lock);
    if (gLoading.mainPending >= kMainQueueSlots) {
        LeaveCriticalSection(&gLoading.lock);
        AbortWithMessage("非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    }
    LoadWorker *self = WorkerOfThread(GetCurrentThreadId());
    if (!self) {
        LeaveCriticalSection(&gLoading.lock);
        AbortWithMessage("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    }
    request->result = 0;
    request->worker = (int32_t)(self - gLoading.workers);
    gLoading.mainQueue[gLoading.mainPending] = request;
    gLoading.mainPending += 1;
    self->waitingForMain = 1;
    // Another worker may run while this one waits.
    WakeLoadWorker(1);
    SleepWorker(self);
    return request->result;
}

int ProcessMainThreadRequests() {
    if (!gLoading.ready || GetCurrentThreadId() != gLoading.mainThread) return -1;
    EnterCriticalSection(&gLoading.lock);
    // A request may pump messages itself; the inner pass leaves the queue to the outer one.
    static int processing = 0;
    if (gLoading.mainPending > 0 && !processing) {
        processing = 1;
        uint32_t start = Now();
        while (gLoading.mainPending > 0 && Now() - start <= 2) {
            MainThreadRequest *request = gLoading.mainQueue[0];
            // Only this thread takes requests off the queue, so it may run one without the lock.
            LeaveCriticalSection(&gLoading.lock);
            int32_t result = request->function(request);
            EnterCriticalSection(&gLoading.lock);
            // Off the queue before its worker goes on and may queue its next one.
            gLoading.mainPending -= 1;
            for (int i = 0; i < gLoading.mainPending; i++) gLoading.mainQueue[i] = gLoading.mainQueue[i + 1];
            request->result = result;
            gLoading.workers[request->worker].waitingForMain = 0;
            WakeLoadWorker(0);
        }
        processing = 0;
    }
    // Keep the pool busy.
    int n = gLoading.wanted - 1 > 0 ? gLoading.wanted - 1 : 1;
    if (n > gLoading.queued) n = gLoading.queued;
    for (int i = gLoading.running; i < n; i++) WakeLoadWorker(0);
    LeaveCriticalSection(&gLoading.lock);
    return 0;
}

int LoadRequestsQueued() {
    if (!gLoading.ready) return 0;
    EnterCriticalSection(&gLoading.lock);
    int queued = gLoading.queued;
    LeaveCriticalSection(&gLoading.lock);
    return queued;
}

int OnLoadingThread() {
    if (!gLoading.ready) return 0;
    return WorkerOfThread(GetCurrentThreadId()) != nullptr;
}

int AsyncLoadSetting() { return gAsyncLoad; }

int SetAsyncLoadSetting(int on) {
    gAsyncLoad = on ? 1 : 0;
    return 0;
}

bool AsyncLoadWanted() { return gAsyncLoad && gLoading.ready && gLoading.workers[0].thread && !OnLoadingThread(); }

int RunningLoadWorkers() { return gLoading.running; }

int LoadThreadsWanted() { return gLoading.wanted; }

int MainThreadRequestsWaiting() {
    if (!gLoading.ready) return 0;
    EnterCriticalSection(&gLoading.lock);
    int waiting = gLoading.mainPending;
    LeaveCriticalSection(&gLoading.lock);
    return waiting;
}

int LoadThreadsEnding() { return gLoading.exitRequested ? 1 : 0; }

} // namespace quill

using namespace quill;

int SetUseAsyncLoad(int on) { return SetAsyncLoadSetting(on); }

int GetAsyncLoadCount(void) { return LoadRequestsQueued(); }

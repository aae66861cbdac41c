// Background loading and the requests that loading threads hand to the main thread.
//
// A public load that runs in the background reserves its handle, packs its
// arguments into a LoadRequest and queues it; a loading thread later unpacks
// them and does the work. Device calls may only be made on the main thread, so
// a loading thread that needs one fills a MainThreadRequest and sleeps until
// the main thread has run it inside the message pump.
#ifndef QUILL_FRAME_DEFERRED_H
#define QUILL_FRAME_DEFERRED_H

#include <windows.h>
#include <stdint.h>

#include "frame/handle_table.h"

namespace quill {

const int kLoadThreadSlots = 32;
const int kLoadSlots = 32768;
const int kMainQueueSlots = 32;

struct LoadRequest;
typedef void (*LoadWorkFunction)(LoadRequest *request);

// One queued load: this header, then the packed parameters.
struct LoadRequest {
    int32_t slot;
    int32_t taken; // a loading thread runs it
    uint32_t created; // millisecond clock when queued
    char name[32];
    LoadWorkFunction work;
};

// A device call handed to the main thread. Callers build it on their own stack,
// with the call's arguments following these fields (a struct that starts with
// a MainThreadRequest).
struct MainThreadRequest {
    int32_t (*function)(MainThreadRequest *request);
    int32_t worker;
    int32_t result;
};

struct LoadWorker {
    HANDLE thread;
    DWORD threadId;
    int32_t exited;
    int32_t busy;           // running a load
    int32_t waitingForMain; // a main-thread request of its own is pending
    int32_t suspended;
    uint32_t suspendedSince;
    LoadRequest *current;
    HANDLE wake; // a suspended worker waits on this once it has run
    int32_t started;
};

int StartMainThreadQueue(uint32_t mainThreadId);
int EndMainThreadQueue();
// Creates the loading threads (suspended). 0, or -1 when a thread cannot be made.
int StartLoadThreads(int processors);
// The reported processor count, cut to the processors the process may run on.
int LoadingProcessorCount(int reported);
// Ends every loading thread, letting the loads that run finish. 0.
int EndLoadThreads();

// A request with room for `paramBytes` of parameters, or null (logged).
LoadRequest *AllocLoadRequest(int32_t paramBytes);
void FreeLoadRequest(LoadRequest *request);
// Packing: with a null request only the position advances (the sizing pass).
void AddLoadParamStruct(LoadRequest *request, int32_t *position, const void *data, int32_t size);
void AddLoadParamInt(LoadRequest *request, int32_t *position, int32_t value);
void AddLoadParamString(LoadRequest *request, int32_t *position, const char *text);
const void *GetLoadParamStruct(LoadRequest *request, int32_t *position);
int32_t GetLoadParamInt(LoadRequest *request, int32_t *position);
// The text, or null for a text packed as null.
const char *GetLoadParamString(LoadRequest *request, int32_t *position);

// The largest block a request can carry.
const int32_t kLargestLoadBlock = 0xFFFF - 2;

// Queues the request under `name` (31 characters kept). 0.
int EnqueueLoadRequest(LoadRequest *request, const char *name);
// Queues a load that fills `handle` and marks the handle as loading before any
// loading thread can take the request. 0, or -1 when the handle is gone.
int EnqueueLoadForHandle(LoadRequest *request, const char *name, HandleTable *table, int32_t handle);
// Removes a request: 0 removed, -1 no such request, -2 taken by a loading
// thread while only-if-not-taken is set.
int RemoveLoadRequest(int32_t slot, int onlyIfNotTaken);
// Runs the request on the main thread and returns its result; called on a loading thread.
int32_t RunOnMainThread(MainThreadRequest *request);
// Runs the waiting main-thread requests and keeps the loading threads busy.
// -1 when called on another thread than the main thread.
int ProcessMainThreadRequests();
// Loads in the queue, running ones included.
int LoadRequestsQueued();
// 1 when the calling thread is one of the loading threads.
int OnLoadingThread();
// The asynchronous-load setting, and whether a new load of this thread goes to the queue.
int AsyncLoadSetting();
int SetAsyncLoadSetting(int on);
bool AsyncLoadWanted();

// The number of workers resumed now, and how many may run at once.
int RunningLoadWorkers();
int LoadThreadsWanted();
// Device calls waiting for the main thread.
int MainThreadRequestsWaiting();
// 1 once the loading threads have been told to end (a long load may stop early).
int LoadThreadsEnding();

} // namespace quill

#endif

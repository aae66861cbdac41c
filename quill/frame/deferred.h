// Background loading and the requests that loading threads hand to the main thread.
#ifndef QUILL_FRAME_DEFERRED_H
#define QUILL_FRAME_DEFERRED_H

#include <stdint.h>

int StartMainThreadQueue(uint32_t mainThreadId);
int EndMainThreadQueue();
int StartLoadingThread();
int EndLoadingThread();
// Runs the queued main-thread requests.
int RunMainThreadRequests();
// 1 while load requests wait in the background queue.
int LoadRequestsQueued();

#endif

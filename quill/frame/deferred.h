// Background loading and the requests that loading threads hand to the main thread.
#ifndef QUILL_FRAME_DEFERRED_H
#define QUILL_FRAME_DEFERRED_H

#include <stdint.h>

namespace quill {

int StartMainThreadQueue(uint32_t mainThreadId);
int EndMainThreadQueue();
int StartLoadingThread();
int EndLoadingThread();
// Runs the queued main-thread requests.
int RunMainThreadRequests();
// 1 while load requests wait in the background queue.
int LoadRequestsQueued();
// Removes a queued request: 0 when removed, -1 when there is no such request,
// -2 when it has been taken by a loading thread (and only-if-not-taken is set).
int RemoveLoadRequest(int32_t slot, int onlyIfNotTaken);

} // namespace quill

#endif

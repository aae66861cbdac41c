// Background loading.
//
// Not built yet: every load runs on the caller's thread, so there is no thread
// to start and no request ever waits.
#include "frame/deferred.h"

namespace quill {

int StartMainThreadQueue(uint32_t) { return 0; }

int EndMainThreadQueue() { return 0; }

int StartLoadingThread() { return 0; }

int EndLoadingThread() { return 0; }

int RunMainThreadRequests() { return 0; }

int LoadRequestsQueued() { return 0; }

int RemoveLoadRequest(int32_t, int) { return -1; }

} // namespace quill

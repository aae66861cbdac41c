// Frame timing on top of the microsecond clock: the time between the last
// two presents that reached the window, and a wait that paces a loop to a
// number of frames per second.
#include <stdint.h>

#include "frame/log.h"
#include "graphics/screen.h"
#include "quill.h"

namespace quill {

namespace {

struct FrameClock {
    int64_t lastPresent, previousPresent; // microseconds; 0 = none yet
    int64_t lastFrameEnd;                 // where WaitNextFrame's previous wait ended
};

FrameClock gFrames;

} // namespace

void NoteFrameTime() {
    int64_t now = ReadMicroClock(0);
    if (now < 0) return;
    gFrames.previousPresent = gFrames.lastPresent;
    gFrames.lastPresent = now;
}

} // namespace quill

using namespace quill;

int64_t ReadFrameTime() {
    if (!gFrames.previousPresent) return 0;
    return gFrames.lastPresent - gFrames.previousPresent;
}

int WaitNextFrame(int fps) {
    if (fps <= 0 || fps > 1000) return LogPrintf("フレームレートの値が異常です : %d", fps);
    const int64_t period = 1000000 / fps;
    int64_t now = ReadMicroClock(0);
    if (now < 0) return 0;
    int64_t deadline = gFrames.lastFrameEnd + period;
    if (!gFrames.lastFrameEnd || now >= deadline) {
        // The first frame, or one that took longer: time the next from now.
        gFrames.lastFrameEnd = now;
        return 0;
    }
    // Whole milliseconds pumping the window, then the rest on the clock.
    int wholeMs = (int)((deadline - now) / 1000);
    if (wholeMs > 0) SleepFor(wholeMs);
    while (ReadMicroClock(0) < deadline) {
    }
    gFrames.lastFrameEnd = deadline;
    return 0;
}

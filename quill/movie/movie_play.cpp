// Playing a movie: start, pause, moving to the frame due now (by the sound
// track's play time, or by the clock when there is none), seeking, and what a
// program asks about its length and position.
#include "movie/movie.h"

#include "frame/log.h"
#include "movie/dshow_movie.h"
#include "movie/theora_decoder.h"
#include "sound/sound_device.h"
#include "quill.h"

namespace quill {

namespace {

// Types 2 and 3 have bit 1 set and loop; type 1 and any other value without that bit play once.
bool Loops(const MovieRecord *m) { return (m->playType & 2) != 0; }

// Microseconds, the unit of startTime.
int64_t Now() { return ReadMicroClock(0); }

// The sound track plays once or loops with the movie.
int SoundPlayType(const MovieRecord *m) { return Loops(m) ? QUILL_PLAY_LOOP : QUILL_PLAY_BACK; }

// Theora: the frame due now by the time base, and the time base in milliseconds.
int64_t DueTheoraFrame(const MovieRecord *m, const TheoraInfo &info, int *timeBase) {
    const int64_t last = info.frameCount - 1;
    int64_t due;
    if (m->sound != -1) {
        const int playTime = GetSoundMemPlayTime(m->sound);
        *timeBase = playTime;
        // The sound track's play time in milliseconds picks the frame, capped at the last one:
        // 2500 ms at 30 fps gives 2500 * 1000 * 30 / 1000000 = 75.
        due = (int64_t)((double)playTime * 1000.0 * info.framesPerSecond / 1000000.0);
        if (due > last) due = last;
    } else {
        const int64_t now = Now();
        *timeBase = (int)(now / 1000);
        // No sound track: the time since startTime picks the frame.
        due = (int64_t)((double)(now - m->startTime) * info.framesPerSecond / 1000000.0);
        // Past the end, a looping movie wraps: 4 s at 30 fps with 100 frames gives 120 % 100 = 20.
        // One that plays once stays on the last frame.
        if (due > last) due = Loops(m) ? due % info.frameCount : last;
    }
    // A negative result, such as when startTime lies ahead of now, becomes frame 0.
    return due < 0 ? 0 : due;
}

void UpdateTheora(MovieRecord *m) {
    TheoraInfo info;
    GetTheoraInfo(m->theora, &info);
    if (info.frameCount <= 0) return;
    int timeBase = 0;
    const int64_t due = DueTheoraFrame(m, info, &timeBase);
    const int wanted = TheoraWantedFrame(m->theora);
    if (due != wanted) {
        // Steps forward modulo the frame count, so a loop that wrapped still moves on: wanted 98,
        // due 2, count 100 gives ((2 - 98) % 100 + 100) % 100 = 4.
        const int64_t ahead = ((due - wanted) % info.frameCount + info.frameCount) % info.frameCount;
        AdvanceTheoraFrame(m->theora, (int)ahead);
        m->lastFrameTime = timeBase;
        return;
    }
    // The last frame of a movie that does not loop: it has ended once the
    // sound track (if any) has stopped too.
    if (wanted == info.frameCount - 1 && !Loops(m) && (m->sound == -1 || IsSoundMemPlaying(m->sound) != 1)) {
        // wasPlaying is cleared as well, so a start that only resumes leaves an ended movie alone.
        m->wasPlaying = 0;
        m->paused = 1;
    }
}

// Restarts the clock so that the wanted frame is due now.
void RestartTheoraClock(MovieRecord *m) {
    TheoraInfo info;
    GetTheoraInfo(m->theora, &info);
    // With no frame rate the frame lasts 0 and startTime becomes now.
    const double frameMicroseconds = info.framesPerSecond > 0 ? 1000000.0 / info.framesPerSecond : 0;
    // At 30 fps with frame 60 wanted, startTime is now minus 2000000 µs, so DueTheoraFrame finds
    // 60 due at once.
    m->startTime = Now() - (int64_t)(frameMicroseconds * TheoraWantedFrame(m->theora));
}

} // namespace

// playType -1 keeps the current type and 0 becomes 1. A movie already playing, or one asked only
// to resume that was not playing when paused, is left as it is and 0 returned.
int StartMovieHandle(int handle, int playType, int resumeOnly) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (playType == -1) playType = m->playType;
    if (playType == 0) playType = 1;
    if (!m->paused || (resumeOnly && !m->wasPlaying)) return 0;
    m->playType = playType;
    if (m->isTheora) {
        RestartTheoraClock(m);
        // The sound track goes on where it stopped.
        if (m->sound != -1) StartSoundMem(m->sound, SoundPlayType(m), 0);
    } else if (RunDirectShowMovie(m) == -1) {
        return -1;
    }
    // The record is looked up again after the player call, and a handle no longer live gives -1.
    m = MovieOf(handle);
    if (!m) return -1;
    m->paused = 0;
    m->wasPlaying = 1;
    return 0;
}

// With keepWasPlaying set, a later resume-only start plays the movie again.
int PauseMovieHandle(int handle, int keepWasPlaying) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (m->paused) return 0;
    if (m->isTheora) {
        if (m->sound != -1) HaltSoundMem(m->sound);
        // Runs while paused is still 0, so the wanted frame catches up once more before the pause.
        UpdateMovieHandle(handle);
    } else {
        PauseDirectShowMovie(m);
    }
    m = MovieOf(handle);
    if (!m) return -1;
    m->paused = 1;
    if (!keepWasPlaying) m->wasPlaying = 0;
    return 0;
}

int UpdateMovieHandle(int handle) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (!m->isTheora) return UpdateDirectShowMovie(m);
    // The frame callback runs even while paused.
    if (!m->paused) UpdateTheora(m);
    if (m->callback) m->callback(m, m->callbackData);
    return 0;
}

int SeekMovieFrame(int handle, int frame) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (!m->isTheora) {
        const int64_t frameTime = DirectShowFrameTime(m);
        if (frameTime <= 0) return -1;
        // DirectShow frame time is in 100 ns units, so dividing by 10 gives microseconds: frame 30
        // at 333333 gives 999999 µs.
        return SeekMovieTime(handle, frame * frameTime / 10);
    }
    TheoraInfo info;
    GetTheoraInfo(m->theora, &info);
    if (frame < 0) frame = 0;
    if (frame > info.frameCount - 1) frame = info.frameCount - 1;
    SetTheoraFrame(m->theora, frame);
    if (m->sound != -1) {
        // The sound track follows the frame: frame 45 at 30 fps is 1500 ms.
        const int64_t ms = info.framesPerSecond > 0 ? (int64_t)(frame * 1000.0 / info.framesPerSecond) : 0;
        SeekSoundMemTime(m->sound, (int)ms);
        // A playing movie's sound track starts again from the new place.
        if (!m->paused) StartSoundMem(m->sound, SoundPlayType(m), 0);
    }
    RestartTheoraClock(m);
    // A movie that had ended plays again from here when started.
    if (m->callback) m->callback(m, m->callbackData);
    return 0;
}

int SeekMovieTime(int handle, int64_t microseconds) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (microseconds < 0) microseconds = 0;
    if (m->isTheora) {
        TheoraInfo info;
        GetTheoraInfo(m->theora, &info);
        // 1500000 µs at 30 fps gives frame 45; the clamping is left to SeekMovieFrame.
        return SeekMovieFrame(handle, (int)((double)microseconds * info.framesPerSecond / 1000000.0));
    }
    // DirectShow positions are in 100 ns units.
    if (SeekDirectShowMovie(m, microseconds * 10) == -1) return -1;
    return UpdateDirectShowMovie(m);
}

int GetMovieLength(int handle, double *framesPerSecond, int *frameCount, int *milliseconds) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    double fps;
    int64_t count, ms;
    if (m->isTheora) {
        TheoraInfo info;
        GetTheoraInfo(m->theora, &info);
        fps = info.framesPerSecond;
        count = info.frameCount;
        // 300 frames at 30 fps gives 10000 ms.
        ms = fps > 0 ? (int64_t)(count * 1000.0 / fps) : 0;
    } else {
        const int64_t frameTime = DirectShowFrameTime(m);
        // A frame time of 333333 gives about 30 fps; duration is in 100 ns units, so dividing by
        // 10000 gives milliseconds.
        fps = frameTime > 0 ? 10000000.0 / (double)frameTime : 0;
        count = frameTime > 0 ? m->duration / frameTime : 0;
        ms = m->duration / 10000;
    }
    // Each output pointer may be null and is then skipped.
    if (framesPerSecond) *framesPerSecond = fps;
    if (frameCount) *frameCount = (int)count;
    if (milliseconds) *milliseconds = (int)ms;
    return 0;
}

int MovieAtEnd(int handle) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (m->isTheora) {
        TheoraInfo info;
        GetTheoraInfo(m->theora, &info);
        return TheoraWantedFrame(m->theora) >= info.frameCount - 1 ? 1 : 0;
    }
    return DirectShowPosition(m) >= m->stopPosition ? 1 : 0;
}

int GetMovieFrame(int handle) {
    MovieRecord *m = MovieOf(handle);
    if (!m) return -1;
    if (m->isTheora) return TheoraWantedFrame(m->theora);
    const int64_t frameTime = DirectShowFrameTime(m), position = DirectShowPosition(m);
    if (frameTime <= 0 || position < 0) return -1;
    // A position of 10000000 (1 s) at 333333 per frame gives frame 30.
    return (int)(position / frameTime);
}

} // namespace quill

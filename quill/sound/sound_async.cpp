// Sounds loaded on the loading threads: the handle is reserved at once, a
// loading thread reads and decodes the file into it, and the handle becomes
// usable on the main thread when the load is done.
#include <string.h>

#include "frame/deferred.h"
#include "frame/log.h"
#include "sound/sound_device.h"

namespace quill {

namespace {

struct FinishSoundCall {
    MainThreadRequest base;
    int handle;
    int loaded;
};

// Run by the main thread, so that a program sees the sound either loading or whole.
int32_t FinishSoundOnMain(MainThreadRequest *base) {
    FinishSoundCall *call = reinterpret_cast<FinishSoundCall *>(base);
    MarkHandleLoaded(&gSound.soundTable, call->handle);
    if (call->loaded == 0) return 0;
    DeleteHandle(&gSound.soundTable, call->handle);
    return -1;
}

void SoundLoadWork(LoadRequest *load) {
    int32_t at = 0;
    SoundLoadSettings settings;
    memcpy(&settings, GetLoadParamStruct(load, &at), sizeof settings);
    int handle = GetLoadParamInt(load, &at);
    const char *path = GetLoadParamString(load, &at);
    int bufferCount = GetLoadParamInt(load, &at);
    int shareHandle = GetLoadParamInt(load, &at); // only a stream sound plays through another's ring
    FinishSoundCall call = {};
    call.base.function = FinishSoundOnMain;
    call.handle = handle;
    call.loaded = LoadSoundIntoHandle(handle, &settings, path, bufferCount, shareHandle);
    RunOnMainThread(&call.base);
}

void PackSoundLoad(LoadRequest *load, int32_t *at, const SoundLoadSettings *settings, int handle, const char *path,
                   int bufferCount, int shareHandle) {
    AddLoadParamStruct(load, at, settings, sizeof *settings);
    AddLoadParamInt(load, at, handle);
    AddLoadParamString(load, at, path);
    AddLoadParamInt(load, at, bufferCount);
    AddLoadParamInt(load, at, shareHandle);
}

} // namespace

int QueueSoundLoad(const SoundLoadSettings *settings, const char *path, int bufferCount, int shareHandle) {
    int handle = CreateHandle(&gSound.soundTable, -1);
    if (handle == -1) return -1;
    // The loading thread opens the file later: a change of folder meanwhile must not matter.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    const char *name = length > 0 && length < sizeof full ? full : path;
    int32_t size = 0;
    PackSoundLoad(nullptr, &size, settings, handle, name, bufferCount, shareHandle);
    LoadRequest *load = AllocLoadRequest(size);
    if (!load) {
        DeleteHandle(&gSound.soundTable, handle);
        return -1;
    }
    int32_t at = 0;
    PackSoundLoad(load, &at, settings, handle, name, bufferCount, shareHandle);
    load->work = SoundLoadWork;
    if (EnqueueLoadForHandle(load, "LoadSoundMemBase", &gSound.soundTable, handle) == -1) {
        FreeLoadRequest(load);
        DeleteHandle(&gSound.soundTable, handle);
        return -1;
    }
    return handle;
}

} // namespace quill

// The Audio Compression Manager's entry points, looked up in msacm32.dll when
// the library starts and let go when it ends. The decoders call ACM only
// through them, so that they build without it elsewhere.
#include <string.h>

#include "sound/sound.h"
#include "sound/sound_decoder.h"

namespace quill {

AcmEntryPoints gAcm;

int StartSoundDecoding() {
    if (gAcm.loaded) return -1;
    // LoadLibraryA also when the DLL is already in the process: it takes a
    // reference of our own, and the entry points are looked up either way.
    if (!gAcm.library) gAcm.library = LoadLibraryA("msacm32.dll");
    if (!gAcm.library) return -1;
    struct Entry {
        const char *name;
        FARPROC *slot;
    } entries[] = {
        {"acmFormatSuggest", reinterpret_cast<FARPROC *>(&gAcm.acmFormatSuggest)},
        {"acmStreamOpen", reinterpret_cast<FARPROC *>(&gAcm.acmStreamOpen)},
        {"acmStreamClose", reinterpret_cast<FARPROC *>(&gAcm.acmStreamClose)},
        {"acmMetrics", reinterpret_cast<FARPROC *>(&gAcm.acmMetrics)},
        {"acmStreamPrepareHeader", reinterpret_cast<FARPROC *>(&gAcm.acmStreamPrepareHeader)},
        {"acmStreamConvert", reinterpret_cast<FARPROC *>(&gAcm.acmStreamConvert)},
        {"acmStreamUnprepareHeader", reinterpret_cast<FARPROC *>(&gAcm.acmStreamUnprepareHeader)},
        {"acmStreamSize", reinterpret_cast<FARPROC *>(&gAcm.acmStreamSize)},
    };
    for (const Entry &e : entries) {
        *e.slot = GetProcAddress(gAcm.library, e.name);
        if (!*e.slot) return -1;
    }
    gAcm.loaded = 1;
    return 0;
}

int StopSoundDecoding() {
    if (!gAcm.loaded) return -1;
    FreeLibrary(gAcm.library);
    memset(&gAcm, 0, sizeof gAcm);
    return 0;
}

} // namespace quill

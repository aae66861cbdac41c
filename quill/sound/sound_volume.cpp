// Volume and playback rate of a sound handle. The volume is kept in
// DirectSound's hundredths of a decibel, applied to every voice now and at
// every later start; programs give it as 0-255, an amplitude scale.
#include <math.h>

#include "frame/log.h"
#include "sound/sound_device.h"
#include "quill.h"

using namespace quill;

namespace {

SoundRecord *LiveSound(int handle) {
    if (!gSound.directSound) return nullptr;
    return reinterpret_cast<SoundRecord *>(LookupHandle(&gSound.soundTable, handle));
}

// 0-255 to hundredths of a decibel: 2000 log10(volume / 255), rounded; 0 is silence.
int VolumeToHundredthsOfDb(int volume) {
    if (volume <= 0) return DSBVOLUME_MIN;
    if (volume >= 255) return 0;
    int db = (int)lround(2000.0 * log10(volume / 255.0));
    return db < DSBVOLUME_MIN ? DSBVOLUME_MIN : db;
}

} // namespace

int SetSoundMemVolume(int volume, int sound) {
    SoundRecord *record = LiveSound(sound);
    if (!record) return -1;
    if (volume < 0) volume = 0;
    if (volume > 255) volume = 255;
    record->volume = VolumeToHundredthsOfDb(volume);
    for (SoundBuf &buf : record->buffers)
        if (buf.created) SetSoundBufVolume(&buf, record->volume);
    return 0;
}

int GetSoundMemVolume(int sound) {
    SoundRecord *record = LiveSound(sound);
    if (!record) return -1;
    if (record->volume <= DSBVOLUME_MIN) return 0;
    return (int)lround(255.0 * pow(10.0, record->volume / 2000.0));
}

int SetSoundMemFrequency(int hz, int sound) {
    SoundRecord *record = LiveSound(sound);
    if (!record) return -1;
    if (hz != 0 && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX))
        return LogPrintf("再生周波数の値が範囲外です : %d", hz);
    int rate = hz == 0 ? (int)record->format.nSamplesPerSec : hz;
    // A buffer made without frequency control (the second try at loading) cannot change its rate.
    for (SoundBuf &buf : record->buffers) {
        if (!buf.created) continue;
        DSBCAPS caps = {};
        caps.dwSize = sizeof caps;
        if (FAILED(buf.buffer->GetCaps(&caps)) || !(caps.dwFlags & DSBCAPS_CTRLFREQUENCY))
            return LogWrite("このサウンドは再生周波数を変更できません\n");
    }
    record->frequency = rate;
    for (SoundBuf &buf : record->buffers)
        if (buf.created) SetSoundBufFrequency(&buf, rate);
    return 0;
}

int GetSoundMemFrequency(int sound) {
    SoundRecord *record = LiveSound(sound);
    if (!record) return -1;
    return record->frequency;
}

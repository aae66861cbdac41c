// The wrapper through which every sound touches a DirectSound secondary buffer.
#include "sound/sound_device.h"

namespace quill {

// Fails with -1 when buf already holds a buffer or the device is not started; DirectSound is given
// a local copy of the description.
int CreateSoundBuf(SoundBuf *buf, const DSBUFFERDESC *description) {
    if (buf->created || !gSound.directSound) return -1;
    IDirectSoundBuffer *buffer = nullptr;
    DSBUFFERDESC copy = *description;
    if (FAILED(gSound.directSound->CreateSoundBuffer(&copy, &buffer, nullptr)) || !buffer) return -1;
    // Fields are set only after DirectSound succeeds, so a failed create leaves created at 0 and
    // every other wrapper keeps returning -1.
    buf->buffer = buffer;
    buf->created = 1;
    // Reset so a reused SoundBuf does not keep the looping flag of the buffer it held before.
    buf->looping = 0;
    return 0;
}

// The copy shares the source's sound memory.
int DuplicateSoundBuf(SoundBuf *buf, const SoundBuf *source) {
    if (buf->created || !source->created || !gSound.directSound) return -1;
    IDirectSoundBuffer *buffer = nullptr;
    if (FAILED(gSound.directSound->DuplicateSoundBuffer(source->buffer, &buffer)) || !buffer) return -1;
    buf->buffer = buffer;
    buf->created = 1;
    buf->looping = 0;
    return 0;
}

int ReleaseSoundBuf(SoundBuf *buf) {
    if (!buf->created) return -1;
    buf->buffer->Release();
    // Clearing created makes a second release return -1 instead of releasing the interface twice.
    buf->buffer = nullptr;
    buf->created = 0;
    return 0;
}

int PlaySoundBuf(SoundBuf *buf, int looping) {
    if (!buf->created) return -1;
    buf->looping = looping;
    // Unlike the other wrappers, this returns DirectSound's own result as an int: 0 on success, a
    // negative code on failure.
    return (int)buf->buffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
}

int StopSoundBuf(SoundBuf *buf) {
    if (!buf->created) return -1;
    buf->buffer->Stop();
    return 0;
}

int GetSoundBufStatus(SoundBuf *buf, DWORD *status) {
    if (!buf->created) return -1;
    return FAILED(buf->buffer->GetStatus(status)) ? -1 : 0;
}

// When the range wraps past the ring's end, DirectSound splits it into two pieces; second and
// secondLength describe the part starting at offset 0.
int LockSoundBuf(SoundBuf *buf, DWORD offset, DWORD bytes, void **first, DWORD *firstLength, void **second,
                 DWORD *secondLength) {
    if (!buf->created) return -1;
    return FAILED(buf->buffer->Lock(offset, bytes, first, firstLength, second, secondLength, 0)) ? -1 : 0;
}

int UnlockSoundBuf(SoundBuf *buf, void *first, DWORD firstLength, void *second, DWORD secondLength) {
    if (!buf->created) return -1;
    return FAILED(buf->buffer->Unlock(first, firstLength, second, secondLength)) ? -1 : 0;
}

// This and the setters below return 0 for any created buffer, whatever DirectSound reports.
int SetSoundBufVolume(SoundBuf *buf, int volume) {
    if (!buf->created) return -1;
    buf->buffer->SetVolume(volume);
    return 0;
}

int SetSoundBufPan(SoundBuf *buf, int pan) {
    if (!buf->created) return -1;
    buf->buffer->SetPan(pan);
    return 0;
}

int SetSoundBufFrequency(SoundBuf *buf, int rate) {
    if (!buf->created) return -1;
    buf->buffer->SetFrequency((DWORD)rate);
    return 0;
}

int GetSoundBufPosition(SoundBuf *buf, DWORD *playCursor, DWORD *writeCursor) {
    if (!buf->created) return -1;
    buf->buffer->GetCurrentPosition(playCursor, writeCursor);
    return 0;
}

int SetSoundBufPosition(SoundBuf *buf, DWORD offset) {
    if (!buf->created) return -1;
    buf->buffer->SetCurrentPosition(offset);
    return 0;
}

} // namespace quill

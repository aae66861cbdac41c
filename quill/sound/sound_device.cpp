// The DirectSound device: brought up once the main window exists and taken down
// at shut-down. It owns the primary buffer, a looping silent buffer that keeps
// the output open, the three handle tables of the sound subsystem, the device
// report in the log and the thread that refills streaming sounds.
#include <initguid.h>

#include "sound/sound.h"
#include "sound/sound_device.h"
#include "sound/sound_stream.h"

#include "frame/log.h"
#include "frame/system_dll.h"
#include "window/system_report.h"

namespace quill {

// Shared by start-up, shut-down, the refill thread and RefillPass. Start and stop both check
// initialised and directSound, and refillState carries the stop handshake with the refill thread:
// 0 while it runs, 1 once it is asked to stop, 2 once it has stopped.
SoundDevice gSound;

namespace {

// Each table's first record field is the header; the soft-sound and music
// tables never receive a handle from this library.
struct SoftSoundRecord {
    // The header must stay the first field: KeepNonPlayers reinterpret_casts a HandleRecordHeader
    // pointer straight to this record.
    HandleRecordHeader header;
    int player; // 1 for a player, which is deleted before the plain sounds
};
struct MusicRecord {
    HandleRecordHeader header;
};

const char *OkOrNo(DWORD flags, DWORD bit) { return (flags & bit) ? "OK" : "NO"; }

// The pointer is cleared so that a later StartSoundDevice passes its directSound check and no
// second Release follows.
void ReleaseDevice() {
    if (gSound.directSound) gSound.directSound->Release();
    gSound.directSound = nullptr;
}

// All three tables are ended together, both on a failed start-up and at shut-down.
void EndTables() {
    TermHandleTable(&gSound.soundTable);
    TermHandleTable(&gSound.softSoundTable);
    TermHandleTable(&gSound.musicTable);
}

// Fails the start-up: logs the step's message, lets the interface and the
// (still empty) tables go, -1.
int FailStart(const char *message) {
    // A null message is passed when the caller has already logged its own error lines.
    if (message) LogWrite(message);
    if (gSound.primaryBuffer) gSound.primaryBuffer->Release();
    gSound.primaryBuffer = nullptr;
    ReleaseDevice();
    EndTables();
    return -1;
}

// Derives the primary format from the device caps. For example, stereo and 16-bit caps with a
// maximum secondary rate of 48000 give 2 channels, 16 bits and 44100 Hz, a block of 4 and 176400
// bytes per second. A maximum of 22050 is used as it stands. A refused format is only logged and
// start-up goes on.
void SetPrimaryFormat() {
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    gSound.directSound->GetCaps(&caps);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate >= 44100 ? 44100 : caps.dwMaxSecondarySampleRate;
    // Bytes per frame: 16 / 8 * 2 = 4 for 16-bit stereo, 1 for 8-bit mono.
    format.nBlockAlign = (WORD)(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    if (FAILED(gSound.primaryBuffer->SetFormat(&format)))
        LogWrite("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
}

// A short looping buffer of zeros that plays until shut-down, so that the
// device keeps its output open between sounds.
void StartSilentBuffer() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // With global focus the buffer keeps playing while another window has focus.
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC;
    // 100 frames of 4 bytes, about 2.3 ms at 44100 Hz.
    description.dwBufferBytes = 100 * 4;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = nullptr;
    if (FAILED(gSound.directSound->CreateSoundBuffer(&description, &buffer, nullptr)) || !buffer) {
        LogWrite("無音バッファの作成に失敗しました");
        return;
    }
    // Lock can return the region in two parts, so each part given is zeroed.
    void *first = nullptr, *second = nullptr;
    DWORD firstLength = 0, secondLength = 0;
    if (FAILED(buffer->Lock(0, description.dwBufferBytes, &first, &firstLength, &second, &secondLength, 0))) {
        LogWrite("無音バッファのロックに失敗しました");
        buffer->Release();
        return;
    }
    if (first) ZeroMemory(first, firstLength);
    if (second) ZeroMemory(second, secondLength);
    buffer->Unlock(first, firstLength, second, secondLength);
    // It loops until StopSoundDevice stops and releases it. Each failure path above returns before
    // silentBuffer is set, so it stays null and start-up goes on without it.
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    gSound.silentBuffer = buffer;
}

// Returning TRUE asks the enumeration to continue to the next device.
BOOL CALLBACK LogOneDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID) {
    LogPrintf("モジュール名:%15s  ドライバ記述:%s ", module ? module : "", description ? description : "");
    return TRUE;
}

// Each early return undoes both LogIndentIn calls so the log's indentation stays balanced.
// DSOUND.DLL is loaded only to reach the enumeration function and is freed at the end.
void WriteDeviceReport() {
    LogIndentIn();
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    gSound.directSound->GetCaps(&caps);
    LogWrite("DirectSound デバイスを列挙します\n");
    LogIndentIn();
    HMODULE dll = LoadLibraryA("DSOUND.DLL");
    if (!dll) {
        LogWrite("DSOUND.DLL のロードに失敗しました\n");
        LogIndentOut();
        LogIndentOut();
        return;
    }
    typedef HRESULT(WINAPI * EnumerateFn)(LPDSENUMCALLBACKA, LPVOID);
    EnumerateFn enumerate = 
        reinterpret_cast<EnumerateFn>(reinterpret_cast<void *>(GetProcAddress(dll, "DirectSoundEnumerateA")));
    if (!enumerate) {
        FreeLibrary(dll);
        LogWrite("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        LogIndentOut();
        LogIndentOut();
        return;
    }
    enumerate(LogOneDevice, nullptr);
    LogIndentOut();
    // Rates are printed in kHz, so 44100 shows as 44.10.
    LogPrintf("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
              (double)caps.dwMaxSecondarySampleRate / 1000, (double)caps.dwMinSecondarySampleRate / 1000);
    LogPrintf("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", (double)caps.dwTotalHwMemBytes / 1024,
              (double)caps.dwFreeHwMemBytes / 1024);
    LogWrite("利用可能サンプリング精度\n");
    LogPrintf(" プライマリ １６bit = %s  ８bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
              OkOrNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
    LogPrintf(" セカンダリ １６bit = %s  ８bit = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
              OkOrNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
    LogWrite("利用可能チャンネル\n");
    LogPrintf(" プライマリ MONO = %s  STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
              OkOrNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
    LogPrintf(" セカンダリ MONO = %s  STEREO = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
              OkOrNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    LogIndentOut();
    FreeLibrary(dll);
}

// The library makes no soft-sound player, so that half of a pass only takes
// and leaves its table's lock.
void RefillStreams() { RefillAllStreams(); }
void RefillSoftSounds() {}

// The two halves of a pass, each under its own table's lock, never both.
void RefillBothHalves() {
    EnterCriticalSection(&gSound.soundTable.lock);
    RefillStreams();
    LeaveCriticalSection(&gSound.soundTable.lock);
    EnterCriticalSection(&gSound.softSoundTable.lock);
    RefillSoftSounds();
    LeaveCriticalSection(&gSound.softSoundTable.lock);
}

// Runs a pass about every 30 ms until refillState becomes 1 or initialised is cleared. It then
// sets refillState to 2, which StopSoundDevice's wait loop watches for.
DWORD WINAPI SoundRefillThread(LPVOID) {
    while (gSound.refillState != 1 && gSound.initialised) {
        RefillBothHalves();
        Sleep(30);
    }
    InterlockedExchange(&gSound.refillState, 2);
    return 0;
}

// Gives 0 for a player record and 1 for any other record. StopSoundDevice passes it for the first
// of its two passes over the soft-sound table.
int KeepNonPlayers(HandleRecordHeader *record) {
    return reinterpret_cast<SoftSoundRecord *>(record)->player ? 0 : 1;
}

void InitSoftSoundRecord(HandleRecordHeader *) {}

} // namespace

// Returns -1 if the device is already up. Otherwise it runs each step in order: tables, interface,
// cooperative level, primary buffer and format, silent buffer, lists, report, and the refill
// thread last.
int StartSoundDevice() {
    if (gSound.initialised || gSound.directSound) return -1;

    // The tables are made before any step can fail, because FailStart ends them on every failure
    // path.
    InitHandleTableOfType(&gSound.soundTable, HANDLE_SOUND, sizeof(SoundRecord), InitSoundRecord, DeleteSoundRecord);
    InitHandleTableOfType(&gSound.softSoundTable, HANDLE_SOFT_SOUND, sizeof(SoftSoundRecord), InitSoftSoundRecord,
                          nullptr);
    InitHandleTableOfType(&gSound.musicTable, HANDLE_MUSIC, sizeof(MusicRecord), nullptr, nullptr);

    LogWrite("DirectSound の初期化を行います\n");
    LogWrite("DirectSound インターフェースの取得を行います....  ");
    void *device = nullptr;
    // The function pointer itself is checked, since gSys may not hold CoCreateInstance.
    if (!gSys.CoCreateInstance ||
        FAILED(gSys.CoCreateInstance(CLSID_DirectSound, nullptr,
                                     CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                     IID_IDirectSound, &device)) ||
        !device) {
        return FailStart("DirectSoundインターフェースの作成に失敗しました\n");
    }
    gSound.directSound = static_cast<IDirectSound *>(device);
    LogWrite("成功\n");
    LogWrite("引き続きインターフェースの初期化処理...  ");
    // A null GUID initialises the default playback device.
    HRESULT result = gSound.directSound->Initialize(nullptr);
    if (FAILED(result)) {
        LogWrite("初期化に失敗しました\n");
        LogPrintf("エラーコード %x", (unsigned)result);
        return FailStart(nullptr);
    }
    LogWrite("成功\n");

    // DirectSound lets SetFormat on the primary buffer succeed only at priority level or above, so
    // this must come before SetPrimaryFormat.
    if (FAILED(gSound.directSound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
        return FailStart("DirectSoundの協調レベルの設定に失敗しました\n");

    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(gSound.directSound->CreateSoundBuffer(&primary, &gSound.primaryBuffer, nullptr)) ||
        !gSound.primaryBuffer) {
        // The pointer is cleared so that FailStart does not release whatever the failed call left
        // there.
        gSound.primaryBuffer = nullptr;
        return FailStart("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }
    SetPrimaryFormat();
    StartSilentBuffer();

    gSound.loadSettings = SoundLoadSettings{0, 0, 2, 0};
    InitHandleList(&gSound.streamListHead, &gSound.streamListTail);
    InitHandleList(&gSound.softSoundListHead, &gSound.softSoundListTail);

    WriteDeviceReport();
    // This is set before the thread starts, because the thread's loop runs only while initialised
    // is nonzero.
    gSound.initialised = 1;

    // With one processor no thread is made, and passes happen only through RefillPass.
    if (ProcessorCount() > 1) {
        gSound.refillState = 0;
        // The thread is created suspended so that its priority is set before it runs its first
        // pass.
        gSound.refillThread = CreateThread(nullptr, 0, SoundRefillThread, nullptr, CREATE_SUSPENDED,
                                           &gSound.refillThreadId);
        if (gSound.refillThread) {
            SetThreadPriority(gSound.refillThread, THREAD_PRIORITY_TIME_CRITICAL);
            ResumeThread(gSound.refillThread);
        }
    }
    LogWrite("DirectSound の初期化は正常に終了しました\n");
    return 0;
}

int StopSoundDevice() {
    if (!gSound.initialised || !gSound.directSound) return -1;

    if (gSound.refillThread) {
        // Waits while pumping messages until the thread sets refillState to 2. The loop also ends
        // as soon as PumpMessages returns nonzero.
        InterlockedExchange(&gSound.refillState, 1);
        while (PumpMessages() == 0 && gSound.refillState == 1) Sleep(2);
        // The pump may report the end before the thread has answered; the
        // tables below are deleted only once the thread is gone.
        WaitForSingleObject(gSound.refillThread, INFINITE);
        CloseHandle(gSound.refillThread);
        gSound.refillThread = nullptr;
        gSound.refillThreadId = 0;
    }

    // Sounds go first, then soft-sound players, then the remaining soft sounds, then music. This
    // happens only after the thread is gone, so no pass touches a deleted record.
    DeleteAllHandles(&gSound.soundTable, nullptr);
    DeleteAllHandles(&gSound.softSoundTable, KeepNonPlayers);
    DeleteAllHandles(&gSound.softSoundTable, nullptr);
    DeleteAllHandles(&gSound.musicTable, nullptr);
    EndTables();

    // Both buffers are stopped and released before the interface they came from.
    if (gSound.primaryBuffer) {
        gSound.primaryBuffer->Stop();
        gSound.primaryBuffer->Release();
        gSound.primaryBuffer = nullptr;
    }
    if (gSound.silentBuffer) {
        gSound.silentBuffer->Stop();
        gSound.silentBuffer->Release();
        gSound.silentBuffer = nullptr;
    }
    ReleaseDevice();
    LogWrite("DirectSound の終了処理は正常に終了しました\n");
    gSound.initialised = 0;
    return 0;
}

// Runs one refill pass on the caller's thread. It returns -1 when there is no device.
int RefillPass() {
    if (!gSound.directSound) return -1;
    RefillBothHalves();
    return 0;
}

} // namespace quill

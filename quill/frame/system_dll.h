// Optional system DLLs that the library loads by name at start-up and the entry
// points it takes from them. A missing DLL or entry leaves its pointer null and
// the feature that needs it is skipped.
#ifndef QUILL_FRAME_SYSTEM_DLL_H
#define QUILL_FRAME_SYSTEM_DLL_H

#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>

namespace quill {

struct SystemDlls {
    HMODULE ws2_32, imm32, winmm, ole32, comctl32, dwmapi, user32;

    // winmm
    MMRESULT(WINAPI *timeSetEvent)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
    MMRESULT(WINAPI *timeKillEvent)(UINT);
    MMRESULT(WINAPI *timeBeginPeriod)(UINT);
    MMRESULT(WINAPI *timeEndPeriod)(UINT);
    DWORD(WINAPI *timeGetTime)(void);
    MMRESULT(WINAPI *timeGetDevCaps)(LPTIMECAPS, UINT);
    FARPROC joyGetPosEx;
    MMRESULT(WINAPI *joyGetDevCapsA)(UINT_PTR, LPJOYCAPSA, UINT);
    FARPROC mciSendCommandA;

    // ole32
    HRESULT(WINAPI *CoCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID *);
    LPVOID(WINAPI *CoTaskMemAlloc)(SIZE_T);
    void(WINAPI *CoTaskMemFree)(LPVOID);
    HRESULT(WINAPI *CoInitializeEx)(LPVOID, DWORD);
    void(WINAPI *CoFreeUnusedLibraries)(void);
    void(WINAPI *CoUninitialize)(void);

    // comctl32, dwmapi, user32
    void(WINAPI *InitCommonControls)(void);
    HRESULT(WINAPI *DwmEnableComposition)(UINT);
    BOOL(WINAPI *WINNLSEnableIME)(HWND, BOOL);

    // Imm32 and ws2_32 entries are kept untyped until their users exist.
    FARPROC imm[9];
    FARPROC ws2[22];
};

extern SystemDlls gSys;

// Loads ws2_32, Imm32, winmm and ole32 (those not yet loaded). comctl32 is
// left to whatever first needs it (nothing does yet).
void LoadSystemDlls();
// Loads dwmapi and User32 (those not yet loaded).
void LoadLateSystemDlls();
// Unloads every DLL above and nulls every entry point taken from it.
void UnloadSystemDlls();

} // namespace quill

#endif

// Loading and unloading of the optional system DLLs, driven by one table of
// (DLL, entry name, slot) rows.
#include "frame/system_dll.h"

namespace quill {

SystemDlls gSys;

namespace {

struct DllEntry {
    HMODULE SystemDlls::*module;
    const char *name;
    FARPROC *slot;
};

// When a DLL is loaded: with the first group of start-up, with the second
// (after the system report), or only when something first needs it.
enum LoadTime { kAtStart, kLate, kOnDemand };

struct DllFile {
    HMODULE SystemDlls::*module;
    const char *fileName;
    LoadTime when;
};

// comctl32 waits until it is needed: loading it registers all its window
// classes, a large part of a start-up, and nothing in the library uses it yet.
const DllFile kFiles[] = {
    {&SystemDlls::ws2_32, "ws2_32.dll", kAtStart},      {&SystemDlls::imm32, "Imm32.dll", kAtStart},
    {&SystemDlls::winmm, "winmm.dll", kAtStart},        {&SystemDlls::ole32, "ole32.dll", kAtStart},
    {&SystemDlls::comctl32, "comctl32.dll", kOnDemand}, {&SystemDlls::dwmapi, "dwmapi.dll", kLate},
    {&SystemDlls::user32, "User32.dll", kLate},
};

template <typename T> FARPROC *Slot(T &field) { return reinterpret_cast<FARPROC *>(&field); }

const char *const kWs2Names[22] = {
    "WSAGetLastError", "WSAStartup", "WSACleanup", "WSAAsyncSelect", "getaddrinfo", "gethostbyaddr",
    "gethostbyname", "gethostname", "ntohs", "htons", "connect", "socket", "send", "sendto",
    "recvfrom", "accept", "closesocket", "shutdown", "listen", "bind", "inet_addr", "recv"};
const char *const kImmNames[9] = {
    "ImmGetContext", "ImmReleaseContext", "ImmGetOpenStatus", "ImmGetConversionStatus", "ImmNotifyIME",
    "ImmSetOpenStatus", "ImmGetCandidateListA", "ImmGetCompositionStringA", "ImmSetCompositionStringA"};

// Builds the table once; the slots point into gSys.
const DllEntry *Entries(size_t *count) {
    static DllEntry table[64];
    static size_t n = 0;
    if (n == 0) {
        auto add = [](HMODULE SystemDlls::*m, const char *name, FARPROC *slot) { table[n++] = {m, name, slot}; };
        for (int i = 0; i < 22; i++) add(&SystemDlls::ws2_32, kWs2Names[i], &gSys.ws2[i]);
        for (int i = 0; i < 9; i++) add(&SystemDlls::imm32, kImmNames[i], &gSys.imm[i]);
        add(&SystemDlls::winmm, "timeSetEvent", Slot(gSys.timeSetEvent));
        add(&SystemDlls::winmm, "timeKillEvent", Slot(gSys.timeKillEvent));
        add(&SystemDlls::winmm, "timeBeginPeriod", Slot(gSys.timeBeginPeriod));
        add(&SystemDlls::winmm, "timeEndPeriod", Slot(gSys.timeEndPeriod));
        add(&SystemDlls::winmm, "timeGetTime", Slot(gSys.timeGetTime));
        add(&SystemDlls::winmm, "timeGetDevCaps", Slot(gSys.timeGetDevCaps));
        add(&SystemDlls::winmm, "joyGetPosEx", &gSys.joyGetPosEx);
        add(&SystemDlls::winmm, "joyGetDevCapsA", Slot(gSys.joyGetDevCapsA));
        add(&SystemDlls::winmm, "mciSendCommandA", &gSys.mciSendCommandA);
        add(&SystemDlls::ole32, "CoCreateInstance", Slot(gSys.CoCreateInstance));
        add(&SystemDlls::ole32, "CoTaskMemAlloc", Slot(gSys.CoTaskMemAlloc));
        add(&SystemDlls::ole32, "CoTaskMemFree", Slot(gSys.CoTaskMemFree));
        add(&SystemDlls::ole32, "CoInitializeEx", Slot(gSys.CoInitializeEx));
        add(&SystemDlls::ole32, "CoFreeUnusedLibraries", Slot(gSys.CoFreeUnusedLibraries));
        add(&SystemDlls::ole32, "CoUninitialize", Slot(gSys.CoUninitialize));
        add(&SystemDlls::comctl32, "InitCommonControls", Slot(gSys.InitCommonControls));
        add(&SystemDlls::dwmapi, "DwmEnableComposition", Slot(gSys.DwmEnableComposition));
        add(&SystemDlls::user32, "WINNLSEnableIME", Slot(gSys.WINNLSEnableIME));
    }
    *count = n;
    return table;
}

void LoadFiles(LoadTime when) {
    size_t count;
    const DllEntry *entries = Entries(&count);
    for (const DllFile &f : kFiles) {
        if (f.when != when || gSys.*f.module) continue;
        HMODULE m = LoadLibraryA(f.fileName);
        gSys.*f.module = m;
        if (!m) continue;
        for (size_t i = 0; i < count; i++)
            if (entries[i].module == f.module) *entries[i].slot = GetProcAddress(m, entries[i].name);
    }
}

} // namespace

void LoadSystemDlls() { LoadFiles(kAtStart); }

void LoadLateSystemDlls() { LoadFiles(kLate); }

void UnloadSystemDlls() {
    size_t count;
    const DllEntry *entries = Entries(&count);
    for (size_t i = 0; i < count; i++) *entries[i].slot = nullptr;
    for (const DllFile &f : kFiles) {
        if (gSys.*f.module) FreeLibrary(gSys.*f.module);
        gSys.*f.module = nullptr;
    }
}

} // namespace quill

// Start-up benchmark: how long a program takes from its start to its first
// presented frame with the library (LibraryStartup, ClearScreen on the back
// screen, PresentScreen), and how long LibraryStartup takes on its own, against
// a plain program that opens a window of the same size, makes a Direct3D 9
// device and presents one cleared frame; in both, a frame counts as presented
// once the device has carried the present out. Start-up happens once per process, so
// every start is a fresh process of this program: the cases take turns, each
// runs several times and the medians are compared. Also prints each case's peak
// working set and, from the time stamps of the library's "Log.txt", the steps
// of LibraryStartup that took longest.
//   bench_startup [starts of each case]
// The program runs itself as a child for one start:
//   bench_startup quill|plain EVENT RESULTFILE
// signals the named event once the first frame is presented and writes the
// microseconds it measured to the result file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <windows.h>
#include <d3d9.h>
#include <psapi.h>

#include "frame/log.h"
#include "graphics/device.h"
#include "quill.h"
#include "bench_util.h"

namespace {

const int kWidth = 640, kHeight = 480;

// The child's own measurements, in microseconds from its main function.
struct ChildTimes {
    double startup;    // LibraryStartup (the library), or 0
    double firstFrame; // main to the first frame presented
    double peakMb;     // peak working set after the first frame
    double logEnd;     // milliseconds from the log's start to LibraryStartup's return
    // The plain program's steps in microseconds: window, Direct3D object,
    // device, first present.
    double steps[4];
};

double PeakWorkingSetMb() {
    typedef BOOL(WINAPI * GetInfo)(HANDLE, PROCESS_MEMORY_COUNTERS *, DWORD);
    GetInfo get = reinterpret_cast<GetInfo>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!get || !get(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return (double)counters.PeakWorkingSetSize / 1048576.0;
}

void Signal(const char *eventName) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
}

// Waits until the device has carried out everything sent to it so far, the
// last present included: a present may return while the frame is still
// queued, and a frame counts once it is on the screen.
void WaitUntilDone(IDirect3DDevice9 *device) {
    IDirect3DQuery9 *query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query) return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    query->Release();
}

bool WriteResult(const char *path, const ChildTimes &t) {
    FILE *f = fopen(path, "w");
    if (!f) return false;
    fprintf(f, "%.0f %.0f %.1f %.0f %.0f %.0f %.0f %.0f\n", t.startup, t.firstFrame, t.peakMb, t.logEnd, t.steps[0],
            t.steps[1], t.steps[2], t.steps[3]);
    fclose(f);
    return true;
}

// One start of the library, as a program's first frame.
int RunQuillChild(const char *eventName, const char *resultPath) {
    double begin = Now();
    ChangeWindowMode(1);
    SetWindowCaption("QuillBenchStartup");
    double before = Now();
    if (LibraryStartup() == -1) return 2;
    double started = Now();
    // The log's time stamps count milliseconds of the multimedia timer from the log's start.
    typedef DWORD(WINAPI * MilliClock)();
    MilliClock milli = reinterpret_cast<MilliClock>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("winmm.dll"), "timeGetTime")));
    double logEnd = milli ? (double)(milli() - quill::gLog.logStartTime) : 0;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    ClearScreen(nullptr);
    PresentScreen();
    if (quill::gGraphics.device) WaitUntilDone(quill::gGraphics.device);
    double presented = Now();
    Signal(eventName);
    ChildTimes t = {(started - before) * 1e6, (presented - begin) * 1e6, PeakWorkingSetMb(), logEnd, {0, 0, 0, 0}};
    // The log as start-up and the first frame left it, for the driver's list of slow steps.
    CopyFileA("Log.txt", "startup-log.txt", FALSE);
    LibraryShutdown();
    return WriteResult(resultPath, t) ? 0 : 3;
}

// The same first frame the way a plain program (or a thin layer over
// Direct3D 9) makes it: a window, the Direct3D object, a windowed device with a
// discarding swap chain, one cleared frame presented.
int RunPlainChild(const char *eventName, const char *resultPath) {
    double begin = Now();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillBenchStartupPlain";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "plain start-up", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 2;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    double windowMade = Now();
    HMODULE module = LoadLibraryA("d3d9.dll");
    typedef IDirect3D9 *(WINAPI * Create9)(UINT);
    Create9 create =
        module ? reinterpret_cast<Create9>(reinterpret_cast<void *>(GetProcAddress(module, "Direct3DCreate9"))) : nullptr;
    IDirect3D9 *d3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!d3d) return 2;
    double objectMade = Now();
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    D3DPRESENT_PARAMETERS again = p;
    IDirect3DDevice9 *device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                 &device)) &&
        FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &again,
                                 &device)))
        return 2;
    double deviceMade = Now();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    device->BeginScene();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    WaitUntilDone(device);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    double presented = Now();
    Signal(eventName);
    ChildTimes t = {0, (presented - begin) * 1e6, PeakWorkingSetMb(), 0,
                    {(windowMade - begin) * 1e6, (objectMade - windowMade) * 1e6, (deviceMade - objectMade) * 1e6,
                     (presented - deviceMade) * 1e6}};
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    FreeLibrary(module);
    return WriteResult(resultPath, t) ? 0 : 3;
}

// One start as seen from outside: process creation to the first frame, plus
// what the child measured itself.
struct Start {
    bool ok;
    double toFrame; // microseconds from CreateProcess to the child's signal
    ChildTimes child;
};

Start RunChild(const char *kind, int number) {
    DeleteFileA("startup-log.txt");
    Start s = {false, 0, {0, 0, 0, 0, {0, 0, 0, 0}}};
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    char eventName[64], resultPath[MAX_PATH];
    snprintf(eventName, sizeof eventName, "QuillBenchStartup-%lu-%d", GetCurrentProcessId(), number);
    snprintf(resultPath, sizeof resultPath, "result-%s.txt", kind);
    DeleteFileA(resultPath);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, eventName);
    std::string command = std::string("\"") + exe + "\" " + kind + " " + eventName + " " + resultPath;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    double begin = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(event);
        return s;
    }
    HANDLE both[2] = {event, pi.hProcess};
    DWORD which = WaitForMultipleObjects(2, both, FALSE, 120000);
    double signalled = Now();
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "%s start %d did not end; ended by the benchmark\n", kind, number);
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(event);
    FILE *f = fopen(resultPath, "r");
    ChildTimes &c = s.child;
    if (which == WAIT_OBJECT_0 && code == 0 && f &&
        fscanf(f, "%lf %lf %lf %lf %lf %lf %lf %lf", &c.startup, &c.firstFrame, &c.peakMb, &c.logEnd, &c.steps[0],
               &c.steps[1], &c.steps[2], &c.steps[3]) == 8) {
        s.ok = true;
        s.toFrame = (signalled - begin) * 1e6;
    } else {
        fprintf(stderr, "%s start %d failed (exit code %lu)\n", kind, number, code);
    }
    if (f) fclose(f);
    return s;
}

// One line of "Log.txt": its time stamp (milliseconds after the log began)
// and its text.
struct LogLine {
    int stamp;
    std::string text;
};

std::vector<LogLine> ReadLogLines(const std::string &bytes) {
    std::vector<LogLine> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line.find_first_not_of("0123456789") != colon) continue;
        size_t text = line.find_first_not_of('\t', colon + 1);
        lines.push_back({atoi(line.c_str()), text == std::string::npos ? "" : line.substr(text)});
    }
    return lines;
}

// One start of the library: its log up to the first frame, and the
// milliseconds of LibraryStartup and of the log's clock at its return.
struct LibraryStart {
    std::vector<LogLine> log;
    double startupMs, logEndMs;
};

// Where LibraryStartup's time goes: before the log began (the call guard, the
// system DLLs and the file layer), from each log line to the next, and from the last line
// written during start-up to its return; medians over the starts whose logs
// have as many lines as the last one, largest first.
void PrintSlowestSteps(const std::vector<LibraryStart> &starts, int shown) {
    if (starts.empty() || starts.back().log.size() < 2) return;
    const std::vector<LogLine> &last = starts.back().log;
    // The lines written before LibraryStartup returned.
    auto linesDuring = [](const LibraryStart &s) {
        size_t n = 0;
        while (n < s.log.size() && s.log[n].stamp <= s.logEndMs) n++;
        return n;
    };
    const size_t during = linesDuring(starts.back());
    std::vector<const LibraryStart *> alike;
    for (const LibraryStart &s : starts)
        if (s.log.size() == last.size() && linesDuring(s) == during) alike.push_back(&s);
    struct Step {
        double ms;
        std::string text;
    };
    std::vector<Step> steps;
    std::vector<double> values;
    for (const LibraryStart *s : alike) values.push_back(s->startupMs - s->logEndMs);
    steps.push_back({Median(values), "before the log began (call guard, system DLLs, file layer)"});
    for (size_t i = 1; i < during; i++) {
        values.clear();
        for (const LibraryStart *s : alike) values.push_back(s->log[i].stamp - s->log[i - 1].stamp);
        steps.push_back({Median(values), "from \"" + last[i - 1].text + "\"  to \"" + last[i].text + "\""});
    }
    values.clear();
    for (const LibraryStart *s : alike) values.push_back(s->logEndMs - s->log[during - 1].stamp);
    steps.push_back({Median(values), "from \"" + last[during - 1].text + "\"  to LibraryStartup's return"});
    std::sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.ms > b.ms; });
    printf("slowest steps of LibraryStartup (medians over %zu starts, ms):\n", alike.size());
    for (int k = 0; k < shown && k < (int)steps.size(); k++) printf("  %6.0f  %s\n", steps[k].ms, steps[k].text.c_str());
}

int RunDriver(int starts) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    // One start of each first, unmeasured: the disk cache and the Wine server
    // warm up for both alike.
    RunChild("plain", 0);
    RunChild("quill", 0);
    std::vector<double> plainFrame, plainInside, plainPeak, quillFrame, quillInside, quillStartup, quillPeak;
    std::vector<double> plainSteps[4];
    std::vector<LibraryStart> logs;
    for (int i = 1; i <= starts; i++) {
        Start p = RunChild("plain", i);
        if (p.ok) {
            plainFrame.push_back(p.toFrame);
            plainInside.push_back(p.child.firstFrame);
            plainPeak.push_back(p.child.peakMb);
            for (int k = 0; k < 4; k++) plainSteps[k].push_back(p.child.steps[k]);
        }
        Start q = RunChild("quill", i);
        if (q.ok) {
            quillFrame.push_back(q.toFrame);
            quillInside.push_back(q.child.firstFrame);
            quillStartup.push_back(q.child.startup);
            quillPeak.push_back(q.child.peakMb);
            logs.push_back({ReadLogLines(ReadDisk("startup-log.txt")), q.child.startup / 1000, q.child.logEnd});
        }
    }
    if (plainFrame.empty() || quillFrame.empty()) {
        fprintf(stderr, "no start of one case succeeded\n");
        return 1;
    }
    double pf = Median(plainFrame), pi = Median(plainInside), qf = Median(quillFrame), qi = Median(quillInside),
           qs = Median(quillStartup);
    printf("%zu plain and %zu library starts, each a fresh process; medians in ms\n", plainFrame.size(),
           quillFrame.size());
    printf("process start to first presented frame:  library %.0f  |  plain %.0f  ratio %.2f\n", qf / 1000, pf / 1000,
           qf / pf);
    printf("main to first presented frame:           library %.0f  |  plain %.0f  ratio %.2f\n", qi / 1000, pi / 1000,
           qi / pi);
    printf("LibraryStartup alone:                    %.0f  |  plain window + device + first present %.0f  ratio %.2f  "
           "(goal: 1.5 or less)\n",
           qs / 1000, pi / 1000, qs / pi);
    printf("the plain program's steps:               window %.0f, Direct3D object %.0f, device %.0f, first present "
           "%.0f\n",
           Median(plainSteps[0]) / 1000, Median(plainSteps[1]) / 1000, Median(plainSteps[2]) / 1000,
           Median(plainSteps[3]) / 1000);
    printf("peak working set after the first frame:  library %.1f MB  |  plain %.1f MB\n", Median(quillPeak),
           Median(plainPeak));
    PrintSlowestSteps(logs, 12);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "quill") == 0) return RunQuillChild(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "plain") == 0) return RunPlainChild(argv[2], argv[3]);
    int starts = argc > 1 ? atoi(argv[1]) : 7;
    if (starts < 1) starts = 7;
    return RunDriver(starts);
}

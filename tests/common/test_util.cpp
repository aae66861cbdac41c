// Helpers shared by the test programs.
#include "common/test_util.h"

#include <stdio.h>
#include <string.h>
#include <map>

#include <d3dcommon.h>

#include <gtest/gtest.h>

#include "frame/log.h"
#include "frame/system_dll.h"
#include "quill.h"
#include "window/window.h"

using namespace quill;

namespace {

// The map is a function-local static, so ChildRegistration objects built during static
// initialisation in any file find it constructed, whatever the order across files.
std::map<std::string, ChildScenario> &Scenarios() {
    static std::map<std::string, ChildScenario> scenarios;
    return scenarios;
}

} // namespace

// Registering a name a second time replaces the earlier scenario.
ChildRegistration::ChildRegistration(const char *name, ChildScenario scenario) { Scenarios()[name] = scenario; }

std::string ReadFileBytes(const std::string &path) {
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives "", the same as an empty file.
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    // On failure this ASSERT records the failure and returns only from this helper; the caller
    // keeps running.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Splits on CR LF. A final line without CR LF is kept, and a trailing CR LF adds no empty line.
// Example: "123:\t\tHi" gives stamp 123, tabs 2, text "Hi".
std::vector<LogLine> ParseLog(const std::string &bytes) {
    std::vector<LogLine> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        std::string raw = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? bytes.size() : end + 2;
        // A line without leading digits and a colon keeps stamp -1, tabs 0, and its whole raw
        // text.
        LogLine line = {-1, 0, raw};
        size_t digits = 0;
        while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9') digits++;
        // The bound is checked before raw[digits] is read, so a line made only of digits, such as
        // "12", stays unstamped.
        if (digits > 0 && digits < raw.size() && raw[digits] == ':') {
            line.stamp = strtol(raw.substr(0, digits).c_str(), nullptr, 10);
            size_t tabs = digits + 1;
            while (tabs < raw.size() && raw[tabs] == '\t') tabs++;
            line.tabs = (int)(tabs - digits - 1);
            line.text = raw.substr(tabs);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<LogLine> ReadLog(const std::string &path) { return ParseLog(ReadFileBytes(path)); }

int FindLogLine(const std::vector<LogLine> &lines, const std::string &text, int from) {
    // A negative `from` starts the search at the first line.
    for (size_t i = from < 0 ? 0 : (size_t)from; i < lines.size(); i++)
        if (lines[i].text == text) return (int)i;
    return -1;
}

void StartLogHere() {
    LoadSystemDlls();
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof folder, folder);
    // The log folder and the enable flag are both set before LogStart, which comes last.
    SetLogFolderForTest(folder);
    SetLogFileEnabled(1);
    LogStart();
}

std::string MakeFolder(const std::string &name) {
    // The result of CreateDirectoryA is ignored, so an existing folder is reused as it stands.
    CreateDirectoryA(name.c_str(), nullptr);
    char full[MAX_PATH];
    // Resolved against the current folder, so callers get an absolute path that still works after
    // they change the current folder.
    GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    return full;
}

HANDLE StartChild(const char *scenario, const std::string &folder, DWORD creationFlags) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command = std::string("\"") + exe + "\" --child " + scenario;
    std::string dir = MakeFolder(folder);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into its command-line buffer, so it gets a writable, NUL-terminated
    // copy instead of the string's data.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    // Under a loaded Wine a process start now and then fails for a moment; a
    // child that never started would read as a failed scenario.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; attempt++) {
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, dir.c_str(),
                                 &si, &pi) != 0;
        if (!started) {
            fprintf(stderr, "starting the child %s failed with error %lu\n", scenario, GetLastError());
            Sleep(200);
        }
    }
    if (!started) return nullptr;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

ChildResult RunChild(const char *scenario, const std::string &folder, DWORD timeoutMs) {
    // This preset exit code is what is returned when the child never starts.
    ChildResult result = {0xDEADBEEF, false};
    HANDLE process = StartChild(scenario, folder);
    if (!process) return result;
    // On timeout the child is terminated with code 1, and timedOut tells that case apart from a
    // child that exited with 1 itself.
    if (WaitForSingleObject(process, timeoutMs) == WAIT_TIMEOUT) {
        result.timedOut = true;
        TerminateProcess(process, 1);
    }
    GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
    return result;
}

int main(int argc, char **argv) {
    // The child switch is checked before gtest is initialised, so a child process runs only its
    // scenario. An unknown name exits with 100.
    if (argc >= 3 && strcmp(argv[1], "--child") == 0) {
        auto it = Scenarios().find(argv[2]);
        if (it == Scenarios().end()) {
            fprintf(stderr, "unknown child scenario %s\n", argv[2]);
            return 100;
        }
        return it->second();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

COLORREF WindowPixel(int x, int y) {
    POINT at = {x, y};
    // Reads from the screen, not from the window, so whatever actually shows at that point is what
    // is returned.
    ClientToScreen(MainWindow(), &at);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return c;
}

std::vector<uint32_t> CaptureClientArea(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    BITMAPINFO info = {};
    // A negative height makes the DIB top-down, so row 0 is the top. It is always 640 x 480 at 32
    // bits, whatever the window's size.
    info.bmiHeader = {sizeof info.bmiHeader, 640, -480, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, 640, 480, screen, origin.x, origin.y, SRCCOPY);
    // GdiFlush makes GDI finish the BitBlt before the DIB's bits are read directly.
    GdiFlush();
    std::vector<uint32_t> p(static_cast<uint32_t *>(bits), static_cast<uint32_t *>(bits) + 640 * 480);
    // Clears the top byte, leaving 0x00RRGGBB.
    for (uint32_t &v : p) v &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return p;
}

std::string WaitForWindowPixels(const std::vector<WindowProbe> &probes, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        std::string differ;
        for (const WindowProbe &p : probes) {
            COLORREF seen = WindowPixel(p.x, p.y);
            if (seen == p.colour) continue;
            char text[80];
            snprintf(text, sizeof text, "(%d, %d) shows %06lX, not %06lX; ", p.x, p.y, (unsigned long)seen,
                     (unsigned long)p.colour);
            differ += text;
        }
        // Every probe is checked at least once, even with ms 0. Unsigned tick subtraction stays
        // correct across the counter's wrap.
        if (differ.empty() || GetTickCount() - start >= ms) return differ;
        PumpMessages();
        Sleep(10);
    }
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        PumpMessages();
        Sleep(2);
    }
}

typedef HRESULT(WINAPI *AssembleFunction)(const void *data, SIZE_T size, const char *filename, const void *defines,
                                          void *include, UINT flags, ID3DBlob **shader, ID3DBlob **errors);

std::vector<uint8_t> AssembleWithSystem(const std::string &source, const char *name) {
    // The static local means the DLL is loaded at most once per process.
    static HMODULE compiler = LoadLibraryA("d3dcompiler_43.dll");
    if (!compiler) return {};
    AssembleFunction assemble = reinterpret_cast<AssembleFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(compiler, "D3DAssemble")));
    if (!assemble) return {};
    ID3DBlob *code = nullptr, *errors = nullptr;
    HRESULT hr = assemble(source.data(), source.size(), name, nullptr, nullptr, 0, &code, &errors);
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr) && code) {
        const uint8_t *p = static_cast<const uint8_t *>(code->GetBufferPointer());
        bytes.assign(p, p + code->GetBufferSize());
    }
    // Both blobs are released whether or not assembly succeeded.
    if (code) code->Release();
    if (errors) errors->Release();
    return bytes;
}

// Helpers shared by Quill's test programs: files as bytes, the log file split
// into lines, and child processes of the test program itself.
#ifndef QUILL_TESTS_TEST_UTIL_H
#define QUILL_TESTS_TEST_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include <windows.h>

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

// One line of "Log.txt": the time stamp, the tabs after it and the text
// (without its CR LF). A line that does not start with a stamp has stamp -1.
struct LogLine {
    long stamp;
    int tabs;
    std::string text;
};
std::vector<LogLine> ParseLog(const std::string &bytes);
std::vector<LogLine> ReadLog(const std::string &path = "Log.txt");
// Index of the first line at or after `from` whose text equals `text`, or -1.
int FindLogLine(const std::vector<LogLine> &lines, const std::string &text, int from = 0);

// Direct3D 9 shader assembly turned into byte code by the system's own
// assembler (D3DAssemble in d3dcompiler_43.dll, present under Wine and an
// optional DLL on Windows), the independent judge of what the library
// assembles; empty when the DLL or the function is missing or the source does
// not assemble. `name` appears in the assembler's messages.
std::vector<uint8_t> AssembleWithSystem(const std::string &source, const char *name = "test.asm");

// Child scenarios: the test program runs itself with "--child NAME" and the
// scenario's return value becomes the exit code.
typedef int (*ChildScenario)();
struct ChildRegistration {
    ChildRegistration(const char *name, ChildScenario scenario);
};
#define QUILL_CHILD_SCENARIO(name)                                              \
    static int ChildScenario_##name();                                        \
    static ChildRegistration childRegistration_##name(#name, ChildScenario_##name); \
    static int ChildScenario_##name()

struct ChildResult {
    DWORD exitCode;
    bool timedOut;
};
// Runs the scenario in a new folder `folder` (created if missing), waiting at most timeoutMs.
ChildResult RunChild(const char *scenario, const std::string &folder, DWORD timeoutMs = 30000);
// Starts the scenario without waiting; the caller closes the returned process handle.
HANDLE StartChild(const char *scenario, const std::string &folder, DWORD creationFlags = 0);

// Loads the system DLLs the log needs and starts an empty, enabled "Log.txt"
// in the current folder, without starting the library.
void StartLogHere();

// Pumps the library's messages for about `ms` milliseconds, as a program's loop would.
void PumpFor(DWORD ms);

// The colour the X screen shows at a point of the main window's client area.
COLORREF WindowPixel(int x, int y);

// What the X screen shows of a window's 640 x 480 client area, taken in one
// copy so that every part comes from the same moment: rows top first,
// 0x00RRGGBB.
std::vector<uint32_t> CaptureClientArea(HWND window);

// A point of the main window's client area and the colour it should show.
struct WindowProbe {
    int x, y;
    COLORREF colour;
};
// Pumps the library's messages until the window shows every probe's colour or
// `ms` pass (a present reaches the X screen some time after the call). Returns
// "" when it did, else the probes that differ with the colours seen last.
std::string WaitForWindowPixels(const std::vector<WindowProbe> &probes, DWORD ms = 10000);

// A fresh folder under the current one.
std::string MakeFolder(const std::string &name);

#endif

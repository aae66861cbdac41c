// What the window shows while a frame is being drawn: repaints that arrive in
// the middle of a frame show the last finished frame, never a cleared or half
// drawn back screen. The window is captured from the X screen through GDI by
// a second thread while the program draws, as any screenshot tool would see it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "quill.h"
#include "window/window.h"

using namespace quill;

namespace {

const int kBands = 12;
const int kBandHeight = 480 / kBands;

// The colour of band `i` of the picture, as a Windows RGB value.
COLORREF BandColour(int i) { return RGB(40 + i * 17, 200 - i * 13, (i * 71) % 256 | 1); }

// One capture of the window's client area: the colour at the middle of each band.
struct Capture {
    COLORREF band[kBands];
};

Capture CaptureWindow(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = -480;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // One copy of the whole area, so that every band comes from the same moment.
    BitBlt(memory, 0, 0, 640, 480, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    Capture c;
    const uint32_t *pixels = static_cast<const uint32_t *>(bits);
    for (int i = 0; i < kBands; i++) {
        uint32_t p = pixels[(i * kBandHeight + kBandHeight / 2) * 640 + 320];
        c.band[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return c;
}

bool IsWholePicture(const Capture &c) {
    for (int i = 0; i < kBands; i++)
        if (c.band[i] != BandColour(i)) return false;
    return true;
}

// One frame as a slow program draws it: cleared, then the picture band by
// band with the pump and a wait between the bands, then flipped.
void DrawFrameSlowly() {
    ClearScreen(nullptr);
    for (int i = 0; i < kBands; i++) {
        COLORREF c = BandColour(i);
        PaintBox(0, i * kBandHeight, 640, (i + 1) * kBandHeight,
                 MakeColorCode(GetRValue(c), GetGValue(c), GetBValue(c)), 1);
        PumpMessages();
        SleepFor(10);
    }
    PresentScreen();
}

} // namespace

TEST_F(BackScreenTest, RepaintsInTheMiddleOfAFrameShowTheLastFinishedFrame) {
    HWND window = MainWindow();
    // The first whole frame reaches the screen before the captures start.
    DrawFrameSlowly();
    DWORD deadline = GetTickCount() + 20000;
    while (!IsWholePicture(CaptureWindow(window)) && GetTickCount() < deadline) PumpFor(20);
    ASSERT_TRUE(IsWholePicture(CaptureWindow(window))) << "the first frame never showed";

    // Another thread asks for repaints of the whole window and captures it
    // shortly after each, at times that fall anywhere in the frames.
    const int kCaptures = 50;
    std::vector<Capture> captures;
    std::atomic<bool> done(false);
    std::thread capturer([&] {
        for (int i = 0; i < kCaptures; i++) {
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
            Sleep(15 + (i * 37) % 50);
            captures.push_back(CaptureWindow(window));
        }
        done = true;
    });
    deadline = GetTickCount() + 120000;
    while (!done && GetTickCount() < deadline) DrawFrameSlowly();
    capturer.join();

    int broken = 0;
    std::string first;
    for (size_t i = 0; i < captures.size(); i++) {
        if (IsWholePicture(captures[i])) continue;
        if (broken++) continue;
        char text[200];
        int n = snprintf(text, sizeof text, "capture %u: ", (unsigned)i);
        for (int b = 0; b < kBands && n < (int)sizeof text - 8; b++)
            n += snprintf(text + n, sizeof text - n, "%06lX ", (unsigned long)captures[i].band[b]);
        first = text;
    }
    EXPECT_EQ(captures.size(), (size_t)kCaptures);
    EXPECT_EQ(broken, 0) << "captures that showed no finished frame; the first (band colours as BGR): " << first;
}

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
    const std::vector<uint32_t> pixels = CaptureClientArea(window);
    Capture c;
    for (int i = 0; i < kBands; i++) {
        uint32_t p = pixels[(i * kBandHeight + kBandHeight / 2) * 640 + 320];
        c.band[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    return c;
}

bool IsWholePicture(const Capture &c) {
    for (int i = 0; i < kBands; i++)
        if (c.band[i] != BandColour(i)) return false;
    return true;
}

// How a program draws its frames.
struct FrameWay {
    const char *name;
    int target;
    // Draws one frame slowly and flips it.
    void (*drawFrame)();
};

// On the back screen: cleared, then the picture band by band with the pump and
// a wait between the bands, then flipped.
void BackScreenFrame() {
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

// On the front screen, flipping by itself, as the game does: the frame's
// drawing is slow (a busy machine), the window's messages come in only inside
// the drawing calls, and the frame ends with a wait.
void FrontScreenFrame() {
    PresentScreen();
    Sleep(40); // the front-screen refresh falls due before the frame is drawn
    ClearScreen(nullptr);
    for (int i = 0; i < kBands; i++) {
        COLORREF c = BandColour(i);
        PaintBox(0, i * kBandHeight, 640, (i + 1) * kBandHeight,
                 MakeColorCode(GetRValue(c), GetGValue(c), GetBValue(c)), 1);
        Sleep(8);
    }
    SleepFor(20);
}

class WholeFrames : public BackScreenTest, public ::testing::WithParamInterface<FrameWay> {};

} // namespace

TEST_P(WholeFrames, RepaintsInTheMiddleOfAFrameShowTheLastFinishedFrame) {
    const FrameWay way = GetParam();
    ASSERT_EQ(SelectDrawTarget(way.target), 0);
    HWND window = MainWindow();
    // The first whole frame reaches the screen before the captures start.
    way.drawFrame();
    way.drawFrame();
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
    while (!done && GetTickCount() < deadline) way.drawFrame();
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

INSTANTIATE_TEST_SUITE_P(Ways, WholeFrames,
                         ::testing::Values(FrameWay{"BackScreen", QUILL_BACK_SCREEN, BackScreenFrame},
                                           FrameWay{"FrontScreenFlippedByTheProgram", QUILL_FRONT_SCREEN,
                                                    FrontScreenFrame}),
                         [](const ::testing::TestParamInfo<FrameWay> &info) { return std::string(info.param.name); });

// Software mode's screen: clears fill the screen image with the background
// colour, and a present puts the image into the window through GDI, at 16 and
// at 32 bits per pixel, one to one or the top-left quarter doubled.
#include <gtest/gtest.h>

#include <stdio.h>

#include "common/test_util.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "graphics/test_hooks.h"
#include "quill.h"

using namespace quill;

namespace {

int RunSoftwareScreen(int failDirect3D, int failDevice) {
    FailGraphicsForTest(failDirect3D, failDevice);
    ChangeWindowMode(1);
    SetWindowCaption("QuillSoftwareScreen");
    SetBackgroundColor(0, 0, 255);
    if (LibraryStartup() != 0) return 100;
    if (IsHardwareMode() != 0) return 101;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    ClearScreen(nullptr);
    SetBackgroundColor(255, 0, 0);
    RECT part = {10, 10, 20, 30};
    ClearScreen(&part);
    if (PresentScreen() != 0) return 102;
    // GDI drawing reaches the X screen once the thread looks at its messages.
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    std::string differ = WaitForWindowPixels({{10, 10, red}, {19, 29, red}, {20, 29, blue}, {19, 30, blue}, {639, 479, blue}});
    if (!differ.empty()) return fprintf(stderr, "plain: %s\n", differ.c_str()), 110;

    // The 320 x 240 emulation doubles the top-left quarter over the whole window.
    SetBackgroundColor(0, 255, 0);
    RECT outside = {320, 240, 640, 480};
    ClearScreen(&outside);
    SetEmulate320ForTest(1);
    if (PresentScreen() != 0) return 103;
    differ = WaitForWindowPixels({{21, 21, red}, {38, 58, red}, {41, 41, blue}, {639, 479, blue}, {20, 62, blue}});
    if (!differ.empty()) return fprintf(stderr, "doubled: %s\n", differ.c_str()), 120;
    SetEmulate320ForTest(0);
    LibraryShutdown();
    return 0;
}

QUILL_CHILD_SCENARIO(software_screen_16) { return RunSoftwareScreen(1, 0); }
QUILL_CHILD_SCENARIO(software_screen_32) { return RunSoftwareScreen(0, 1); }

TEST(SoftwareScreen, ClearAndPresentReachTheWindow) {
    for (const char *scenario : {"software_screen_16", "software_screen_32"}) {
        ChildResult r = RunChild(scenario, scenario);
        EXPECT_FALSE(r.timedOut) << scenario;
        EXPECT_EQ(r.exitCode, 0u) << scenario << ": 110+ a pixel of the plain present, 120+ of the doubled one";
    }
}

} // namespace

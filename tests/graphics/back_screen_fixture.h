// Drawing tests start the library in a 640 x 480 window, drawing on the back
// screen cleared to black, and read what was drawn back from the device.
#ifndef QUILL_TESTS_GRAPHICS_BACK_SCREEN_FIXTURE_H
#define QUILL_TESTS_GRAPHICS_BACK_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "quill.h"

using namespace quill;

class BackScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillGraphicsDrawing");
        SetBackgroundColor(0, 0, 0);
        ASSERT_EQ(LibraryStartup(), 0);
        ASSERT_EQ(IsHardwareMode(), 1);
        ASSERT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
        ClearScreen(nullptr);
    }
    void TearDown() override { LibraryShutdown(); }

    // The whole back screen as 0x00RRGGBB values, row after row.
    static std::vector<uint32_t> ReadBackScreen() {
        std::vector<uint32_t> pixels;
        RasterImage image;
        EXPECT_EQ(OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0), 0);
        EXPECT_EQ(image.format.bitDepth, 32);
        for (int y = 0; y < image.height; y++) {
            const uint32_t *row = reinterpret_cast<const uint32_t *>(image.pixels + (size_t)y * image.pitch);
            for (int x = 0; x < image.width; x++) pixels.push_back(row[x] & 0xFFFFFF);
        }
        EXPECT_EQ(CloseDrawTargetPixels(), 0);
        return pixels;
    }
};

// Graph tests draw over (10, 20, 30), so that pixels left undrawn show, and
// put the graph settings back afterwards.
const uint32_t kGraphBackground = 0x0A141E;

class GraphScreenTest : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        if (HasFatalFailure()) return;
        SetBackgroundColor(10, 20, 30);
        ClearScreen(nullptr);
    }
    void TearDown() override {
        BackScreenTest::TearDown();
        SetBackgroundColor(0, 0, 0);
        ResetGraphCreateParams();
    }
};

#endif

// Saving the screen and timing frames. The saved files are decoded by another
// program (ImageMagick, in screenshot_test.sh) and compared with the pixels
// OpenDrawTargetPixels reads; the scenario "save_screen" writes both.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "quill.h"

namespace {

// A picture with every kind of pixel a screenshot can get wrong: a gradient
// over the whole screen (no two neighbouring rows or columns alike), and
// shapes on top.
void DrawTestPicture() {
    for (int y = 0; y < 480; y += 4)
        PaintBox(0, y, 640, y + 4, MakeColorCode(y / 2, 255 - y / 2, (y * 7) & 0xFF), 1);
    for (int x = 0; x < 640; x += 16) PaintBox(x, 100, x + 8, 300, MakeColorCode(x * 2 / 5, 30, 220 - x / 4), 1);
    PaintCircle(320, 240, 90, MakeColorCode(250, 250, 10), 1);
    PaintLine(0, 479, 639, 0, MakeColorCode(255, 255, 255));
    PaintPixel(639, 479, MakeColorCode(1, 2, 3));
}

// The pixels as red, green, blue bytes, rows top first.
std::string ReadRgb(const RECT *rect) {
    RasterImage image;
    if (OpenDrawTargetPixels(rect, &image, QUILL_BACK_SCREEN, 1, 0) != 0) return "";
    std::string rgb;
    for (int y = 0; y < image.height; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(image.pixels + (size_t)y * image.pitch);
        for (int x = 0; x < image.width; x++) {
            rgb += (char)(row[x] >> 16);
            rgb += (char)(row[x] >> 8);
            rgb += (char)row[x];
        }
    }
    CloseDrawTargetPixels();
    return rgb;
}

QUILL_CHILD_SCENARIO(save_screen) {
    const char *out = getenv("QUILL_API_OUT");
    if (!out) return 10;
    std::string folder = std::string("Z:") + out + "/";
    ChangeWindowMode(1);
    SetWindowCaption("QuillApiScreenSave");
    if (LibraryStartup() != 0) return 11;
    SelectDrawTarget(QUILL_BACK_SCREEN);
    DrawTestPicture();
    const RECT part = {37, 411, 250, 479};
    int failures = 0;
    failures += SaveScreenToFile((folder + "whole.png").c_str(), nullptr, QUILL_IMAGE_PNG) != 0;
    failures += SaveScreenToFile((folder + "whole.bmp").c_str(), nullptr, QUILL_IMAGE_BMP) != 0;
    failures += SaveScreenToFile((folder + "part.png").c_str(), &part, QUILL_IMAGE_PNG) != 0;
    failures += SaveScreenToFile((folder + "part.bmp").c_str(), &part, QUILL_IMAGE_BMP) != 0;
    WriteFileBytes(folder + "whole.rgb", ReadRgb(nullptr));
    WriteFileBytes(folder + "part.rgb", ReadRgb(&part));
    LibraryShutdown();
    return failures;
}

class ScreenSave : public BackScreenTest {};

TEST_F(ScreenSave, RefusesWhatItCannotSave) {
    EXPECT_EQ(SaveScreenToFile("shot.png", nullptr, 2), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "画面を保存する形式の値が異常です : 2"), 0);
    EXPECT_EQ(SaveScreenToFile("", nullptr, QUILL_IMAGE_PNG), -1);
    EXPECT_EQ(SaveScreenToFile(nullptr, nullptr, QUILL_IMAGE_PNG), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "画面を保存するファイル名がありません"), 0);
    const RECT outside = {600, 400, 641, 480};
    EXPECT_EQ(SaveScreenToFile("shot.png", &outside, QUILL_IMAGE_PNG), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "画面の画素を読み出せませんでした(範囲が画面の外にあります)"), 0);
    EXPECT_EQ(GetFileAttributesA("shot.png"), INVALID_FILE_ATTRIBUTES) << "no file for a refused save";
    EXPECT_EQ(SaveScreenToFile("no such folder\\shot.bmp", nullptr, QUILL_IMAGE_BMP), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "画像ファイル no such folder\\shot.bmp を作成できませんでした"), 0);
    // An existing file is replaced by the new picture.
    WriteFileBytes("old.bmp", std::string(100000, 'x'));
    ASSERT_EQ(SaveScreenToFile("old.bmp", nullptr, QUILL_IMAGE_BMP), 0);
    EXPECT_EQ(ReadFileBytes("old.bmp").size(), 54u + 640 * 3 * 480);
}

TEST(ScreenSaveBeforeStartup, Fails) { EXPECT_EQ(SaveScreenToFile("shot.png", nullptr, QUILL_IMAGE_PNG), -1); }

// The frame time lies between the times the test's own clock saw around the
// two presents; the pacing wait makes 20 frames at 50 per second last at
// least 19 periods.
TEST_F(ScreenSave, FrameTimeAndPacingFollowTheClock) {
    EXPECT_EQ(WaitNextFrame(0), -1);
    EXPECT_EQ(WaitNextFrame(1001), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "フレームレートの値が異常です : 1001"), 0);
    int64_t before = ReadMicroClock(0);
    ASSERT_EQ(PresentScreen(), 0);
    int64_t afterFirst = ReadMicroClock(0);
    while (ReadMicroClock(0) - afterFirst < 30000) {
    }
    int64_t beforeSecond = ReadMicroClock(0);
    ASSERT_EQ(PresentScreen(), 0);
    int64_t after = ReadMicroClock(0);
    int64_t frame = ReadFrameTime();
    EXPECT_GE(frame, beforeSecond - afterFirst);
    EXPECT_LE(frame, after - before);

    WaitNextFrame(50);
    int64_t start = ReadMicroClock(0);
    for (int i = 0; i < 20; i++) {
        PumpMessages();
        ASSERT_EQ(WaitNextFrame(50), 0);
    }
    int64_t took = ReadMicroClock(0) - start;
    EXPECT_GE(took, 20 * 20000 - 1000);
    EXPECT_LT(took, 20 * 20000 * 5) << "a busy machine may be slow, but not this slow";
}

} // namespace

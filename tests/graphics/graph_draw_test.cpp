// Graphs as a game meets them: pictures loaded from files and memory, drawn
// whole, as rectangles, mirrored, stretched, tinted and blended, cut to the
// draw region, split into tiles; the pixels are read back from the device.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/graph.h"
#include "graphics/picture_fixture.h"
#include "graphics/render_state.h"
#include "quill.h"

namespace {

const uint32_t kBackground = 0x0A141E; // (10, 20, 30): shows where nothing was drawn

class GraphDrawing : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        SetBackgroundColor(10, 20, 30);
        ClearScreen(nullptr);
    }
    void TearDown() override {
        BackScreenTest::TearDown();
        SetBackgroundColor(0, 0, 0);
        ResetGraphCreateParams();
    }
    // Writes the picture as a file in the test folder and loads it.
    static int LoadBmp(const std::string &name, int width, int height, uint32_t (*colour)(int, int)) {
        WriteFileBytes(name, MakeBmp24(width, height, colour));
        return LoadGraphFromFile(name.c_str(), 0);
    }
    static uint32_t At(const std::vector<uint32_t> &screen, int x, int y) { return screen[(size_t)y * 640 + x]; }
};

TEST_F(GraphDrawing, TheGamesRectangleShowsExactlyItsPartOfThePicture) {
    int g = LoadBmp("picture.bmp", 640, 400, Pattern);
    ASSERT_NE(g, -1);
    ASSERT_EQ(PaintGraphRect(21, 200, 0, 281, 600, 100, g, 1, 0), 0);
    std::vector<uint32_t> screen = ReadBackScreen();
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool inside = x >= 21 && x < 621 && y >= 200 && y < 300;
            uint32_t expected = inside ? Pattern(x - 21, y - 200 + 281) : kBackground;
            if (At(screen, x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(screen, x, y) << " != " << expected;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace

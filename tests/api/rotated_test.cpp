// Graphs turned and scaled about a point: against PaintGraph and the
// stretched (mirroring) path at 0 and 180 degrees, and against the placement
// formula, pixel by pixel, at 90 and 45 degrees.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kGraphW = 24, kGraphH = 16;

// Blocks of 4 x 4 pixels, each of its own colour.
uint32_t Picture(int x, int y) {
    int bx = x / 4, by = y / 4;
    return (uint32_t)(40 + bx * 35) << 16 | (uint32_t)(30 + by * 50) << 8 | (uint32_t)(200 - bx * 20 - by * 10);
}

class Rotated : public GraphScreenTest {
  protected:
    void SetUp() override {
        GraphScreenTest::SetUp();
        if (HasFatalFailure()) return;
        std::string bmp = MakeBmp24(kGraphW, kGraphH, Picture);
        graph_ = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
        ASSERT_NE(graph_, -1);
    }
    std::vector<uint32_t> Drawn(const std::function<void()> &draw) {
        ClearScreen(nullptr);
        draw();
        return ReadBackScreen();
    }
    int graph_ = -1;
};

TEST_F(Rotated, NoTurnIsPaintGraphAndMirroringIsTheStretchedPath) {
    std::vector<uint32_t> plain = Drawn([&] { PaintGraph(100, 90, graph_, 0); });
    EXPECT_EQ(Drawn([&] { ASSERT_EQ(PaintGraphRotated(100, 90, 0, 0, 1.0, 0.0, graph_, 0, 0), 0); }), plain);
    // The centre of the graph placed at its own centre: the same picture.
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(112, 98, 12, 8, 1.0, 0.0, graph_, 0, 0); }), plain);
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(112, 98, 12, 8, 1.0, 2 * kPi, graph_, 0, 0); }), plain);

    // Mirrored left to right: PaintGraphStretched with its x corners swapped.
    std::vector<uint32_t> mirrored = Drawn([&] { PaintGraphStretched(124, 90, 100, 106, graph_, 0); });
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(112, 98, 12, 8, 1.0, 0.0, graph_, 0, 1); }), mirrored);
    // Half a turn of the mirrored graph is the graph upside down.
    std::vector<uint32_t> upsideDown = Drawn([&] { PaintGraphStretched(100, 106, 124, 90, graph_, 0); });
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(112, 98, 12, 8, 1.0, kPi, graph_, 0, 1); }), upsideDown);
    // Half a turn unmirrored: both ways at once, through the stretched path.
    std::vector<uint32_t> both = Drawn([&] { PaintGraphStretched(124, 106, 100, 90, graph_, 0); });
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(112, 98, 12, 8, 1.0, kPi, graph_, 0, 0); }), both);
    // Twice the size: PaintGraphStretched onto twice the rectangle.
    std::vector<uint32_t> doubled = Drawn([&] { PaintGraphStretched(200, 200, 248, 232, graph_, 0); });
    EXPECT_EQ(Drawn([&] { PaintGraphRotated(200, 200, 0, 0, 2.0, 0.0, graph_, 0, 0); }), doubled);
}

// Each screen pixel's centre taken back through the formula to the graph:
// the pixel must show the picture's colour there. Pixels whose centre maps
// within `margin` of a block's edge are not judged (the sampling point may
// fall either side), nor those outside the graph.
void ExpectPlacement(const std::vector<uint32_t> &screen, double x, double y, double cx, double cy, double scale,
                     double angle, bool turned, double margin, int *judged) {
    double c = cos(angle), s = sin(angle), m = turned ? -1 : 1;
    int wrong = 0;
    for (int py = 0; py < 480; py++)
        for (int px = 0; px < 640; px++) {
            double dx = px + 0.5 - x, dy = py + 0.5 - y;
            double ox = (dx * c + dy * s) / scale, oy = (-dx * s + dy * c) / scale;
            double gx = cx + m * ox, gy = cy + oy;
            uint32_t got = screen[(size_t)py * 640 + px];
            if (gx < -margin || gx > kGraphW + margin || gy < -margin || gy > kGraphH + margin) {
                if (got != kGraphBackground && wrong++ < 5)
                    ADD_FAILURE() << "drawn outside the graph at " << px << "," << py;
                continue;
            }
            double fx = fmod(gx, 4.0), fy = fmod(gy, 4.0);
            if (gx < margin || gy < margin || gx > kGraphW - margin || gy > kGraphH - margin || fx < margin ||
                fx > 4 - margin || fy < margin || fy > 4 - margin)
                continue;
            (*judged)++;
            uint32_t want = Picture((int)gx, (int)gy);
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << px << "," << py << " shows " << std::hex << got << " instead of " << want
                              << std::dec << " (graph " << gx << "," << gy << ")";
        }
}

TEST_F(Rotated, QuarterAndEighthTurnsPlaceEveryPixelByTheFormula) {
    const struct {
        double x, y, cx, cy, scale, degrees;
        int turned;
        double margin;
    } cases[] = {
        {300, 200, 12, 8, 1.0, 90, 0, 0.0},   // a quarter turn puts pixel centres on texel centres
        {300, 200, 12, 8, 3.0, 90, 1, 0.2},
        {300, 200, 0, 0, 1.0, 270, 0, 0.0},
        {320, 240, 12, 8, 4.0, 45, 0, 0.1},
        {320, 240, 6, 10, 5.0, -45, 1, 0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, scale " << c.scale << (c.turned ? ", mirrored" : ""));
        std::vector<uint32_t> screen = Drawn([&] {
            ASSERT_EQ(PaintGraphRotated((float)c.x, (float)c.y, (float)c.cx, (float)c.cy, c.scale, c.degrees * kPi / 180,
                                        graph_, 0, c.turned),
                      0);
        });
        int judged = 0;
        ExpectPlacement(screen, c.x, c.y, c.cx, c.cy, c.scale, c.degrees * kPi / 180, c.turned != 0, c.margin, &judged);
        EXPECT_GT(judged, (int)(kGraphW * kGraphH * c.scale * c.scale / 3));
    }
}

TEST_F(Rotated, BadArgumentsFail) {
    EXPECT_EQ(PaintGraphRotated(10, 10, 0, 0, 0.0, 1.0, graph_, 0, 0), -1);
    EXPECT_GE(FindLogLine(ReadLog(), "回転描画の拡大率が 0 です"), 0);
    EXPECT_EQ(PaintGraphRotated(10, 10, 0, 0, 1.0, 1.0, graph_ + 1, 0, 0), -1);
    SetDrawArea(0, 0, 0, 0);
    EXPECT_EQ(PaintGraphRotated(10, 10, 0, 0, 1.0, 1.0, graph_, 0, 0), 0) << "an empty region draws nothing";
    ResetDrawArea();
}

} // namespace

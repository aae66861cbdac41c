// Software mode against the device: the same drawing is done once through
// Direct3D and once with the software renderer (asked for before start-up),
// and the pixels read back from the draw target must agree, exactly or within
// the rounding the case states.
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphs/picture_fixture.h"
#include "quill.h"

using namespace quill;

namespace {

const int kAreaWidth = 160, kAreaHeight = 120;

// The pictures every case may draw, made after each start-up.
struct Pictures {
    int plain;  // 32 x 24, black (the transparent colour) in a block and a column
    int alpha;  // the same colours with an alpha image: 0 on the left to 255 on the right
    int target; // a drawable 40 x 30 graph
};

// Colours with a value in every channel, and black where the picture is transparent.
uint32_t PictureColour(int x, int y) {
    if ((x >= 10 && x < 16 && y >= 8 && y < 14) || x == 27) return 0;
    return (uint32_t)(x * 8 + 4) << 16 | (uint32_t)(y * 10 + 5) << 8 | (uint32_t)(250 - x * 6);
}

uint32_t AlphaColour(int x, int y) {
    const uint32_t a = x < 4 ? 0 : x >= 28 ? 255 : (uint32_t)((x - 4) * 10 + y);
    return a << 16 | a << 8 | a;
}

Pictures MakePictures() {
    Pictures p;
    const std::string bmp = MakeBmp24(32, 24, PictureColour), alpha = MakeBmp24(32, 24, AlphaColour);
    p.plain = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    p.alpha = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), alpha.data(), (int)alpha.size());
    SetDrawableGraphs(1, 0);
    p.target = MakeGraph(40, 30, 0);
    SetDrawableGraphs(0, 0);
    return p;
}

unsigned Colour(int r, int g, int b) { return MakeColorCode(r, g, b); }

// What every case draws over: the background colour with two bands.
void Backdrop() {
    SetDrawRegion(0, 0, 640, 480);
    ClearScreen(nullptr);
    PaintBox(0, 0, kAreaWidth, 40, Colour(200, 30, 90), 1);
    PaintBox(0, 40, kAreaWidth, 80, Colour(10, 220, 130), 1);
}

struct Case {
    std::string name;
    // The largest difference of a channel, in steps of the screen's channels
    // (32-bit: 1/255; 16-bit: 1/31 for red and blue, 1/63 for green).
    int bound16, bound32;
    std::function<void(const Pictures &)> draw;
    // 1: the case must change the backdrop; 0: it must leave it as it is.
    int changes = 1;
};

void Blended(int kind, int parameter, const std::function<void()> &draw) {
    SetBlendKind(kind, parameter);
    draw();
    SetBlendKind(0, 255);
}

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // Shapes in their own colour are exact: the colour value is the pixel.
        {"filled boxes", 0, 0, [](const Pictures &) {
             PaintBox(10, 10, 60, 50, Colour(250, 250, 0), 1);
             PaintBox(100, 70, 70, 20, Colour(0, 90, 255), 1); // corners the other way round
             PaintBox(150, 100, 200, 200, Colour(255, 255, 255), 1); // partly off the area
         }},
        {"outlined boxes", 0, 0, [](const Pictures &) {
             PaintBox(10, 10, 60, 50, Colour(250, 250, 0), 0);
             PaintBox(100, 70, 70, 20, Colour(0, 90, 255), 0);
             PaintBox(5, 100, 6, 101, Colour(255, 0, 0), 0); // one pixel
             PaintBox(8, 100, 9, 115, Colour(255, 255, 255), 0); // one column
         }},
        {"circles", 0, 0, [](const Pictures &) {
             PaintCircle(40, 40, 25, Colour(255, 128, 0), 1);
             PaintCircle(110, 60, 30, Colour(0, 255, 255), 0);
             PaintCircle(140, 10, 0, Colour(255, 255, 255), 1);
             PaintCircle(150, 110, 20, Colour(255, 255, 255), 1); // partly off the area
         }},
        {"ovals", 0, 0, [](const Pictures &) {
             PaintOval(40, 30, 30, 12, Colour(255, 0, 255), 1);
             PaintOval(40, 80, 7, 5, Colour(255, 255, 0), 1);
             PaintOval(80, 60, 6, 25, Colour(0, 255, 0), 1);
             PaintOval(120, 40, 25, 9, Colour(255, 255, 255), 0);
             PaintOval(120, 90, 8, 20, Colour(255, 255, 255), 0);
             PaintOval(20, 110, 9, 1, Colour(0, 0, 255), 1);
         }},
        {"pixels", 0, 0, [](const Pictures &) {
             for (int i = 0; i < 40; i++) PaintPixel(5 + i * 3, 5 + (i * 7) % 100, Colour(i * 6, 255 - i * 6, 128));
         }},
        {"lines and triangles", 0, 0, [](const Pictures &) {
             PaintLine(5, 5, 150, 40, Colour(255, 255, 0));   // shallow
             PaintLine(20, 110, 40, 10, Colour(0, 255, 255)); // steep, upwards
             PaintLine(150, 100, 60, 100, Colour(255, 0, 255)); // level, leftwards
             PaintLine(-50, 60, 300, 90, Colour(255, 255, 255)); // through the area's edges
             PaintTriangle(60, 50, 110, 60, 80, 95, Colour(255, 128, 0), 1);
             PaintTriangle(120, 20, 155, 70, 100, 60, Colour(0, 128, 255), 0);
             PaintTriangle(130, 90, 200, 100, 140, 140, Colour(0, 255, 0), 1); // partly off the area
         }},
        {"a picture turned about its centre", 0, 0, [](const Pictures &p) {
             PaintGraphRotated(50, 50, 16, 12, 1.0, 0.5, p.plain, 0, 0);
             PaintGraphRotated(120, 70, 16, 12, 2.0, 1.5707963267948966, p.plain, 0, 1);
         }},
        {"a drawable graph drawn on and shown", 0, 0, [](const Pictures &p) {
             SelectDrawTarget(p.target);
             ClearScreen(nullptr);
             PaintBox(5, 5, 30, 20, Colour(255, 0, 0), 1);
             PaintCircle(20, 15, 6, Colour(0, 0, 255), 1);
             SelectDrawTarget(QUILL_BACK_SCREEN);
             PaintGraph(20, 20, p.target, 0);
             PaintGraphStretched(70, 30, 150, 90, p.target, 0);
         }},
        {"shapes clipped by the draw region", 0, 0, [](const Pictures &) {
             SetDrawRegion(20, 20, 120, 90);
             PaintBox(0, 0, 60, 60, Colour(255, 255, 0), 1);
             PaintBox(100, 70, 140, 110, Colour(0, 255, 255), 0);
             PaintCircle(120, 30, 25, Colour(255, 0, 255), 1);
             PaintOval(30, 90, 20, 10, Colour(255, 255, 255), 0);
             PaintBox(130, 95, 150, 115, Colour(255, 255, 255), 1); // wholly outside: nothing
             PaintPixel(10, 10, Colour(255, 255, 255));
         }},
        // Pictures taken texel for texel.
        {"a picture whole", 0, 0, [](const Pictures &p) { PaintGraph(10, 10, p.plain, 0); }},
        {"a picture with its transparent colour", 0, 0, [](const Pictures &p) {
             PaintGraph(10, 10, p.plain, 1);
             PaintGraph(140, 100, p.plain, 1); // partly off the area
         }},
        {"a picture cut", 0, 0, [](const Pictures &p) { PaintGraphRect(10, 10, 5, 3, 20, 15, p.plain, 1, 0); }},
        {"a derived graph with its transparent colour", 0, 0, [](const Pictures &p) {
             const int part = DeriveGraph(5, 3, 20, 15, p.plain);
             PaintGraph(10, 10, part, 1);
             PaintGraphStretched(40, 40, 100, 85, part, 1);
             FreeGraph(part);
         }},
        {"a picture cut and mirrored", 0, 0, [](const Pictures &p) { PaintGraphRect(10, 10, 5, 3, 20, 15, p.plain, 1, 1); }},
        {"a picture stretched", 0, 0, [](const Pictures &p) {
             PaintGraphStretched(10, 10, 74, 58, p.plain, 1);  // twice
             PaintGraphStretched(80, 20, 176, 92, p.plain, 0); // three times, partly off the area
         }},
        {"a picture mirrored", 0, 0, [](const Pictures &p) {
             PaintGraphStretched(74, 10, 10, 58, p.plain, 1); // left to right
             PaintGraphStretched(80, 82, 144, 34, p.plain, 0); // top to bottom
         }},
        {"a picture turned a quarter", 0, 0, [](const Pictures &p) {
             PaintGraphQuad(60, 10, 60, 74, 12, 10, 12, 74, p.plain, 1);
         }},
        // A turned picture's edges cross pixel centres at arbitrary places:
        // both cover and sample the same pixels.
        {"a picture turned 30 degrees", 0, 0, [](const Pictures &p) {
             PaintGraphQuad(40.0f, 10.0f, 95.4f, 42.0f, 16.0f, 51.6f, 71.4f, 83.6f, p.plain, 1);
         }},
        {"a picture as a skewed quad", 0, 0, [](const Pictures &p) {
             PaintGraphQuad(30.0f, 20.0f, 94.0f, 20.0f, 50.0f, 68.0f, 114.0f, 68.0f, p.plain, 0);
         }},
        // Alpha is applied through the blend tables: at most one step apart.
        {"a picture with alpha", 1, 1, [](const Pictures &p) {
             PaintGraph(10, 10, p.alpha, 1);
             PaintGraphStretched(60, 30, 124, 78, p.alpha, 1);
         }},
        {"brightness 128", 1, 1, [](const Pictures &p) {
             SetBrightness(128, 128, 128);
             PaintBox(10, 10, 60, 60, Colour(255, 200, 100), 1);
             PaintGraph(70, 20, p.plain, 1);
             PaintCircle(120, 80, 20, Colour(255, 255, 255), 1);
             SetBrightness(255, 255, 255);
         }},
        {"a line of text", 0, 0, [](const Pictures &) { PaintText(4, 50, "Quill 0123 stage:3", Colour(255, 255, 255), 0); }},
    };
    // Every blend kind the renderer draws, at parameters 0, 128 and 255, over
    // both bands and the background, for a box and a picture over it. The
    // tables truncate where the device rounds: one step per blend, and two
    // where the multiplying kinds take the picture over the blended box. The
    // device multiplies the picture's transparent pixels too (its multiply
    // ignores alpha) where the renderer leaves them out, so the multiplied
    // picture is drawn without its transparent colour.
    const struct {
        int kind;
        const char *name;
    } kinds[] = {{1, "alpha"}, {2, "add"}, {3, "subtract"}, {4, "multiply"}, {10, "inverted alpha"}, {11, "fading multiply"}};
    for (const auto &k : kinds)
        for (int parameter : {0, 128, 255}) {
            const int kind = k.kind;
            const int bound = kind == 4 || kind == 11 ? 2 : 1;
            cases.push_back({std::string("blend ") + k.name + " " + std::to_string(parameter), bound, bound,
                             [kind, parameter](const Pictures &p) {
                                 Blended(kind, parameter, [&] {
                                     PaintBox(20, 10, 140, 100, Colour(180, 120, 60), 1);
                                     PaintGraph(100, 30, p.plain, kind == 4 ? 0 : 1);
                                 });
                             },
                             // A parameter of 0 leaves the destination, except for multiplying.
                             parameter == 0 && kind != 4 ? 0 : 1});
        }
    return cases;
}

// The case area of the back screen, as 0x00RRGGBB values.
std::vector<uint32_t> ReadArea() {
    std::vector<uint32_t> pixels;
    RasterImage image;
    RECT area = {0, 0, kAreaWidth, kAreaHeight};
    if (OpenDrawTargetPixels(&area, &image, QUILL_BACK_SCREEN, 1, 0) != 0) return pixels;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) pixels.push_back(GetPixelArgb(&image, x, y) & 0xFFFFFF);
    CloseDrawTargetPixels();
    return pixels;
}

// Draws every case and reads each back; empty when start-up failed or went
// to the wrong mode.
std::vector<std::vector<uint32_t>> DrawAll(int depth, bool software) {
    std::vector<std::vector<uint32_t>> shots;
    SetSoftwareRendering(software ? 1 : 0);
    ChangeWindowMode(1);
    SetWindowCaption("QuillSoftwareAgreement");
    SetScreenMode(640, 480, depth);
    SetBackgroundColor(40, 80, 120);
    const bool started = LibraryStartup() == 0;
    SetSoftwareRendering(0);
    if (!started) return shots;
    // Software mode draws at the depth asked for (the device here always at 32 bits).
    const bool depthKept = !software || MakeColorCode(255, 255, 255) == (depth == 16 ? 0xFFFFu : 0xFFFFFFFFu);
    if (GetSoftwareRendering() != (software ? 1 : 0) || !depthKept || SelectDrawTarget(QUILL_BACK_SCREEN) != 0) {
        LibraryShutdown();
        return shots;
    }
    const Pictures pictures = MakePictures();
    if (pictures.plain == -1 || pictures.alpha == -1 || pictures.target == -1) {
        LibraryShutdown();
        return shots;
    }
    Backdrop();
    shots.push_back(ReadArea());
    for (const Case &c : Cases()) {
        Backdrop();
        c.draw(pictures);
        SetDrawRegion(0, 0, 640, 480);
        shots.push_back(ReadArea());
    }
    LibraryShutdown();
    return shots;
}

// The difference of two pixels in steps of the screen's channels.
int Steps(uint32_t a, uint32_t b, int depth) {
    int worst = 0;
    for (int shift : {16, 8, 0}) {
        int ca = (int)(a >> shift & 0xFF), cb = (int)(b >> shift & 0xFF);
        if (depth == 16) {
            // The device draws at 32 bits here; its pixel is taken to the 16-bit channel.
            const int drop = shift == 8 ? 2 : 3;
            ca >>= drop, cb >>= drop;
        }
        const int d = ca > cb ? ca - cb : cb - ca;
        worst = d > worst ? d : worst;
    }
    return worst;
}

void ExpectAgreement(int depth) {
    const std::vector<std::vector<uint32_t>> device = DrawAll(depth, false);
    const std::vector<std::vector<uint32_t>> software = DrawAll(depth, true);
    const std::vector<Case> cases = Cases();
    ASSERT_EQ(device.size(), cases.size() + 1) << "the device's run did not start";
    ASSERT_EQ(software.size(), cases.size() + 1) << "the software run did not start in software mode";
    const std::vector<uint32_t> &backdrop = software[0];
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        const std::vector<uint32_t> &deviceShot = device[i + 1], &softwareShot = software[i + 1];
        EXPECT_EQ(softwareShot != backdrop, c.changes == 1) << depth << "-bit screen, " << c.name
                                                            << (c.changes ? ": nothing was drawn" : ": the backdrop changed");
        ASSERT_EQ(deviceShot.size(), (size_t)kAreaWidth * kAreaHeight) << c.name;
        ASSERT_EQ(softwareShot.size(), deviceShot.size()) << c.name;
        const int bound = depth == 16 ? c.bound16 : c.bound32;
        int beyond = 0, first = -1;
        for (size_t p = 0; p < deviceShot.size(); p++)
            if (Steps(deviceShot[p], softwareShot[p], depth) > bound) {
                if (first < 0) first = (int)p;
                beyond++;
            }
        EXPECT_EQ(beyond, 0) << depth << "-bit screen, " << c.name << ": " << beyond
                                   << " pixels differ by more than " << bound << "; the first at (" << first % kAreaWidth
                                   << ", " << first / kAreaWidth << "): device " << std::hex
                                   << (first >= 0 ? deviceShot[first] : 0) << ", software "
                                   << (first >= 0 ? softwareShot[first] : 0);
    }
}

TEST(SoftwareAgreement, DrawsAsTheDeviceOn32BitScreens) { ExpectAgreement(32); }

TEST(SoftwareAgreement, DrawsAsTheDeviceOn16BitScreens) { ExpectAgreement(16); }

} // namespace

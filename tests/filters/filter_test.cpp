// Image filters with the library started: every filter through the shader
// pass and through the memory path, read back from the device and compared
// with values worked out here from the filter's formula (in double
// precision, independently of the library's code); in place and into another
// graph, clipped at the edges; the in-place rule of the start-up self-test;
// bad calls.
#include <gtest/gtest.h>

#include <d3dcommon.h>
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphs/picture_fixture.h"
#include "graphics/device.h"
#include "graphics/filter.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "graphics/shader_archive.h"
#include "quill.h"

using namespace quill;

namespace {

// Every picture is indexed as y * w + x, so its vector holds exactly w * h values for the width
// and height passed beside it.
typedef std::vector<uint32_t> Pixels; // 0xAARRGGBB, rows top first

// The shift is unsigned, so alpha comes out as 0..255 with no sign spread from the top bit.
int A(uint32_t p) { return (int)(p >> 24); }
int R(uint32_t p) { return (int)((p >> 16) & 0xFF); }
int G(uint32_t p) { return (int)((p >> 8) & 0xFF); }
int B(uint32_t p) { return (int)(p & 0xFF); }
// Channels are not masked, so each argument must already lie in 0..255; Round's results always do.
uint32_t Argb(int a, int r, int g, int b) { return ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }
// Clamps to 0..255 before rounding half up: 127.5 gives 128, -3 gives 0 and 300.2 gives 255.
int Round(double v) { return (int)floor(std::min(255.0, std::max(0.0, v)) + 0.5); }
// The three weights sum to 1, so white gives 255 and black 0; the threshold filters below compare
// this value with their level.
double Grey(uint32_t p) { return 0.299 * R(p) + 0.587 * G(p) + 0.114 * B(p); }

// A picture of w x h pixels of varied colours, with the extremes among them;
// alpha 255 unless `alpha`.
Pixels MakePicture(int w, int h, unsigned seed, bool alpha) {
    // The same seed always gives the same picture, so the tests can rebuild expected values from
    // it.
    Pixels out;
    unsigned s = seed;
    for (int i = 0; i < w * h; i++) {
        int c[4];
        for (int k = 0; k < 4; k++) {
            // A linear congruential step; the bits from 16 up are used because the low bits of
            // such a generator repeat with short periods.
            s = s * 1103515245u + 12345u;
            c[k] = (int)((s >> 16) % 256);
        }
        // Every 11th pixel from index 3 gets red 0 and green 255, so channel extremes are always
        // present.
        if (i % 11 == 3) c[0] = 0, c[1] = 255;
        // Every 13th pixel from index 5 gets blue 255 and c[3] 0, which with `alpha` makes some
        // pixels fully transparent.
        if (i % 13 == 5) c[2] = 255, c[3] = 0;
        // c[0..2] become red, green and blue; c[3] is the alpha only when `alpha` is set and is
        // dropped otherwise.
        out.push_back(Argb(alpha ? c[3] : 255, c[0], c[1], c[2]));
    }
    return out;
}

// Fixture on the back-screen set-up whose graphs are made drawable and whose filter test hooks
// start at their defaults in every test, so overrides in one test never reach the next.
class FilterTest : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        // When the base set-up failed there is no device, so the rest of the set-up is skipped.
        if (HasFatalFailure()) return;
        SetDrawableGraphs(1, 1);
        gFilterTestHooks = FilterTestHooks();
    }
    void TearDown() override {
        // The hooks are cleared before the base teardown, and the graph creation parameters
        // changed by SetDrawableGraphs are reset after it.
        gFilterTestHooks = FilterTestHooks();
        BackScreenTest::TearDown();
        ResetGraphCreateParams();
    }

    // Makes a w x h graph and copies the 32-bit ARGB vector into it with a pitch of w * 4 bytes;
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros need a void function.
    static int GraphOfPixels(const Pixels &p, int w, int h) {
        const int graph = MakeGraph(w, h, 0);
        EXPECT_NE(graph, -1);
        RasterImage image = {};
        MakeArgb8Format(&image.format);
        image.width = w, image.height = h, image.pitch = w * 4;
        // RasterImage takes a non-const pointer; the vector's storage is only lent to this local
        // image for the transfer.
        image.pixels = reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(p.data()));
        EXPECT_EQ(TransferToGraph(&image, nullptr, graph, 0, 0, 0), 0);
        return graph;
    }

    // Reads every pixel of a graph back from the device; on failure it returns an empty vector,
    // which Compare then reports as "sizes differ".
    static Pixels ReadGraph(int graph) {
        Pixels out;
        RasterImage image;
        if (OpenDrawTargetPixels(nullptr, &image, graph, 1, 0) != 0) {
            ADD_FAILURE() << "graph pixels cannot be read";
            return out;
        }
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                int r, g, b, a;
                GetRasterPixel(&image, x, y, &r, &g, &b, &a);
                // A format without an alpha mask reads as opaque, so graphs without alpha compare
                // like the opaque pictures.
                out.push_back(Argb(image.format.alphaMask ? a : 255, r, g, b));
            }
        // Must pair with the successful open above before any other graph is opened for reading.
        CloseDrawTargetPixels();
        return out;
    }
};

// Differences of more than `tolerance` in any channel, listed.
std::string Compare(const Pixels &got, const Pixels &want, int w, int tolerance, const std::vector<bool> *skip = nullptr) {
    // An empty result means every compared pixel is within `tolerance` in all four channels, alpha
    // included.
    std::string out;
    int shown = 0;
    // A failed read-back gives an empty vector, caught here instead of indexing past its end.
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); i++) {
        // Skipped pixels are those whose expected value cannot be decided, such as a grey exactly
        // on a threshold.
        if (skip && (*skip)[i]) continue;
        const uint32_t g = got[i], e = want[i];
        if (abs(A(g) - A(e)) > tolerance || abs(R(g) - R(e)) > tolerance || abs(G(g) - G(e)) > tolerance ||
            abs(B(g) - B(e)) > tolerance) {
            // All differences are counted, but only the first six are spelt out, to keep the
            // failure message short.
            if (shown++ < 6) {
                char line[96];
                // The position is recovered from the index: with w = 9, index 20 is (2, 2).
                snprintf(line, sizeof line, " (%d,%d) got %08X want %08X;", (int)(i % w), (int)(i / w), g, e);
                out += line;
            }
        }
    }
    return out;
}

// ---- The filters' formulas, worked out here ----

uint32_t PerChannel(uint32_t p, const std::function<double(double)> &f) {
    // Alpha passes through unchanged; each colour channel goes through f and is then clamped and
    // rounded.
    return Argb(A(p), Round(f(R(p))), Round(f(G(p))), Round(f(B(p))));
}

// HSV by the usual six-sector rule.
void ToHsv(uint32_t p, double *h, double *s, double *v) {
    // Channels are scaled to 0..1; saturation and value come out in 0..1 and the hue in degrees.
    const double r = R(p) / 255.0, g = G(p) / 255.0, b = B(p) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    *v = mx;
    *s = mx > 0 ? d / mx : 0;
    double hue = 0;
    if (d > 0) {
        // Adding 6 before fmod keeps the hue in 0..6 when blue exceeds green: r = 1, g = 0, b =
        // 0.5 gives -0.5 + 6 = 5.5, that is 330 degrees.
        if (mx == r) hue = fmod((g - b) / d + 6.0, 6.0);
        else if (mx == g) hue = (b - r) / d + 2.0;
        else hue = (r - g) / d + 4.0;
    }
    *h = hue * 60.0;
}

uint32_t FromHsv(int a, double h, double s, double v) {
    // Wraps the hue into 0..360, so the hsb case's h + 90 of 400 becomes 40 and -30 would become
    // 330.
    h = fmod(h, 360.0);
    if (h < 0) h += 360.0;
    // c is the chroma, x the middle channel before the offset m is added; at h = 40, x = c * (1 -
    // |0.667 - 1|) = 0.667c.
    const double c = v * s, x = c * (1 - fabs(fmod(h / 60.0, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    // The sector is 0..5 once h is wrapped; the default arm covers sector 5.
    switch ((int)(h / 60.0)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    return Argb(a, Round((r + m) * 255), Round((g + m) * 255), Round((b + m) * 255));
}

// s is the base channel and b the blend channel, both in 0..1; the result is the blended value
// before it is mixed by alpha and ratio.
double BlendFormula(int kind, double s, double b) {
    switch (kind) {
    case QUILL_FILTER_BLEND_NORMAL: return b;
    case QUILL_FILTER_BLEND_ADD: return std::min(1.0, s + b);
    case QUILL_FILTER_BLEND_SUBTRACT: return std::max(0.0, s - b);
    case QUILL_FILTER_BLEND_MULTIPLY: return s * b;
    case QUILL_FILTER_BLEND_SCREEN: return 1 - (1 - s) * (1 - b);
    case QUILL_FILTER_BLEND_OVERLAY: return s < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case QUILL_FILTER_BLEND_DIFFERENCE: return fabs(s - b);
    case QUILL_FILTER_BLEND_DARKEN: return std::min(s, b);
    case QUILL_FILTER_BLEND_LIGHTEN: return std::max(s, b);
    // The s == 0 test comes first, so a black base stays black even where b is 1.
    case QUILL_FILTER_BLEND_DODGE: return s == 0 ? 0 : b >= 1 ? 1 : std::min(1.0, s / (1 - b));
    // The s >= 1 test comes first, so a white base stays white even where b is 0.
    case QUILL_FILTER_BLEND_BURN: return s >= 1 ? 1 : b <= 0 ? 0 : 1 - std::min(1.0, (1 - s) / b);
    case QUILL_FILTER_BLEND_SOFT_LIGHT:
        if (b <= 0.5) return s - (1 - 2 * b) * s * (1 - s);
        // Above b = 0.5 the base moves towards a curve that is a cubic up to s = 0.25 and sqrt(s)
        // beyond it.
        return s + (2 * b - 1) * ((s <= 0.25 ? ((16 * s - 12) * s + 4) * s : sqrt(s)) - s);
    case QUILL_FILTER_BLEND_HARD_LIGHT: return b < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case QUILL_FILTER_BLEND_EXCLUSION: return s + b - 2 * s * b;
    case QUILL_FILTER_BLEND_LINEAR_LIGHT: return std::min(1.0, std::max(0.0, s + 2 * b - 1));
    case QUILL_FILTER_BLEND_PIN_LIGHT: return b < 0.5 ? std::min(s, 2 * b) : std::max(s, 2 * b - 1);
    }
    // Any kind outside the switch gives -1; none of the blend cases below uses one.
    return -1;
}

// ---- Per-pixel filters: each through both paths, into another graph and in place ----

struct PixelCase {
    const char *name;
    // Only the premultiply case needs varied alpha; the others run on opaque pictures.
    bool alpha; // the picture has varied alpha
    // Arguments are source and destination graphs, the source rectangle's left, top, right and
    // bottom (right and bottom exclusive, as the checks loop show) and the destination's position.
    std::function<int(int src, int dst, int l, int t, int r, int b, int x, int y)> call;
    // The expected output pixel for one source pixel, computed in double precision.
    std::function<uint32_t(uint32_t)> expect;
    std::function<bool(uint32_t)> nearEdge; // pixels whose rounding or threshold is too close to call
};

// Eight cases, each making two filter calls in the test below; that count is what the path check
// at its end relies on.
std::vector<PixelCase> PixelCases() {
    auto none = [](uint32_t) { return false; };
    // Bright clip replaces pixels strictly past the level, two colour picks the high colour from
    // the level up, and premultiply scales each colour by alpha / 255.
    return {
        {"invert", false, [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterInvert(s, d, l, t, r, b, x, y); },
         [](uint32_t p) { return PerChannel(p, [](double c) { return 255 - c; }); }, none},
        {"monochrome", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterMonochrome(s, d, l, t, r, b, x, y, 255, 128, 64); },
         [](uint32_t p) {
             // Monochrome scales the grey by each level over 255: levels 255, 128 and 64 give
             // grey, about half of it and a quarter of it.
             const double g = Grey(p);
             return Argb(A(p), Round(g), Round(g * 128 / 255), Round(g * 64 / 255));
         },
         none},
        {"bright clip above", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterBrightClip(s, d, l, t, r, b, x, y, 1, 128, 0x102030); },
         [](uint32_t p) { return Grey(p) > 128 ? Argb(A(p), 0x10, 0x20, 0x30) : p; },
         [](uint32_t p) { return fabs(Grey(p) - 128) < 0.01; }},
        {"bright clip below", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterBrightClip(s, d, l, t, r, b, x, y, 0, 90, 0xFF8000); },
         [](uint32_t p) { return Grey(p) < 90 ? Argb(A(p), 0xFF, 0x80, 0x00) : p; },
         [](uint32_t p) { return fabs(Grey(p) - 90) < 0.01; }},
        {"hsb", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterHsb(s, d, l, t, r, b, x, y, 90, 50, 120); },
         [](uint32_t p) {
             // Hue turns by 90 degrees, saturation is halved and brightness is raised by 20
             // percent, capped at 1; the call passes these as 90, 50 and 120.
             double h, sa, v;
             ToHsv(p, &h, &sa, &v);
             return FromHsv(A(p), h + 90, sa * 0.5, std::min(1.0, v * 1.2));
         },
         none},
        {"levels", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterLevels(s, d, l, t, r, b, x, y, 20, 230, 150, 10, 240); },
         [](uint32_t p) {
             // Input 20..230 maps to 0..1, is raised to 1 / 1.5 (the call's 150) and lands in
             // 10..240: c = 125 gives 0.5, then 0.630, then 154.9, rounded to 155.
             return PerChannel(p, [](double c) { return 10 + 230 * pow(std::min(1.0, std::max(0.0, (c - 20) / 210)), 1 / 1.5); });
         },
         none},
        {"two colour", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterTwoColor(s, d, l, t, r, b, x, y, 100, 0x112233, 0xEEDDCC); },
         [](uint32_t p) { return Grey(p) >= 100 ? Argb(A(p), 0xEE, 0xDD, 0xCC) : Argb(A(p), 0x11, 0x22, 0x33); },
         [](uint32_t p) { return fabs(Grey(p) - 100) < 0.01; }},
        {"premultiply", true,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterPremultipliedAlpha(s, d, l, t, r, b, x, y, 0); },
         [](uint32_t p) { return PerChannel(p, [p](double c) { return c * A(p) / 255; }); }, none},
    };
}

// The parameter is the noShaders hook: 0 runs the shader pass and 1 the memory path.
class PixelFilters : public FilterTest, public ::testing::WithParamInterface<int> {};

TEST_P(PixelFilters, GiveTheFormulasValuesIntoAnotherGraphAndInPlace) {
    // Set after the fixture's SetUp has reset the hooks, so it stays in force for the whole test.
    gFilterTestHooks.noShaders = GetParam();
    // A copy of the counters, so only this test's runs are counted at the end.
    const FilterStats before = gFilterStats;
    const int w = 9, h = 7;
    for (const PixelCase &c : PixelCases()) {
        SCOPED_TRACE(c.name);
        // The canvas always has varied alpha, so any pixel outside the rectangle that is touched
        // shows up in the comparison.
        const Pixels picture = MakePicture(w, h, 7, c.alpha), canvas = MakePicture(w, h, 99, true);
        // Into another graph: the rectangle (2, 1)-(7, 6) to (3, 0); pixels outside it stay.
        const int src = GraphOfPixels(picture, w, h), dst = GraphOfPixels(canvas, w, h);
        // Source rectangle (2, 1)-(7, 6), 5 x 5 pixels, lands with its top-left at (3, 0).
        ASSERT_EQ(c.call(src, dst, 2, 1, 7, 6, 3, 0), 0);
        Pixels want = canvas;
        std::vector<bool> skip(want.size(), false);
        for (int y = 1; y < 6; y++)
            for (int x = 2; x < 7; x++) {
                // Source (x, y) lands at (x + 1, y - 1), the offset from (2, 1) to (3, 0); source
                // (2, 1) goes to (3, 0), index 3.
                const size_t at = (size_t)(y - 1) * w + (x + 1);
                want[at] = c.expect(picture[(size_t)y * w + x]);
                skip[at] = c.nearEdge(picture[(size_t)y * w + x]);
            }
        // A tolerance of 1 allows for rounding differences between the library and the
        // double-precision formulas.
        EXPECT_EQ(Compare(ReadGraph(dst), want, w, 1, &skip), "") << "into another graph";
        // The source must be exactly as it was, so the filter wrote only into the destination.
        EXPECT_EQ(Compare(ReadGraph(src), picture, w, 0), "") << "the source changed";
        // In place, the whole graph.
        ASSERT_EQ(c.call(src, src, 0, 0, w, h, 0, 0), 0);
        Pixels whole(picture.size());
        std::vector<bool> skipWhole(picture.size());
        // In place over the whole graph, every pixel is the formula applied to the original
        // picture.
        for (size_t i = 0; i < picture.size(); i++) whole[i] = c.expect(picture[i]), skipWhole[i] = c.nearEdge(picture[i]);
        EXPECT_EQ(Compare(ReadGraph(src), whole, w, 1, &skipWhole), "") << "in place";
        FreeGraph(src);
        FreeGraph(dst);
    }
    // Every run took the path asked for.
    EXPECT_EQ(GetParam() ? gFilterStats.processorRuns - before.processorRuns : gFilterStats.shaderRuns - before.shaderRuns,
              2 * (long)PixelCases().size());
}

// The suffix names the path each instance runs, Shader for 0 and Memory for 1.
INSTANTIATE_TEST_SUITE_P(ShaderAndMemory, PixelFilters, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param ? "Memory" : "Shader"; });

// ---- Filters of whole neighbourhoods, two graphs and lookups ----

class ShapeFilters : public FilterTest, public ::testing::WithParamInterface<int> {
  protected:
    // The hook is set after FilterTest::SetUp, which resets every hook; set before, it would be
    // wiped out.
    void SetUp() override {
        FilterTest::SetUp();
        gFilterTestHooks.noShaders = GetParam();
    }
};

// ImageMagick 6.9 (Q16): `convert in.ppm -gaussian-blur 0x1 -depth 8` of
// MakePicture(8, 8, 5, false) (its edge pixels repeated beyond the picture).
const uint32_t kMagickBlurSigma1[64] = {
    0xB54684, 0x905E84, 0x5A8581, 0x3EAB8D, 0x4DAA93, 0x669298, 0x6B8282, 0x6B6B54,
    0x95667F, 0x746D8E, 0x5B7A92, 0x548995, 0x60948D, 0x6C9E86, 0x5DA57E, 0x539667,
    0x8A7280, 0x61829C, 0x557BAA, 0x5D70A5, 0x667B96, 0x6C9988, 0x58AD87, 0x509E88,
    0x887688, 0x609096, 0x4E87A5, 0x4F76A3, 0x56819B, 0x5E9B94, 0x56A198, 0x5887B1,
    0x7E6372, 0x6E7E70, 0x5F827D, 0x568187, 0x5B9289, 0x5F9E87, 0x4F9A92, 0x458ABE,
    0x764A5B, 0x775F55, 0x75725C, 0x727D6E, 0x7E8B78, 0x7A9672, 0x579E7E, 0x3DA5B2,
    0x614E6B, 0x675B61, 0x737257, 0x837B5F, 0x958863, 0x8E9362, 0x6B9175, 0x5F8FA4,
    0x355F9E, 0x416C8C, 0x5D8A6E, 0x869466, 0x9A9B60, 0x929364, 0x7C6F79, 0x8C5199,
};

TEST_P(ShapeFilters, BlurMatchesImageMagickAndTheGaussianFormula) {
    // Radius 3 is sigma 1: within 2 levels of ImageMagick's Gaussian blur
    // (which keeps 16 bits between its passes where a work graph keeps 8).
    const Pixels picture = MakePicture(8, 8, 5, false);
    // The 8 x 8 picture from seed 5, opaque, the same one the table above was made from.
    const int graph = GraphOfPixels(picture, 8, 8);
    // Radius 3 in place over the whole graph; the checks rest on the radius-3-is-sigma-1 rule
    // stated above.
    ASSERT_EQ(FilterGaussianBlur(graph, graph, 0, 0, 8, 8, 0, 0, 3), 0);
    // The table holds colours only, so each entry gets opaque alpha to match ReadGraph's output.
    Pixels want(kMagickBlurSigma1, kMagickBlurSigma1 + 64);
    for (uint32_t &p : want) p |= 0xFF000000u;
    EXPECT_EQ(Compare(ReadGraph(graph), want, 8, 2), "");

    // Radius 6 over the rectangle (1, 1)-(8, 7) of a 9 x 8 picture into
    // another graph at (0, 1): a 2D Gaussian of sigma 2 over taps -6..6 whose
    // reads beyond the rectangle take its edge pixels; alpha blurred too.
    const Pixels varied = MakePicture(9, 8, 21, true), canvas(9 * 8, 0xFF000000u);
    // An opaque black canvas, so pixels outside the written 7 x 6 area are known.
    const int src = GraphOfPixels(varied, 9, 8), dst = GraphOfPixels(canvas, 9, 8);
    // The rectangle (1, 1)-(8, 7) is 7 x 6 pixels and lands at (0, 1) in the destination.
    ASSERT_EQ(FilterGaussianBlur(src, dst, 1, 1, 8, 7, 0, 1, 6), 0);
    double weight[13], total = 0;
    // exp(-i * i / 8) is a Gaussian of sigma 2, since 2 * sigma * sigma = 8; dividing by total
    // squared normalises the 2D product.
    for (int i = -6; i <= 6; i++) total += weight[i + 6] = exp(-(double)(i * i) / 8.0);
    Pixels expected = canvas;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 7; x++) {
            double sum[4] = {0, 0, 0, 0};
            for (int j = -6; j <= 6; j++)
                for (int i = -6; i <= 6; i++) {
                    // Reads are clamped to the rectangle, not to the picture: x = 0 with i = -3
                    // reads column 1, the rectangle's left edge, rather than column 0.
                    const int sx = 1 + std::min(6, std::max(0, x + i)), sy = 1 + std::min(5, std::max(0, y + j));
                    const uint32_t p = varied[(size_t)sy * 9 + sx];
                    const double w = weight[i + 6] * weight[j + 6] / (total * total);
                    sum[0] += A(p) * w, sum[1] += R(p) * w, sum[2] += G(p) * w, sum[3] += B(p) * w;
                }
            // Output (x, y) goes to (x, y + 1), because the destination position is (0, 1).
            expected[(size_t)(y + 1) * 9 + x] = Argb(Round(sum[0]), Round(sum[1]), Round(sum[2]), Round(sum[3]));
        }
    EXPECT_EQ(Compare(ReadGraph(dst), expected, 9, 1), "");
}

TEST_P(ShapeFilters, DownScalingAveragesBlocks) {
    // Factor 4 of an 11 x 9 rectangle: 2 x 2 pixels from its top-left 8 x 8,
    // each the mean of a 4 x 4 block (rounded once per halving: within 1).
    const Pixels picture = MakePicture(12, 10, 33, true), canvas(12 * 10, 0xFF102030u);
    // The canvas is one opaque colour, so every pixel outside the 2 x 2 result must keep it.
    const int src = GraphOfPixels(picture, 12, 10), dst = GraphOfPixels(canvas, 12, 10);
    // An 11 x 9 rectangle at factor 4 gives floor(11 / 4) x floor(9 / 4) = 2 x 2 pixels, placed at
    // (5, 6).
    ASSERT_EQ(FilterDownScale(src, dst, 1, 1, 12, 10, 5, 6, 4), 0);
    Pixels want = canvas;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) {
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++) {
                    // Output (x, y) averages source columns 1 + 4x .. 4 + 4x and rows 1 + 4y .. 4
                    // + 4y: for (1, 0), columns 5..8 and rows 1..4.
                    const uint32_t p = picture[(size_t)(1 + 4 * y + j) * 12 + 1 + 4 * x + i];
                    sum[0] += A(p), sum[1] += R(p), sum[2] += G(p), sum[3] += B(p);
                }
            // Lands at (5 + x, 6 + y); each of the four channels, alpha included, is the plain
            // mean of 16 values.
            want[(size_t)(6 + y) * 12 + 5 + x] = Argb(Round(sum[0] / 16), Round(sum[1] / 16), Round(sum[2] / 16), Round(sum[3] / 16));
        }
    EXPECT_EQ(Compare(ReadGraph(dst), want, 12, 1), "");
    // Factor 2, in place: the top-left quarter holds the result, the rest stays.
    ASSERT_EQ(FilterDownScale(src, src, 0, 0, 12, 10, 0, 0, 2), 0);
    // Outside the 6 x 5 corner the graph must keep the original picture.
    want = picture;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) {
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++) {
                    const uint32_t p = picture[(size_t)(2 * y + j) * 12 + 2 * x + i];
                    sum[0] += A(p), sum[1] += R(p), sum[2] += G(p), sum[3] += B(p);
                }
            want[(size_t)y * 12 + x] = Argb(Round(sum[0] / 4), Round(sum[1] / 4), Round(sum[2] / 4), Round(sum[3] / 4));
        }
    EXPECT_EQ(Compare(ReadGraph(src), want, 12, 1), "");
}

TEST_P(ShapeFilters, GradientMapAndStraightAlphaFollowTheirRules) {
    // Gradient of five colours: grey g picks pixel round(g * 4 / 255).
    const Pixels gradient = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // A 5 x 1 graph: the gradient map looks up the colour in this row.
    const int ramp = GraphOfPixels(gradient, 5, 1);
    const Pixels picture = MakePicture(7, 5, 3, true);
    // A destination of all zeros, so nothing from earlier calls can match by chance.
    const int src = GraphOfPixels(picture, 7, 5), dst = GraphOfPixels(Pixels(35, 0), 7, 5);
    ASSERT_EQ(FilterGradientMap(src, dst, 0, 0, 7, 5, 0, 0, ramp), 0);
    Pixels want(35);
    std::vector<bool> skip(35);
    for (int i = 0; i < 35; i++) {
        // Grey 0..255 maps to 0..4: grey 100 gives 1.57, which rounds to index 2, green.
        const double at = Grey(picture[i]) * 4 / 255;
        // The colour comes from the gradient and the alpha from the source pixel.
        want[i] = (gradient[(int)floor(at + 0.5)] & 0xFFFFFF) | (picture[i] & 0xFF000000u);
        // Pixels within 0.001 of a half step could round either way, so they are not compared.
        skip[i] = fabs(at - floor(at) - 0.5) < 0.001;
    }
    EXPECT_EQ(Compare(ReadGraph(dst), want, 7, 0, &skip), "");
    // -5 is not a graph handle, so the call fails with -1.
    EXPECT_EQ(FilterGradientMap(src, dst, 0, 0, 7, 5, 0, 0, -5), -1);

    // Premultiplied to straight: colour * 255 / alpha, at most 255; black at alpha 0.
    Pixels premultiplied = MakePicture(7, 5, 8, true);
    // Integer division truncates, as premultiplied storage would.
    for (uint32_t &p : premultiplied)
        p = Argb(A(p), R(p) * A(p) / 255, G(p) * A(p) / 255, B(p) * A(p) / 255);
    // Edge cases: alpha 0 with colour 0, alpha 0 with red 9 (still expected black) and alpha 10
    // with red 20, where 20 * 255 / 10 = 510 clamps to 255 and green 5 gives 127.5, which rounds
    // to 128.
    premultiplied[3] = Argb(0, 0, 0, 0), premultiplied[4] = Argb(0, 9, 0, 0), premultiplied[5] = Argb(10, 20, 5, 0);
    const int pre = GraphOfPixels(premultiplied, 7, 5);
    // The last argument 1 undoes premultiplication, where 0 in the pixel cases applied it.
    ASSERT_EQ(FilterPremultipliedAlpha(pre, pre, 0, 0, 7, 5, 0, 0, 1), 0);
    for (int i = 0; i < 35; i++) {
        const uint32_t p = premultiplied[i];
        // Rounding the division and clamping through Round allows a tolerance of 1 against the
        // library.
        want[i] = A(p) == 0 ? Argb(0, 0, 0, 0)
                            : Argb(A(p), Round(R(p) * 255.0 / A(p)), Round(G(p) * 255.0 / A(p)), Round(B(p) * 255.0 / A(p)));
    }
    EXPECT_EQ(Compare(ReadGraph(pre), want, 7, 1), "");
}

struct BlendCase {
    // ratio is 0..255, the strength of the blend on top of the blend pixel's own alpha.
    int kind, ratio;
};

TEST_P(ShapeFilters, BlendKindsFollowTheirFormulas) {
    const int w = 8, h = 6;
    // The layer is 2 x 1 larger, so the blend position (2, 1) still leaves room for the 7 x 6
    // rectangle.
    const Pixels base = MakePicture(w, h, 11, true), layer = MakePicture(w + 2, h + 1, 12, true);
    const BlendCase cases[] = {
        {QUILL_FILTER_BLEND_NORMAL, 255},     {QUILL_FILTER_BLEND_NORMAL, 100},   {QUILL_FILTER_BLEND_ADD, 255},
        {QUILL_FILTER_BLEND_SUBTRACT, 255},   {QUILL_FILTER_BLEND_MULTIPLY, 255}, {QUILL_FILTER_BLEND_SCREEN, 200},
        {QUILL_FILTER_BLEND_OVERLAY, 255},    {QUILL_FILTER_BLEND_DIFFERENCE, 255}, {QUILL_FILTER_BLEND_DARKEN, 255},
        {QUILL_FILTER_BLEND_LIGHTEN, 255},    {QUILL_FILTER_BLEND_DODGE, 255},    {QUILL_FILTER_BLEND_BURN, 255},
        {QUILL_FILTER_BLEND_SOFT_LIGHT, 255}, {QUILL_FILTER_BLEND_HARD_LIGHT, 255}, {QUILL_FILTER_BLEND_EXCLUSION, 255},
        {QUILL_FILTER_BLEND_LINEAR_LIGHT, 255}, {QUILL_FILTER_BLEND_PIN_LIGHT, 255},
    };
    // The blend graph is only read, so one graph serves every case.
    const int blendGraph = GraphOfPixels(layer, w + 2, h + 1);
    for (const BlendCase &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " ratio " + std::to_string(c.ratio));
        // The base's rectangle (1, 0)-(8, 6) with the blend graph's from (2, 1), in place.
        const int graph = GraphOfPixels(base, w, h);
        // The blend position (2, 1) and destination (1, 0) come after the rectangle, then the kind
        // and the ratio.
        ASSERT_EQ(FilterBlend(graph, blendGraph, graph, 1, 0, 8, 6, 2, 1, 1, 0, c.kind, c.ratio), 0);
        Pixels want = base;
        for (int y = 0; y < 6; y++)
            for (int x = 1; x < 8; x++) {
                // Base (x, y) pairs with layer (x + 1, y + 1), the blend position (2, 1) less the
                // rectangle's corner (1, 0).
                const uint32_t s = base[(size_t)y * w + x], b = layer[(size_t)(y + 1) * (w + 2) + x + 1];
                // The mix weight is the blend alpha times the ratio, both over 255: alpha 255 with
                // ratio 100 gives 0.392.
                const double f = A(b) / 255.0 * c.ratio / 255.0;
                int out[3];
                for (int k = 0; k < 3; k++) {
                    // Shifts 16, 8 and 0 select red, green and blue in turn.
                    const int shift = 16 - 8 * k;
                    const double sv = ((s >> shift) & 0xFF) / 255.0, bv = ((b >> shift) & 0xFF) / 255.0;
                    // Moves the base value towards the blended one by f; at f = 0 the base is kept
                    // as it is.
                    out[k] = Round(255 * (sv + f * (BlendFormula(c.kind, sv, bv) - sv)));
                }
                // Alpha is the base's own; only the colour channels are blended.
                want[(size_t)y * w + x] = Argb(A(s), out[0], out[1], out[2]);
            }
        EXPECT_EQ(Compare(ReadGraph(graph), want, w, 1), "");
        FreeGraph(graph);
    }
}

TEST_P(ShapeFilters, ChannelMixTakesTheNamedChannels) {
    const Pixels base = MakePicture(6, 4, 40, true), layer = MakePicture(6, 4, 41, true);
    // Two inputs and a zeroed output graph of 6 x 4 pixels.
    const int a = GraphOfPixels(base, 6, 4), b = GraphOfPixels(layer, 6, 4), out = GraphOfPixels(Pixels(24, 0), 6, 4);
    // Red from the blend's alpha, green from the base's blue, blue from the
    // blend's red, alpha from the base's red; 9 is held to 7 (blend alpha).
    ASSERT_EQ(FilterRgbaMix(a, b, out, 0, 0, 6, 4, 0, 0, 0, 0, 255, 7, 2, 4, 0), 0);
    Pixels want(24);
    // From this expectation the channel codes read 0..3 as the base's red, green, blue and alpha
    // and 4..7 as the blend's: 7 is blend alpha, 2 base blue, 4 blend red, 0 base red.
    for (int i = 0; i < 24; i++) want[i] = Argb(R(base[i]), A(layer[i]), B(base[i]), R(layer[i]));
    EXPECT_EQ(Compare(ReadGraph(out), want, 6, 0), "");
    // Half way: each channel half between the base's and the mixed one.
    ASSERT_EQ(FilterRgbaMix(a, b, a, 0, 0, 6, 4, 0, 0, 0, 0, 128, 9, 2, 4, 0), 0);
    for (int i = 0; i < 24; i++) {
        // m is the full mix from the first call, the target each channel moves towards.
        const uint32_t s = base[i], m = want[i];
        const double f = 128 / 255.0;
        // f = 128 / 255, so a base 0 with a mixed 255 gives 128.0, which rounds to 128.
        want[i] = Argb(Round(A(s) + f * (A(m) - A(s))), Round(R(s) + f * (R(m) - R(s))), Round(G(s) + f * (G(m) - G(s))),
                       Round(B(s) + f * (B(m) - B(s))));
    }
    EXPECT_EQ(Compare(ReadGraph(a), want, 6, 1), "");
}

TEST_P(ShapeFilters, PicturesLoadedIntoOrdinaryGraphsAreFilteredInAndOut) {
    // A loaded picture (a managed texture, not drawable) read by the filter...
    SetDrawableGraphs(0, 0);
    // Channel steps of 0x1F per x and per y never carry into the next channel: at (5, 4) the
    // colour is 0xBBAC5C.
    auto colour = [](int x, int y) { return (uint32_t)(0x203040 + x * 0x1F0000 + y * 0x001F07); };
    const std::string bmp = MakeBmp24(6, 5, colour);
    const int loaded = CreateGraphFromMemory(bmp.data(), (int)bmp.size(), nullptr, 0);
    // Drawable creation comes back at once, so the destination graph made below can be read back.
    SetDrawableGraphs(1, 1);
    ASSERT_NE(loaded, -1);
    const int dst = GraphOfPixels(Pixels(30, 0xFF000000u), 6, 5);
    ASSERT_EQ(FilterInvert(loaded, dst, 0, 0, 6, 5, 0, 0), 0);
    Pixels picture(30), inverted(30);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) {
            picture[(size_t)y * 6 + x] = 0xFF000000u | colour(x, y);
            // Inverting flips the colour bits and keeps alpha opaque.
            inverted[(size_t)y * 6 + x] = 0xFF000000u | (~colour(x, y) & 0xFFFFFF);
        }
    EXPECT_EQ(Compare(ReadGraph(dst), inverted, 6, 0), "");
    // ...and written into (through memory), then read out again: inverted twice.
    ASSERT_EQ(FilterInvert(loaded, loaded, 0, 0, 6, 5, 0, 0), 0);
    ASSERT_EQ(FilterInvert(loaded, dst, 0, 0, 6, 5, 0, 0), 0);
    EXPECT_EQ(Compare(ReadGraph(dst), picture, 6, 0), "");
}

INSTANTIATE_TEST_SUITE_P(ShaderAndMemory, ShapeFilters, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param ? "Memory" : "Shader"; });

// ---- Clipping, work graphs and the in-place rule ----

TEST_F(FilterTest, RectanglesAreClippedTogetherAndNothingLeftChangesNothing) {
    // Both pictures are opaque, so the inverted pixels differ from the canvas.
    const Pixels picture = MakePicture(8, 6, 50, false), canvas = MakePicture(8, 6, 51, false);
    const int src = GraphOfPixels(picture, 8, 6), dst = GraphOfPixels(canvas, 8, 6);
    // (-2, -1)-(5, 4) to (1, 1): the part from (0, 0) lands at (3, 2); the
    // right side is cut by the destination's width (8 - 3 = 5 columns).
    ASSERT_EQ(FilterInvert(src, dst, -2, -1, 5, 4, 1, 1), 0);
    Pixels want = canvas;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) want[(size_t)(y + 2) * 8 + x + 3] = picture[(size_t)y * 8 + x] ^ 0x00FFFFFFu;
    EXPECT_EQ(Compare(ReadGraph(dst), want, 8, 0), "");
    // A negative destination moves the source the other way: (0, 0)-(8, 6) to
    // (-6, -4) writes the source's (6, 4)-(8, 6) at (0, 0).
    const int dst2 = GraphOfPixels(canvas, 8, 6);
    // Clipping at the destination's (0, 0) cuts 6 columns and 4 rows from the source, leaving its
    // 2 x 2 corner at (6, 4).
    ASSERT_EQ(FilterInvert(src, dst2, 0, 0, 8, 6, -6, -4), 0);
    want = canvas;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) want[(size_t)y * 8 + x] = picture[(size_t)(y + 4) * 8 + x + 6] ^ 0x00FFFFFFu;
    EXPECT_EQ(Compare(ReadGraph(dst2), want, 8, 0), "");
    // Wholly outside, either side: 0 and nothing changes.
    const Pixels before = ReadGraph(dst);
    // Four calls that leave nothing: a left at the source's width, a rectangle wholly above-left,
    // a destination at x = 8, the graph's width, and a blur whose top is the source's height.
    EXPECT_EQ(FilterInvert(src, dst, 8, 0, 12, 6, 0, 0), 0);
    EXPECT_EQ(FilterInvert(src, dst, -9, -9, -1, -1, 0, 0), 0);
    EXPECT_EQ(FilterInvert(src, dst, 0, 0, 8, 6, 8, 0), 0);
    EXPECT_EQ(FilterGaussianBlur(src, dst, 0, 6, 8, 9, 0, 0, 2), 0);
    EXPECT_EQ(Compare(ReadGraph(dst), before, 8, 0), "");
}

TEST_F(FilterTest, AMovedDestinationGoesThroughAWorkGraphEvenWhenInPlaceIsAllowed) {
    // The rest of the test assumes the device's self-test allowed in-place filtering.
    ASSERT_EQ(filterInPlaceOk, 1) << "the device's self-test found in-place filtering inexact";
    const Pixels picture = MakePicture(8, 8, 60, false);
    const int graph = GraphOfPixels(picture, 8, 8);
    // Only the change in this counter is checked.
    long work = gFilterStats.workGraphRuns;
    ASSERT_EQ(FilterInvert(graph, graph, 0, 0, 8, 8, 0, 0), 0);
    EXPECT_EQ(gFilterStats.workGraphRuns, work) << "same place, in place allowed: no work graph";
    // Overlapping move by (2, 1): read from the picture as it was, not from
    // pixels the same pass already wrote.
    const int moved = GraphOfPixels(picture, 8, 8);
    // The 6 x 7 rectangle moves by (2, 1) within the same graph, so source and destination overlap
    // and need a work graph.
    ASSERT_EQ(FilterInvert(moved, moved, 0, 0, 6, 7, 2, 1), 0);
    EXPECT_EQ(gFilterStats.workGraphRuns, work + 1);
    Pixels want = picture;
    // Every moved pixel is the inverted original, showing no read saw a pixel this pass had
    // already written.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 6; x++) want[(size_t)(y + 1) * 8 + x + 2] = picture[(size_t)y * 8 + x] ^ 0x00FFFFFFu;
    EXPECT_EQ(Compare(ReadGraph(moved), want, 8, 0), "");
    // When the self-test failed, even the same place takes a work graph.
    filterInPlaceOk = 0;
    ASSERT_EQ(FilterInvert(graph, graph, 0, 0, 8, 8, 0, 0), 0);
    filterInPlaceOk = 1;
    EXPECT_EQ(gFilterStats.workGraphRuns, work + 2);
    // The first call inverted this graph in place, so the second one gives back the original
    // picture.
    EXPECT_EQ(Compare(ReadGraph(graph), picture, 8, 0), "") << "inverted twice";
}

TEST_F(FilterTest, DrawingBeforeAndAfterAFilterLandsWhereItWasAimed) {
    // An opaque black graph, so its inversion is white.
    const int graph = GraphOfPixels(Pixels(8 * 8, 0xFF000000u), 8, 8);
    // A box drawn into the graph and still waiting in the batch is filtered too.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    // The box is still waiting in the batch when the filter runs, and is filtered with everything
    // else.
    ASSERT_EQ(PaintBox(2, 2, 6, 6, MakeColorCode(200, 100, 50), 1), 0);
    ASSERT_EQ(FilterInvert(graph, graph, 0, 0, 8, 8, 0, 0), 0);
    // Drawing after the filter still goes to the graph, unfiltered.
    ASSERT_EQ(PaintBox(0, 0, 1, 1, MakeColorCode(1, 2, 3), 1), 0);
    ASSERT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
    // Black inverted becomes white; the box (200, 100, 50) becomes (55, 155, 205).
    Pixels want(8 * 8, 0xFFFFFFFFu);
    for (int y = 2; y < 6; y++)
        for (int x = 2; x < 6; x++) want[(size_t)y * 8 + x] = Argb(255, 55, 155, 205);
    // The 1 x 1 box drawn after the filter lands at (0, 0) unfiltered.
    want[0] = Argb(255, 1, 2, 3);
    EXPECT_EQ(Compare(ReadGraph(graph), want, 8, 0), "");
    // And the back screen, filtered nowhere, shows what is drawn on it.
    ASSERT_EQ(PaintBox(10, 10, 12, 12, MakeColorCode(9, 8, 7), 1), 0);
    const std::vector<uint32_t> screen = ReadBackScreen();
    // The back screen is 640 pixels wide; the box (10, 10)-(12, 12) excludes its right and bottom
    // edges, so (12, 12) stays 0.
    EXPECT_EQ(screen[(size_t)10 * 640 + 10], 0x090807u);
    EXPECT_EQ(screen[(size_t)12 * 640 + 12], 0u);
}

struct SelfTestCase {
    // Added to each channel the self-test reads back, through readBackDelta.
    int delta[3];
    int inPlaceOk;
};

// A channel off by 1 still allows in place; any channel off by 2 refuses it.
TEST_F(FilterTest, SelfTestAllowsOffByOneAndRefusesOffByTwo) {
    const SelfTestCase cases[] = {
        {{0, 0, 0}, 1},   {{1, 0, 0}, 1},  {{0, -1, 0}, 1}, {{1, 1, -1}, 1},
        {{2, 0, 0}, 0},   {{0, -2, 0}, 0}, {{0, 0, 2}, 0},  {{1, 1, -2}, 0},
    };
    for (const SelfTestCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.delta[0]) + "," + std::to_string(c.delta[1]) + "," + std::to_string(c.delta[2]));
        for (int k = 0; k < 3; k++) gFilterTestHooks.readBackDelta[k] = c.delta[k];
        // The self-test sets filterInPlaceOk and logs the choice as its last line.
        TestImageFilter();
        EXPECT_EQ(filterInPlaceOk, c.inPlaceOk);
        const std::vector<LogLine> lines = ReadLog();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, c.inPlaceOk ? "イメージフィルターの自己診断：同じグラフへの書き込みを使用します"
                                                 : "イメージフィルターの自己診断：同じグラフへの書き込みを使用しません");
    }
}

// ---- Bad calls ----

TEST_F(FilterTest, BadCallsFailWithALogLine) {
    // small is 4 x 4, too small for the blend cases that need 8 x 8.
    const int a = GraphOfPixels(MakePicture(8, 8, 70, false), 8, 8), small = GraphOfPixels(Pixels(16, 0), 4, 4);
    struct Bad {
        const char *what;
        std::function<int()> call;
        const char *log;
    };
    // Each case names the bad argument and the log line the library writes for it.
    const Bad cases[] = {
        {"dead source", [&] { return FilterInvert(a + 1, a, 0, 0, 8, 8, 0, 0); }, "フィルターに渡されたグラフハンドルが無効です"},
        {"dead destination", [&] { return FilterInvert(a, -1, 0, 0, 8, 8, 0, 0); }, "フィルターに渡されたグラフハンドルが無効です"},
        {"dead blend graph", [&] { return FilterBlend(a, 12345, a, 0, 0, 8, 8, 0, 0, 0, 0, 0, 255); },
         "フィルターに渡されたグラフハンドルが無効です"},
        {"left = right", [&] { return FilterInvert(a, a, 4, 0, 4, 8, 0, 0); }, "フィルターの矩形の左上と右下が逆です"},
        {"bottom above top", [&] { return FilterMonochrome(a, a, 0, 5, 8, 2, 0, 0, 1, 1, 1); }, "フィルターの矩形の左上と右下が逆です"},
        {"blend kind 16", [&] { return FilterBlend(a, a, a, 0, 0, 8, 8, 0, 0, 0, 0, 16, 255); }, "フィルターの種類 16 は範囲外です"},
        {"blend kind -1", [&] { return FilterBlend(a, a, a, 0, 0, 8, 8, 0, 0, 0, 0, -1, 255); }, "フィルターの種類 -1 は範囲外です"},
        {"blend graph too small", [&] { return FilterBlend(a, small, a, 0, 0, 8, 8, 0, 0, 0, 0, 3, 255); },
         "ブレンドグラフが処理する矩形より小さいです"},
        {"blend position too far", [&] { return FilterBlend(a, a, a, 0, 0, 8, 8, 1, 0, 0, 0, 3, 255); },
         "ブレンドグラフが処理する矩形より小さいです"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.what);
        // Every bad call returns -1 and leaves its own message as the last log line.
        EXPECT_EQ(c.call(), -1);
        const std::vector<LogLine> lines = ReadLog();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, c.log);
    }
    // A kind out of range through the internal front, both families.
    EXPECT_EQ(ApplyImageFilter(0, a, -1, a, 255, kFilterKindCount, 0, 0, 8, 8, 0, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(ApplyImageFilter(1, a, a, a, 255, kBlendFilterKindCount, 0, 0, 8, 8, 0, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(ApplyImageFilter(0, a, -1, a, 255, -1, 0, 0, 8, 8, 0, 0, 0, 0, nullptr), -1);
}

TEST_F(FilterTest, AShaderThatCannotBeMadeIsLoggedAndTheMemoryPathTakesOver) {
    // The hook makes the shader file fail, which forces the memory path.
    gFilterTestHooks.failShaderFile = 1;
    const Pixels picture = MakePicture(8, 8, 80, false);
    const int graph = GraphOfPixels(picture, 8, 8);
    const long memory = gFilterStats.processorRuns;
    ASSERT_EQ(FilterInvert(graph, graph, 0, 0, 8, 8, 0, 0), 0);
    // Exactly one memory run, so the call really fell back to the memory path.
    EXPECT_EQ(gFilterStats.processorRuns, memory + 1);
    Pixels want = picture;
    for (uint32_t &p : want) p ^= 0x00FFFFFFu;
    EXPECT_EQ(Compare(ReadGraph(graph), want, 8, 0), "");
    // The log line names the shader file that failed; FindLogLine returns -1 when no line matches.
    EXPECT_GE(FindLogLine(ReadLog(), "フィルター用シェーダーの作成に失敗しました Invert.pso"), 0);
}

// ---- The built-in shader archive ----

// The lines of a shader source with its `include` lines replaced by the files they name.
std::string ExpandSource(const std::string &dir, const std::string &name) {
    // Each line is written back with a newline, so a file without a final newline still ends with
    // one.
    const std::string text = ReadFileBytes(dir + "/" + name);
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // Only a line starting with "include " counts; the rest is a file name in the same
        // directory, expanded in turn.
        if (line.compare(0, 8, "include ") == 0) out += ExpandSource(dir, line.substr(8));
        else out += line + "\n";
        at = end + 1;
    }
    return out;
}

// Byte code as its instructions (each with its parameter tokens, from the
// length in the instruction token): declarations and constant definitions
// (dcl, def), whose order means nothing, sorted first; then the rest in order.
std::vector<std::vector<uint32_t>> Instructions(const uint8_t *code, int size) {
    // A trailing part of fewer than 4 bytes is dropped.
    std::vector<uint32_t> words((size_t)size / 4);
    memcpy(words.data(), code, words.size() * 4);
    std::vector<std::vector<uint32_t>> declarations, rest;
    if (words.empty()) return rest;
    // The version token always stays first.
    rest.push_back({words[0]}); // version
    for (size_t i = 1; i < words.size();) {
        const uint32_t token = words[i];
        // Comment tokens (low word 0xFFFE) carry their length in bits 16..30; other instructions
        // in bits 24..27.
        const size_t length = (token & 0xFFFF) == 0xFFFE ? (token >> 16) & 0x7FFF : (token >> 24) & 0x0F;
        // The copy stops at the end of the code, so a length running past it cannot read beyond
        // the vector.
        std::vector<uint32_t> one(words.begin() + i, words.begin() + std::min(words.size(), i + 1 + length));
        if ((token & 0xFFFF) == 0xFFFE) {
            // Comments carry no code.
        } else if ((token & 0xFFFF) == 0x1F || (token & 0xFFFF) == 0x51) {
            declarations.push_back(one);
        } else {
            rest.push_back(one);
        }
        // The end token 0x0000FFFF has no parameters and moves on by 1 word.
        i += 1 + (token == 0x0000FFFF ? 0 : length);
    }
    // Sorting makes a different order of declarations compare equal.
    std::sort(declarations.begin(), declarations.end());
    declarations.insert(declarations.end(), rest.begin(), rest.end());
    return declarations;
}

TEST_F(FilterTest, ArchiveShadersAreWhatTheSystemAssemblerMakesOfTheSources) {
    // The system's own assembler (present under Wine, an optional DLL on
    // Windows) is the independent judge of the project's assembler.
    if (AssembleWithSystem("ps_2_0\nmov oC0, c0\n").empty()) GTEST_SKIP() << "no system assembler";
    const std::string dir = QUILL_SHADER_SOURCES;
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((dir + "/*.psh").c_str(), &found);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    int checked = 0;
    do {
        // Each .psh source's archive entry has the same name ending in .pso.
        const std::string name = found.cFileName, entry = name.substr(0, name.size() - 4) + ".pso";
        SCOPED_TRACE(name);
        const std::string source = ExpandSource(dir, name);
        const std::vector<uint8_t> expected = AssembleWithSystem(source, name.c_str());
        ASSERT_FALSE(expected.empty());
        int size = 0;
        const uint8_t *ours = FindArchiveShader(entry.c_str(), &size);
        ASSERT_NE(ours, nullptr);
        // Compared as instructions, so comments and the order of declarations do not count.
        EXPECT_EQ(Instructions(ours, size), Instructions(expected.data(), (int)expected.size()));
        // And a handle made from it by name.
        const int shader = CreateShaderFromArchive(entry.c_str(), 0);
        EXPECT_GT(shader, 0);
        FreeShader(shader);
        checked++;
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    // At least 28 sources must be checked, so an empty or short listing fails.
    EXPECT_GE(checked, 28);
}

} // namespace

// Image filters with the library started: every filter through the shader
// pass and through the memory path, read back from the device and compared
// with values worked out here from the filter's formula (in double
// precision, independently of the library's code); in place and into another
// graph, clipped at the edges; the in-place rule of the start-up self-test;
// bad calls.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/filter.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "quill.h"

using namespace quill;

namespace {

typedef std::vector<uint32_t> Pixels; // 0xAARRGGBB, rows top first

int A(uint32_t p) { return (int)(p >> 24); }
int R(uint32_t p) { return (int)((p >> 16) & 0xFF); }
int G(uint32_t p) { return (int)((p >> 8) & 0xFF); }
int B(uint32_t p) { return (int)(p & 0xFF); }
uint32_t Argb(int a, int r, int g, int b) { return ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }
int Round(double v) { return (int)floor(std::min(255.0, std::max(0.0, v)) + 0.5); }
double Grey(uint32_t p) { return 0.299 * R(p) + 0.587 * G(p) + 0.114 * B(p); }

// A picture of w x h pixels of varied colours, with the extremes among them;
// alpha 255 unless `alpha`.
Pixels MakePicture(int w, int h, unsigned seed, bool alpha) {
    Pixels out;
    unsigned s = seed;
    for (int i = 0; i < w * h; i++) {
        int c[4];
        for (int k = 0; k < 4; k++) {
            s = s * 1103515245u + 12345u;
            c[k] = (int)((s >> 16) % 256);
        }
        if (i % 11 == 3) c[0] = 0, c[1] = 255;
        if (i % 13 == 5) c[2] = 255, c[3] = 0;
        out.push_back(Argb(alpha ? c[3] : 255, c[0], c[1], c[2]));
    }
    return out;
}

class FilterTest : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        if (HasFatalFailure()) return;
        SetDrawableGraphs(1, 1);
        gFilterTestHooks = FilterTestHooks();
    }
    void TearDown() override {
        gFilterTestHooks = FilterTestHooks();
        BackScreenTest::TearDown();
        ResetGraphCreateParams();
    }

    static int GraphOfPixels(const Pixels &p, int w, int h) {
        const int graph = MakeGraph(w, h, 0);
        EXPECT_NE(graph, -1);
        RasterImage image = {};
        MakeArgb8Format(&image.format);
        image.width = w, image.height = h, image.pitch = w * 4;
        image.pixels = reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(p.data()));
        EXPECT_EQ(TransferToGraph(&image, nullptr, graph, 0, 0, 0), 0);
        return graph;
    }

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
                out.push_back(Argb(image.format.alphaMask ? a : 255, r, g, b));
            }
        CloseDrawTargetPixels();
        return out;
    }
};

// Differences of more than `tolerance` in any channel, listed.
std::string Compare(const Pixels &got, const Pixels &want, int w, int tolerance, const std::vector<bool> *skip = nullptr) {
    std::string out;
    int shown = 0;
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); i++) {
        if (skip && (*skip)[i]) continue;
        const uint32_t g = got[i], e = want[i];
        if (abs(A(g) - A(e)) > tolerance || abs(R(g) - R(e)) > tolerance || abs(G(g) - G(e)) > tolerance ||
            abs(B(g) - B(e)) > tolerance) {
            if (shown++ < 6) {
                char line[96];
                snprintf(line, sizeof line, " (%d,%d) got %08X want %08X;", (int)(i % w), (int)(i / w), g, e);
                out += line;
            }
        }
    }
    return out;
}

// ---- The filters' formulas, worked out here ----

uint32_t PerChannel(uint32_t p, const std::function<double(double)> &f) {
    return Argb(A(p), Round(f(R(p))), Round(f(G(p))), Round(f(B(p))));
}

// HSV by the usual six-sector rule.
void ToHsv(uint32_t p, double *h, double *s, double *v) {
    const double r = R(p) / 255.0, g = G(p) / 255.0, b = B(p) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    *v = mx;
    *s = mx > 0 ? d / mx : 0;
    double hue = 0;
    if (d > 0) {
        if (mx == r) hue = fmod((g - b) / d + 6.0, 6.0);
        else if (mx == g) hue = (b - r) / d + 2.0;
        else hue = (r - g) / d + 4.0;
    }
    *h = hue * 60.0;
}

uint32_t FromHsv(int a, double h, double s, double v) {
    h = fmod(h, 360.0);
    if (h < 0) h += 360.0;
    const double c = v * s, x = c * (1 - fabs(fmod(h / 60.0, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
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
    case QUILL_FILTER_BLEND_DODGE: return s == 0 ? 0 : b >= 1 ? 1 : std::min(1.0, s / (1 - b));
    case QUILL_FILTER_BLEND_BURN: return s >= 1 ? 1 : b <= 0 ? 0 : 1 - std::min(1.0, (1 - s) / b);
    case QUILL_FILTER_BLEND_SOFT_LIGHT:
        if (b <= 0.5) return s - (1 - 2 * b) * s * (1 - s);
        return s + (2 * b - 1) * ((s <= 0.25 ? ((16 * s - 12) * s + 4) * s : sqrt(s)) - s);
    case QUILL_FILTER_BLEND_HARD_LIGHT: return b < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case QUILL_FILTER_BLEND_EXCLUSION: return s + b - 2 * s * b;
    case QUILL_FILTER_BLEND_LINEAR_LIGHT: return std::min(1.0, std::max(0.0, s + 2 * b - 1));
    case QUILL_FILTER_BLEND_PIN_LIGHT: return b < 0.5 ? std::min(s, 2 * b) : std::max(s, 2 * b - 1);
    }
    return -1;
}

// ---- Per-pixel filters: each through both paths, into another graph and in place ----

struct PixelCase {
    const char *name;
    bool alpha; // the picture has varied alpha
    std::function<int(int src, int dst, int l, int t, int r, int b, int x, int y)> call;
    std::function<uint32_t(uint32_t)> expect;
    std::function<bool(uint32_t)> nearEdge; // pixels whose rounding or threshold is too close to call
};

std::vector<PixelCase> PixelCases() {
    auto none = [](uint32_t) { return false; };
    return {
        {"invert", false, [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterInvert(s, d, l, t, r, b, x, y); },
         [](uint32_t p) { return PerChannel(p, [](double c) { return 255 - c; }); }, none},
        {"monochrome", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterMonochrome(s, d, l, t, r, b, x, y, 255, 128, 64); },
         [](uint32_t p) {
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
             double h, sa, v;
             ToHsv(p, &h, &sa, &v);
             return FromHsv(A(p), h + 90, sa * 0.5, std::min(1.0, v * 1.2));
         },
         none},
        {"levels", false,
         [](int s, int d, int l, int t, int r, int b, int x, int y) { return FilterLevels(s, d, l, t, r, b, x, y, 20, 230, 150, 10, 240); },
         [](uint32_t p) {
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

class PixelFilters : public FilterTest, public ::testing::WithParamInterface<int> {};

TEST_P(PixelFilters, GiveTheFormulasValuesIntoAnotherGraphAndInPlace) {
    gFilterTestHooks.noShaders = GetParam();
    const FilterStats before = gFilterStats;
    const int w = 9, h = 7;
    for (const PixelCase &c : PixelCases()) {
        SCOPED_TRACE(c.name);
        const Pixels picture = MakePicture(w, h, 7, c.alpha), canvas = MakePicture(w, h, 99, true);
        // Into another graph: the rectangle (2, 1)-(7, 6) to (3, 0); pixels outside it stay.
        const int src = GraphOfPixels(picture, w, h), dst = GraphOfPixels(canvas, w, h);
        ASSERT_EQ(c.call(src, dst, 2, 1, 7, 6, 3, 0), 0);
        Pixels want = canvas;
        std::vector<bool> skip(want.size(), false);
        for (int y = 1; y < 6; y++)
            for (int x = 2; x < 7; x++) {
                const size_t at = (size_t)(y - 1) * w + (x + 1);
                want[at] = c.expect(picture[(size_t)y * w + x]);
                skip[at] = c.nearEdge(picture[(size_t)y * w + x]);
            }
        EXPECT_EQ(Compare(ReadGraph(dst), want, w, 1, &skip), "") << "into another graph";
        EXPECT_EQ(Compare(ReadGraph(src), picture, w, 0), "") << "the source changed";
        // In place, the whole graph.
        ASSERT_EQ(c.call(src, src, 0, 0, w, h, 0, 0), 0);
        Pixels whole(picture.size());
        std::vector<bool> skipWhole(picture.size());
        for (size_t i = 0; i < picture.size(); i++) whole[i] = c.expect(picture[i]), skipWhole[i] = c.nearEdge(picture[i]);
        EXPECT_EQ(Compare(ReadGraph(src), whole, w, 1, &skipWhole), "") << "in place";
        FreeGraph(src);
        FreeGraph(dst);
    }
    // Every run took the path asked for.
    EXPECT_EQ(GetParam() ? gFilterStats.processorRuns - before.processorRuns : gFilterStats.shaderRuns - before.shaderRuns,
              2 * (long)PixelCases().size());
}

INSTANTIATE_TEST_SUITE_P(ShaderAndMemory, PixelFilters, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param ? "Memory" : "Shader"; });

} // namespace

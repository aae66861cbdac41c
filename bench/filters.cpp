// Filters benchmark: a Gaussian blur (radius 5) and a colour filter (levels
// with a gamma) over a 1024 x 1024 graph, each timed three ways in the same
// run: the library's shader pass, the library's memory path (as on a device
// without programmable shaders: read back, worked out, written again), and a
// plain loop doing the same arithmetic on pixels already in memory (no device
// at all). The times printed are medians over the rounds, with the ratios to
// the shader pass. Checks once that the shader pass and the memory path give
// the same pixels (within one level).
//   bench_filters [rounds]
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "graphics/filter.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "bench_util.h"
#include "device_bench.h"

using namespace quill;

namespace {

// Side of the square test graph in pixels.
const int kSize = 1024;
// Blur radius, given both to FilterGaussianBlur and to PlainBlur so that the two sides do the same
// work.
const int kRadius = 5;

// The same opaque picture on every run: a linear congruential step seeded with 1 supplies bits 8
// to 31 of its state as each pixel's colour, with alpha fixed at 0xFF.
std::vector<uint32_t> MakePicture() {
    std::vector<uint32_t> p((size_t)kSize * kSize);
    unsigned s = 1;
    for (uint32_t &v : p) {
        s = s * 1103515245u + 12345u;
        v = 0xFF000000u | (s >> 8 & 0xFFFFFF);
    }
    return p;
}

// Copies the picture into a new graph as 8-bit ARGB rows of exactly kSize * 4 bytes, with no
// padding.
int GraphOf(const std::vector<uint32_t> &pixels) {
    const int graph = MakeGraph(kSize, kSize, 0);
    RasterImage image = {};
    MakeArgb8Format(&image.format);
    image.width = image.height = kSize, image.pitch = kSize * 4;
    image.pixels = reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(pixels.data()));
    TransferToGraph(&image, nullptr, graph, 0, 0, 0);
    return graph;
}

// Drops each row's padding; empty when the pixels cannot be opened, which makes Differing answer
// -1.
std::vector<uint32_t> ReadGraph(int graph) {
    std::vector<uint32_t> out;
    RasterImage image;
    if (OpenDrawTargetPixels(nullptr, &image, graph, 1, 0) != 0) return out;
    for (int y = 0; y < image.height; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(image.pixels + (size_t)y * image.pitch);
        out.insert(out.end(), row, row + image.width);
    }
    CloseDrawTargetPixels();
    return out;
}

// ---- The plain loops ----

uint32_t Store(float v) { return v <= 0.0f ? 0 : v >= 1.0f ? 255 : (uint32_t)(v * 255.0f + 0.5f); }

// A separable blur: the first pass runs along rows from `in` into `across`, the second along
// columns from `across` into `out`, and samples past an edge repeat the border pixel.
void PlainBlur(const std::vector<uint32_t> &in, std::vector<uint32_t> *across, std::vector<uint32_t> *out) {
    float w[2 * kRadius + 1], sum = 0;
    const double sigma = kRadius / 3.0;
    // With sigma 5/3, the outer weight before normalising is exp(-4.5), about 0.011, against 1 at
    // the centre; dividing by the sum makes the weights add up to 1.
    for (int i = -kRadius; i <= kRadius; i++) sum += w[i + kRadius] = (float)exp(-(double)(i * i) / (2 * sigma * sigma));
    for (float &v : w) v /= sum;
    for (int pass = 0; pass < 2; pass++) {
        const std::vector<uint32_t> &from = pass ? *across : in;
        std::vector<uint32_t> &to = pass ? *out : *across;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                float c[4] = {0, 0, 0, 0};
                for (int i = -kRadius; i <= kRadius; i++) {
                    const int sx = pass ? x : std::min(kSize - 1, std::max(0, x + i));
                    const int sy = pass ? std::min(kSize - 1, std::max(0, y + i)) : y;
                    const uint32_t p = from[(size_t)sy * kSize + sx];
                    // All four channels, alpha included, are blurred; channel k is byte k of the
                    // pixel.
                    for (int k = 0; k < 4; k++) c[k] += (float)(p >> (8 * k) & 0xFF) / 255.0f * w[i + kRadius];
                }
                to[(size_t)y * kSize + x] = Store(c[0]) | Store(c[1]) << 8 | Store(c[2]) << 16 | Store(c[3]) << 24;
            }
    }
}

// Inputs from 20 to 230 are stretched to 0..1, raised to 1/1.5, then mapped onto 10..240; alpha is
// kept as it is. Input 125 gives 0.5, then 0.63, then 0.63 * 230 + 10, which Store rounds to 155.
void PlainLevels(const std::vector<uint32_t> &in, std::vector<uint32_t> *out) {
    const float black = 20.0f / 255.0f, scale = 255.0f / 210.0f, gamma = 1.0f / 1.5f, low = 10.0f / 255.0f,
                range = 230.0f / 255.0f;
    for (size_t i = 0; i < in.size(); i++) {
        uint32_t v = in[i] & 0xFF000000u;
        for (int k = 0; k < 3; k++) {
            // The clamp sends inputs below 20 to 0 and inputs above 230 to 1.
            const float t = std::min(1.0f, std::max(0.0f, ((float)(in[i] >> (8 * k) & 0xFF) / 255.0f - black) * scale));
            v |= Store((t > 0 ? powf(t, gamma) : 0.0f) * range + low) << (8 * k);
        }
        (*out)[i] = v;
    }
}

// Counts the pixels in which any channel differs by more than one level; -1 when the sizes differ
// or the readback came back empty.
int Differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size() || a.empty()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 32; k += 8)
            if (abs((int)(a[i] >> k & 0xFF) - (int)(b[i] >> k & 0xFF)) > 1) {
                n++;
                break;
            }
    return n;
}

// A label and its time in milliseconds for each round.
struct Way {
    const char *name;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char **argv) {
    // At least one round; 5 when no count is given.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (int code = StartDeviceBench()) return code;
    // The shader pass is what every ratio is measured against.
    if (!gGraphics.programmableShaders) {
        fprintf(stderr, "the device has no programmable shaders\n");
        EndDeviceBench();
        return 1;
    }
    SetDrawableGraphs(1, 1);
    const std::vector<uint32_t> picture = MakePicture();
    // Two graphs holding the same picture: each run reads `source` and writes `dest`, so the input
    // never changes from round to round.
    const int source = GraphOf(picture), dest = GraphOf(picture);
    // The plain blur's intermediate and its result, allocated once so that allocation stays
    // outside the timing.
    std::vector<uint32_t> across(picture.size()), out(picture.size());
    printf("1024 x 1024, %d rounds; times are medians in milliseconds\n", rounds);

    for (int filter = 0; filter < 2; filter++) {
        auto run = [&]() {
            return filter == 0 ? FilterGaussianBlur(source, dest, 0, 0, kSize, kSize, 0, 0, kRadius)
                               : FilterLevels(source, dest, 0, 0, kSize, kSize, 0, 0, 20, 230, 150, 10, 240);
        };
        // Same pixels both ways.
        gFilterTestHooks.noShaders = 0;
        // One untimed run each way, switched by the hook, provides the pixels to compare and also
        // warms both paths.
        run();
        const std::vector<uint32_t> byShader = ReadGraph(dest);
        gFilterTestHooks.noShaders = 1;
        run();
        const std::vector<uint32_t> byMemory = ReadGraph(dest);
        Way ways[3] = {{"shader pass", {}}, {"memory path", {}}, {"plain loop", {}}};
        // Each round times the shader pass, the memory path and the plain loop in turn, so that
        // drift over the run affects all three alike.
        for (int r = 0; r < rounds; r++) {
            for (int w = 0; w < 2; w++) {
                gFilterTestHooks.noShaders = w;
                // Waiting before and after makes the time cover only this filter's device work,
                // since drawing calls can return before the device has finished.
                WaitIdle();
                const double start = Now();
                run();
                WaitIdle();
                ways[w].ms.push_back((Now() - start) * 1000);
            }
            const double start = Now();
            // No device is involved here, so no wait is needed.
            if (filter == 0) PlainBlur(picture, &across, &out);
            else PlainLevels(picture, &out);
            ways[2].ms.push_back((Now() - start) * 1000);
        }
        // The hook is set back so that later filters take the shader path.
        gFilterTestHooks.noShaders = 0;
        // Every ratio divides by this median: a memory path of 12 ms against 3 ms prints x4.00.
        const double shader = Median(ways[0].ms);
        printf("%s:\n", filter == 0 ? "Gaussian blur, radius 5 (two passes)" : "levels 20-230, gamma 1.5, out 10-240");
        for (const Way &w : ways)
            printf("  %-12s %9.2f ms   x%.2f of the shader pass\n", w.name, Median(w.ms), Median(w.ms) / shader);
        const int differ = Differing(byShader, byMemory);
        printf("  shader pass and memory path: %s (%d pixels differ by more than 1)\n",
               differ == 0 ? "same pixels" : "DIFFERENT", differ);
    }
    FreeGraph(source);
    FreeGraph(dest);
    EndDeviceBench();
    return 0;
}

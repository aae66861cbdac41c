// The image-filter self-test of graphics start-up: inverts a small graph onto
// itself and reads it back, to learn whether a filter pass may write into the
// graph it reads (filterInPlaceOk).
#include "frame/log.h"
#include "graphics/filter.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "quill.h"

namespace quill {

namespace {

struct TestPixel {
    int x, y, r, g, b;
};
const TestPixel kTestPixels[4] = {{0, 0, 204, 168, 80}, {1, 1, 128, 100, 245}, {2, 2, 66, 222, 143}, {3, 3, 34, 255, 78}};

// A channel matches when what was put in and what came back add up to 255,
// give or take one.
bool InvertedChannel(int put, int read) { return put + read >= 254 && put + read <= 256; }

} // namespace

void TestImageFilter() {
    filterInPlaceOk = 0;
    GraphCreateParams params = CurrentGraphParams();
    params.renderTarget = 1, params.renderTargetAlpha = 0;
    const int graph = MakeGraphWithParams(params, 8, 8, 0);
    RasterImage picture = {}, readBack = {};
    if (graph == -1 || CreateXrgb8Image(8, 8, &picture) == -1 || CreateXrgb8Image(8, 8, &readBack) == -1) {
        LogWrite("イメージフィルターの自己診断を実行できませんでした\n");
    } else {
        for (const TestPixel &p : kTestPixels) SetRasterPixel(&picture, p.x, p.y, p.r, p.g, p.b, 255);
        TransferToGraph(&picture, nullptr, graph, 0, 0, 0);
        filterInPlaceOk = 1;
        ApplyImageFilterInPlace(graph, kFilterInvert, nullptr);
        filterInPlaceOk = 0;
        RasterImage view = {};
        RECT all = {0, 0, 8, 8};
        if (OpenDrawTargetPixels(&all, &view, graph, 1, 0) == 0) {
            BlitRasterImageWhole(0, 0, &view, &readBack);
            CloseDrawTargetPixels();
            int matches = 0;
            for (const TestPixel &p : kTestPixels) {
                int r = 0, g = 0, b = 0;
                GetRasterPixel(&readBack, p.x, p.y, &r, &g, &b, nullptr);
                matches += InvertedChannel(p.r, r + gFilterTestHooks.readBackDelta[0]);
                matches += InvertedChannel(p.g, g + gFilterTestHooks.readBackDelta[1]);
                matches += InvertedChannel(p.b, b + gFilterTestHooks.readBackDelta[2]);
            }
            if (matches == 12) filterInPlaceOk = 1;
        }
        LogWrite(filterInPlaceOk ? "イメージフィルターの自己診断：同じグラフへの書き込みを使用します\n"
                                 : "イメージフィルターの自己診断：同じグラフへの書き込みを使用しません\n");
    }
    if (graph != -1) FreeGraph(graph);
    ReleaseRasterImage(&picture);
    ReleaseRasterImage(&readBack);
}

} // namespace quill

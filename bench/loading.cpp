// Loading benchmark: 200 pictures (256 x 256 BMP files) loaded while the
// main loop keeps drawing. Loaded in the call, the loads hold the loop for
// their whole time; loaded in the background, the loop goes on and the
// pictures arrive over the next frames. Each round asks for all 200 at the
// start of a frame and then draws frames (a cleared screen and 200
// rectangles, presented without waiting for the vertical blank, messages
// pumped) until every picture is usable. Printed per way: the time until all
// 200 were usable and the main loop's longest frame, medians over the rounds,
// with the background way's ratios to the plain way of the same run.
//   bench_loading [rounds]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "frame/deferred.h"
#include "quill.h"
#include "bench_util.h"
#include "device_bench.h"
#include "graphs/picture_fixture.h"

using namespace quill;

namespace {

const int kPictures = 200;
const int kPictureSize = 256;

std::string PictureName(int n) { return "picture" + std::to_string(n) + ".bmp"; }

void WritePictures() {
    for (int n = 0; n < kPictures; n++) {
        std::string file = MakeBmp24(kPictureSize, kPictureSize, [n](int x, int y) {
            return (uint32_t)((x + n) & 0xFF) << 16 | (uint32_t)((y * 3 + n) & 0xFF) << 8 | 0x40u;
        });
        FILE *f = fopen(PictureName(n).c_str(), "wb");
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
}

void DrawFrame(int graph) {
    ClearScreen(nullptr);
    for (int i = 0; i < 200; i++) PaintGraphRect((i * 37) % 600, (i * 53) % 440, (i * 11) % 200, (i * 7) % 200, 40, 40, graph, 0, 0);
    PresentScreen();
    PumpMessages();
}

struct Result {
    double total, longestFrame;
};

// One round: the loads asked for at the start of a frame, frames until all are usable.
Result Round(int async, int graph) {
    std::vector<int> handles(kPictures);
    SetUseAsyncLoad(async);
    double start = Now(), frameStart = start, longest = 0;
    for (int n = 0; n < kPictures; n++) handles[n] = LoadGraphFromFile(PictureName(n).c_str(), 0);
    SetUseAsyncLoad(0);
    for (;;) {
        DrawFrame(graph);
        double now = Now();
        longest = std::max(longest, now - frameStart);
        frameStart = now;
        if (GetAsyncLoadCount() == 0) break;
    }
    Result r = {Now() - start, longest};
    int width, height, missing = 0;
    for (int h : handles) missing += GraphSize(h, &width, &height) != 0;
    if (missing) fprintf(stderr, "%d pictures did not load (see Log.txt)\n", missing);
    for (int h : handles) FreeGraph(h);
    return r;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    if (rounds <= 0) rounds = 5;
    WritePictures();
    if (int failed = StartDeviceBench()) return failed;
    int graph = LoadGraphFromFile(PictureName(0).c_str(), 0);
    printf("%d pictures of %dx%d (BMP, %d KB each), %d rounds; %d loading threads may run at once\n", kPictures,
           kPictureSize, kPictureSize, (int)(MakeBmp24(kPictureSize, kPictureSize, [](int, int) { return 0u; }).size() / 1024),
           rounds, LoadThreadsWanted());
    Round(0, graph); // warm the file cache and the device
    std::vector<double> syncTotal, syncLongest, asyncTotal, asyncLongest;
    for (int round = 0; round < rounds; round++) {
        // The ways take turns, the first alternating, so that a change in the machine's load falls on both alike.
        for (int turn = 0; turn < 2; turn++) {
            int async = (round + turn) % 2;
            Result r = Round(async, graph);
            (async ? asyncTotal : syncTotal).push_back(r.total);
            (async ? asyncLongest : syncLongest).push_back(r.longestFrame);
        }
    }
    double st = Median(syncTotal), sl = Median(syncLongest), at = Median(asyncTotal), al = Median(asyncLongest);
    printf("in the call:   all loaded after %7.1f ms, longest frame %7.1f ms\n", st * 1000, sl * 1000);
    printf("background:    all loaded after %7.1f ms, longest frame %7.1f ms\n", at * 1000, al * 1000);
    printf("background / in the call: total %.2f, longest frame %.3f\n", at / st, al / sl);
    FreeGraph(graph);
    EndDeviceBench();
    return 0;
}

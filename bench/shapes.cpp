// Shapes benchmark: N filled boxes per frame drawn with PaintBox, against the
// same triangles sent by a plain Direct3D 9 loop on the library's own device,
// once in one DrawPrimitiveUP per frame and once in calls of the size of the
// library's vertex batch, in a 640 x 480 window, presenting without waiting
// for the vertical blank and pumping the window's messages once per frame on
// every side, as a program does. Prints the frames per second of each, the
// ratios and the library's DrawPrimitiveUP calls per frame, and checks once
// that the library and the plain loop give the same pixels.
//   bench_shapes [seconds of each way per run]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <windows.h>

#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "window/window.h"
#include "quill.h"
#include "bench_util.h"
#include "device_bench.h"

namespace {

const int kMaxBoxes = 10000;

struct Box {
    int x1, y1, x2, y2;
    unsigned code;
};

// The boxes of a frame, and the same boxes as six pre-transformed vertices each
// (the two triangles PaintBox makes of a filled box, in its order).
std::vector<Box> gBoxes;
std::vector<Vertex2D> gVertices;

void MakeBoxes() {
    unsigned seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    gBoxes.resize(kMaxBoxes);
    gVertices.resize(kMaxBoxes * 6);
    for (int i = 0; i < kMaxBoxes; i++) {
        int w = 4 + next(29), h = 4 + next(29);
        int x = next(640 - w + 1), y = next(480 - h + 1);
        int red = next(256), green = next(256), blue = next(256);
        unsigned code = MakeColorCode(red, green, blue);
        gBoxes[i] = {x, y, x + w, y + h, code};
        int r, g, b;
        SplitColorCode(code, &r, &g, &b);
        D3DCOLOR colour = 0xFF000000u | (unsigned)r << 16 | (unsigned)g << 8 | (unsigned)b;
        float l = (float)x, t = (float)y, rt = (float)(x + w), bm = (float)(y + h);
        const float xy[6][2] = {{l, t}, {rt, t}, {l, bm}, {rt, bm}, {l, bm}, {rt, t}};
        for (int k = 0; k < 6; k++) gVertices[i * 6 + k] = {xy[k][0], xy[k][1], gDraw.drawDepth, 1.0f, colour};
    }
}

void LibraryDraw(int n) {
    ClearScreen(nullptr);
    for (int i = 0; i < n; i++) {
        const Box &b = gBoxes[i];
        PaintBox(b.x1, b.y1, b.x2, b.y2, b.code, 1);
    }
}

// A frame as a program writes it: draw, present, let the window have its messages.
void LibraryFrame(int n) {
    LibraryDraw(n);
    PresentScreen();
    PumpMessages();
}

// Boxes per DrawPrimitiveUP of the plain loop; 0 = all of them in one call.
int gDirectBoxesPerCall = 0;

void DirectDraw(int n) {
    IDirect3DDevice9 *d = gGraphics.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | (gGraphics.depthSurface ? D3DCLEAR_ZBUFFER : 0),
             gScreen.backgroundColor & 0x00FFFFFF, 1.0f, 0);
    d->BeginScene();
    int perCall = gDirectBoxesPerCall > 0 ? gDirectBoxesPerCall : n;
    for (int i = 0; i < n; i += perCall) {
        int boxes = n - i < perCall ? n - i : perCall;
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(2 * boxes), gVertices.data() + 6 * i, sizeof(Vertex2D));
    }
    d->EndScene();
}

void DirectFrame(int n) {
    DirectDraw(n);
    PresentDirectFrame();
}

// The states a plain loop of untextured pre-transformed triangles needs.
void EnterDirect() {
    FlushBatch();
    EndSceneIfOpen();
    IDirect3DDevice9 *d = gGraphics.device;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    D3DVIEWPORT9 whole = {0, 0, (DWORD)ScreenWidth(), (DWORD)ScreenHeight(), 0.0f, 1.0f};
    d->SetViewport(&whole);
}

void MeasureDirect(int n, int boxesPerCall, double seconds, Tally *tally) {
    gDirectBoxesPerCall = boxesPerCall;
    EnterDirect();
    Measure(DirectFrame, n, seconds, tally);
    LeaveDirect();
}

// The boxes one library batch holds: it is flushed when six more vertices would reach its capacity.
int BatchBoxes() { return (kVertexCapacity[VF_2D] - 1) / 6; }

// The library, the plain loop with one call, and the plain loop split into
// calls of a batch's size, for `seconds` each, alternating in short slices so
// that a change in the machine's load falls on all alike.
void MeasureAll(int n, double seconds, Tally tallies[3]) {
    const double slice = 0.5;
    for (double done = 0; done < seconds; done += slice) {
        Measure(LibraryFrame, n, slice, &tallies[0]);
        MeasureDirect(n, 0, slice, &tallies[1]);
        MeasureDirect(n, BatchBoxes(), slice, &tallies[2]);
    }
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (seconds <= 0) seconds = 2.0;
    if (int failed = StartDeviceBench()) return failed;
    MakeBoxes();
    NoteHowTheLibraryPresents(LibraryFrame);
    printf("%.1f s of each way per run, in 0.5 s slices\n", seconds);

    ComparePixels(100, LibraryDraw, EnterDirect, DirectDraw);

    const int counts[3] = {100, 1000, 10000};
    for (int n : counts) {
        Tally warm[3] = {};
        MeasureAll(n, 0.5, warm);
        // Two runs, to show how far the figures can be trusted.
        Tally runs[2][3] = {};
        for (int run = 0; run < 2; run++) MeasureAll(n, seconds, runs[run]);
        Tally all[3];
        for (int way = 0; way < 3; way++)
            all[way] = {runs[0][way].frames + runs[1][way].frames, runs[0][way].micros + runs[1][way].micros,
                        runs[0][way].calls + runs[1][way].calls};
        double library = all[0].Fps(), one = all[1].Fps(), split = all[2].Fps();
        printf("N=%-5d  library %.1f fps  direct %.1f fps  ratio %.2f  |  direct in calls of %d boxes %.1f fps  "
               "ratio %.2f  (runs: %.1f / %.1f, %.1f / %.1f, %.1f / %.1f; library DrawPrimitiveUP calls per frame "
               "%.1f)\n",
               n, library, one, library / one, BatchBoxes(), split, library / split, runs[0][0].Fps(),
               runs[1][0].Fps(), runs[0][1].Fps(), runs[1][1].Fps(), runs[0][2].Fps(), runs[1][2].Fps(),
               (double)all[0].calls / (double)all[0].frames);
        fflush(stdout);
    }

    EndDeviceBench();
    return 0;
}

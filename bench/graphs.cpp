// Graphs benchmark: N rectangles of 32 x 32 pixels per frame drawn with
// PaintGraphRect from a 256 x 256 graph that is a single texture tile, at
// pseudo-random places on the 640 x 480 back screen, against the same textured
// quads sent by a plain Direct3D 9 loop on the library's own device in one
// DrawPrimitiveUP per frame. Both present without waiting for the vertical
// blank and pump the window's messages once per frame, as a program does. The
// two ways take turns in rounds; the frames per second printed are the
// medians over the rounds, with their ratio and the library's DrawPrimitiveUP
// calls per frame. Checks once that both give the same pixels.
//   bench_graphs [seconds of each way per round]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "window/window.h"
#include "quill.h"
#include "bench_util.h"
#include "device_bench.h"
#include "graphs/picture_fixture.h"

using namespace quill;

namespace {

const int kMaxRects = 10000;
const int kPictureSize = 256;
const int kRectSize = 32;
const int kRounds = 5;

struct Rect {
    int x, y, srcX, srcY;
};

// The rectangles of a frame, and the same rectangles as the six vertices of
// the two triangles the library makes of each.
std::vector<Rect> gRects;
std::vector<Vertex2DTex> gVertices;
int gGraph = -1;
IDirect3DTexture9 *gTexture = nullptr;

// The picture: every pixel differs from its neighbours and none is black, so
// that a wrong texel or an undrawn pixel shows.
uint32_t PictureColour(int x, int y) { return (uint32_t)x << 16 | (uint32_t)y << 8 | (uint32_t)(64 + ((x * 7 + y * 13) & 127)); }

// Loads the picture as a graph and finds its texture. False when it is not
// exactly one tile, which the plain loop relies on.
bool MakeGraph() {
    std::string picture = MakeBmp24(kPictureSize, kPictureSize, PictureColour);
    gGraph = CreateGraphFromMemory(picture.data(), (int)picture.size(), nullptr, 0);
    GraphRecord *g = GraphOf(gGraph);
    if (!g || !g->image || g->image->textures.tileCount != 1 || g->drawCount != 1) return false;
    const TextureTile &tile = g->image->textures.tiles[0];
    gTexture = tile.texture;
    if (!gTexture) return false;

    unsigned seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    gRects.resize(kMaxRects);
    gVertices.resize(kMaxRects * 6);
    const float tw = (float)tile.textureWidth, th = (float)tile.textureHeight;
    for (int i = 0; i < kMaxRects; i++) {
        Rect r;
        r.x = next(640 - kRectSize + 1), r.y = next(480 - kRectSize + 1);
        r.srcX = next(kPictureSize - kRectSize + 1), r.srcY = next(kPictureSize - kRectSize + 1);
        gRects[i] = r;
        // Pixel centres sit on whole numbers: the quad's edges lie half a pixel before them.
        float l = (float)r.x - 0.5f, t = (float)r.y - 0.5f;
        float rt = l + (float)kRectSize, bm = t + (float)kRectSize;
        float u0 = (float)r.srcX / tw, v0 = (float)r.srcY / th;
        float u1 = (float)(r.srcX + kRectSize) / tw, v1 = (float)(r.srcY + kRectSize) / th;
        // Top-left, top-right, bottom-left; bottom-right, bottom-left, top-right.
        const float c[6][4] = {{l, t, u0, v0},  {rt, t, u1, v0},  {l, bm, u0, v1},
                               {rt, bm, u1, v1}, {l, bm, u0, v1}, {rt, t, u1, v0}};
        for (int k = 0; k < 6; k++)
            gVertices[i * 6 + k] = {c[k][0], c[k][1], gDraw.drawDepth, 1.0f, 0xFFFFFFFF, c[k][2], c[k][3]};
    }
    return true;
}

void LibraryDraw(int n) {
    ClearScreen(nullptr);
    for (int i = 0; i < n; i++) {
        const Rect &r = gRects[i];
        PaintGraphRect(r.x, r.y, r.srcX, r.srcY, kRectSize, kRectSize, gGraph, 0, 0);
    }
}

// A frame as a program writes it: draw, present, let the window have its messages.
void LibraryFrame(int n) {
    LibraryDraw(n);
    PresentScreen();
    PumpMessages();
}

void DirectDraw(int n) {
    IDirect3DDevice9 *d = gGraphics.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | (gGraphics.depthSurface ? D3DCLEAR_ZBUFFER : 0),
             gScreen.backgroundColor & 0x00FFFFFF, 1.0f, 0);
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(2 * n), gVertices.data(), sizeof(Vertex2DTex));
    d->EndScene();
}

void DirectFrame(int n) {
    DirectDraw(n);
    PresentDirectFrame();
}

// The states the library draws an opaque graph with: the texture's colour,
// the vertex alpha, point sampling with clamped addresses, no blending, no
// alpha test, no depth, flat shading, no lighting, no culling.
void EnterDirect() {
    FlushBatch();
    EndSceneIfOpen();
    IDirect3DDevice9 *d = gGraphics.device;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->SetTexture(0, gTexture);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    D3DVIEWPORT9 whole = {0, 0, (DWORD)ScreenWidth(), (DWORD)ScreenHeight(), 0.0f, 1.0f};
    d->SetViewport(&whole);
}

void MeasureDirect(int n, double seconds, Tally *tally) {
    EnterDirect();
    Measure(DirectFrame, n, seconds, tally);
    LeaveDirect();
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (seconds <= 0) seconds = 1.0;
    if (int failed = StartDeviceBench()) return failed;
    if (!MakeGraph()) {
        fprintf(stderr, "the %dx%d graph could not be made as one texture tile (see Log.txt)\n", kPictureSize,
                kPictureSize);
        EndDeviceBench();
        return 1;
    }
    NoteHowTheLibraryPresents(LibraryFrame);
    const TextureTile &tile = GraphOf(gGraph)->image->textures.tiles[0];
    printf("graph %dx%d in one %dx%d texture; %dx%d rectangles; %d rounds of %.1f s of each way\n", kPictureSize,
           kPictureSize, tile.textureWidth, tile.textureHeight, kRectSize, kRectSize, kRounds, seconds);

    ComparePixels(1000, LibraryDraw, EnterDirect, DirectDraw);

    const int counts[2] = {1000, 10000};
    for (int n : counts) {
        Tally warm = {};
        Measure(LibraryFrame, n, 0.5, &warm);
        MeasureDirect(n, 0.5, &warm);
        // The ways take turns, and which goes first alternates, so that a change
        // in the machine's load falls on both alike.
        std::vector<double> library, direct, ratios;
        long frames = 0, calls = 0;
        for (int round = 0; round < kRounds; round++) {
            Tally lib = {}, dir = {};
            if (round % 2 == 0) {
                Measure(LibraryFrame, n, seconds, &lib);
                MeasureDirect(n, seconds, &dir);
            } else {
                MeasureDirect(n, seconds, &dir);
                Measure(LibraryFrame, n, seconds, &lib);
            }
            library.push_back(lib.Fps());
            direct.push_back(dir.Fps());
            ratios.push_back(lib.Fps() / dir.Fps());
            frames += lib.frames, calls += lib.calls;
        }
        double lib = Median(library), dir = Median(direct);
        printf("N=%-5d  library %.1f fps  direct %.1f fps  ratio %.2f  (ratio per round %.2f to %.2f; library "
               "DrawPrimitiveUP calls per frame %.1f)\n",
               n, lib, dir, lib / dir, *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()), (double)calls / (double)frames);
        fflush(stdout);
    }

    FreeGraph(gGraph);
    EndDeviceBench();
    return 0;
}

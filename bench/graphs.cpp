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

namespace {

const int kMaxRects = 10000;
const int kPictureSize = 256;
const int kRectSize = 32;
const int kRounds = 5;

// The one-texture pre-transformed vertex the library sends graphs with (FVF 0x144).
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

struct Rect {
    int x, y, srcX, srcY;
};

// The rectangles of a frame, and the same rectangles as the six vertices of
// the two triangles the library makes of each.
std::vector<Rect> gRects;
std::vector<TexturedVertex> gVertices;
int gGraph = -1;
IDirect3DTexture9 *gTexture = nullptr;
IDirect3DQuery9 *gIdle = nullptr;
RECT gPresentSource, gPresentDestination;

// A 24-bit bottom-up BMP file of the picture: every pixel differs from its
// neighbours and none is black, so that a wrong texel or an undrawn pixel shows.
std::string MakePicture() {
    const int size = kPictureSize, rowBytes = size * 3;
    const uint32_t dataSize = (uint32_t)(rowBytes * size);
    std::string file(54 + dataSize, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = (char)(v & 0xFF);
        file[at + 1] = (char)((v >> 8) & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)size);
    put32(22, (uint32_t)size);
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    for (int y = 0; y < size; y++) {
        size_t row = 54 + (size_t)(size - 1 - y) * rowBytes;
        for (int x = 0; x < size; x++) {
            file[row + x * 3] = (char)(64 + ((x * 7 + y * 13) & 127)); // blue
            file[row + x * 3 + 1] = (char)y;                          // green
            file[row + x * 3 + 2] = (char)x;                          // red
        }
    }
    return file;
}

// Loads the picture as a graph and finds its texture. False when it is not
// exactly one tile, which the plain loop relies on.
bool MakeGraph() {
    std::string picture = MakePicture();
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

// Waits until the device has finished everything sent so far.
void WaitIdle() {
    if (!gIdle) return;
    gIdle->Issue(D3DISSUE_END);
    while (gIdle->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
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
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(2 * n), gVertices.data(), sizeof(TexturedVertex));
    d->EndScene();
}

void DirectFrame(int n) {
    DirectDraw(n);
    gGraphics.swapChain->Present(&gPresentSource, &gPresentDestination, gWindow.window, nullptr, 0);
    // The window is the library's: tell its paint handling that a frame was just
    // shown, as PresentScreen does, so that it does not present one of its own.
    gWindow.pumpedThisFrame = 0;
    PumpMessages();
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

// Hands the device back to the library: every cached state is sent again, and
// selecting the back screen again restores the render target, viewport and scissor.
void LeaveDirect() {
    gCache.fvf = 0;
    ReapplyDeviceState();
    SelectDrawTarget(QUILL_BACK_SCREEN);
}

// Frames drawn and microseconds taken by one way over about `seconds` of wall time.
struct Tally {
    long frames;
    int64_t micros;
    long calls; // the library's DrawPrimitiveUP calls
    double Fps() const { return micros > 0 ? (double)frames * 1e6 / (double)micros : 0.0; }
};

Tally Measure(void (*frame)(int), int n, double seconds) {
    Tally tally = {};
    WaitIdle();
    long callsBefore = gDrawCallCount;
    int64_t start = ReadMicroClock(0), end = start + (int64_t)(seconds * 1e6);
    do {
        frame(n);
        tally.frames++;
    } while (ReadMicroClock(0) < end);
    WaitIdle();
    tally.micros = ReadMicroClock(0) - start;
    tally.calls = gDrawCallCount - callsBefore;
    PumpMessages();
    return tally;
}

Tally MeasureDirect(int n, double seconds) {
    EnterDirect();
    Tally tally = Measure(DirectFrame, n, seconds);
    LeaveDirect();
    return tally;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// The back screen's pixels, row after row without padding.
bool ReadBack(std::vector<uint8_t> *out, int *pixelBytes) {
    RasterImage image;
    if (OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0) != 0) return false;
    size_t row = (size_t)image.width * image.format.pixelBytes;
    out->resize(row * image.height);
    for (int y = 0; y < image.height; y++) memcpy(out->data() + row * y, image.pixels + (size_t)image.pitch * y, row);
    *pixelBytes = image.format.pixelBytes;
    CloseDrawTargetPixels();
    return true;
}

// Draws one frame each way without presenting and compares the back screens;
// a second library frame after the direct one shows that the library got its
// device states back.
void ComparePixels(int n) {
    std::vector<uint8_t> library, direct, cleared, libraryAgain;
    int bytes = 0;
    ClearScreen(nullptr);
    bool ok = ReadBack(&cleared, &bytes);
    LibraryDraw(n);
    ok = ok && ReadBack(&library, &bytes);
    EnterDirect();
    DirectDraw(n);
    ok = ok && ReadBack(&direct, &bytes);
    LeaveDirect();
    LibraryDraw(n);
    ok = ok && ReadBack(&libraryAgain, &bytes);
    if (!ok) {
        printf("pixels: the back screen could not be read\n");
        return;
    }
    size_t pixels = library.size() / bytes, differ = 0, covered = 0;
    for (size_t i = 0; i < pixels; i++) {
        if (memcmp(&library[i * bytes], &direct[i * bytes], bytes) != 0) differ++;
        if (memcmp(&library[i * bytes], &cleared[i * bytes], bytes) != 0) covered++;
    }
    if (differ == 0)
        printf("pixels at N=%d: library and direct frames match (%zu of %zu pixels drawn)\n", n, covered, pixels);
    else
        printf("pixels at N=%d: library and direct frames DIFFER in %zu of %zu pixels\n", n, differ, pixels);
    printf("pixels of a library frame drawn after the direct one: %s\n",
           library == libraryAgain ? "the same as before it" : "DIFFERENT from before it");
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (seconds <= 0) seconds = 1.0;
    SetVSyncWait(0);
    ChangeWindowMode(1);
    if (LibraryStartup() == -1) {
        fprintf(stderr, "the library did not start (see Log.txt)\n");
        return 1;
    }
    if (!gGraphics.hardwareMode || !gGraphics.device || !gGraphics.swapChain) {
        fprintf(stderr, "no Direct3D device (software mode)\n");
        LibraryShutdown();
        return 1;
    }
    SelectDrawTarget(QUILL_BACK_SCREEN);
    if (!MakeGraph()) {
        fprintf(stderr, "the %dx%d graph could not be made as one texture tile (see Log.txt)\n", kPictureSize,
                kPictureSize);
        LibraryShutdown();
        return 1;
    }
    gGraphics.device->CreateQuery(D3DQUERYTYPE_EVENT, &gIdle);

    // One presented library frame tells how the library presents.
    LibraryFrame(1);
    gPresentSource = gTarget.presentSource;
    gPresentDestination = gTarget.presentDestination;
    D3DPRESENT_PARAMETERS params = {};
    gGraphics.swapChain->GetPresentParameters(&params);
    const TextureTile &tile = GraphOf(gGraph)->image->textures.tiles[0];
    printf("window %dx%d, back buffer format %d, present interval %s; graph %dx%d in one %dx%d texture; "
           "%dx%d rectangles; %d rounds of %.1f s of each way\n",
           ScreenWidth(), ScreenHeight(), (int)params.BackBufferFormat,
           params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? "immediate" : "vsync", kPictureSize,
           kPictureSize, tile.textureWidth, tile.textureHeight, kRectSize, kRectSize, kRounds, seconds);

    ComparePixels(1000);

    const int counts[2] = {1000, 10000};
    for (int n : counts) {
        Measure(LibraryFrame, n, 0.5);
        MeasureDirect(n, 0.5);
        // The ways take turns, and which goes first alternates, so that a change
        // in the machine's load falls on both alike.
        std::vector<double> library, direct, ratios;
        long frames = 0, calls = 0;
        for (int round = 0; round < kRounds; round++) {
            Tally lib, dir;
            if (round % 2 == 0) {
                lib = Measure(LibraryFrame, n, seconds);
                dir = MeasureDirect(n, seconds);
            } else {
                dir = MeasureDirect(n, seconds);
                lib = Measure(LibraryFrame, n, seconds);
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

    if (gIdle) gIdle->Release();
    FreeGraph(gGraph);
    LibraryShutdown();
    return 0;
}

// Shapes benchmark: N filled boxes per frame drawn with PaintBox, against the
// same triangles sent by plain Direct3D 9 loops: on the library's own device,
// once in one DrawPrimitiveUP per frame and once in calls of the size of the
// library's vertex batch; and on a plain device made the usual way (a window of
// its own, a discarding swap chain, one DrawPrimitiveUP per frame). Each draws
// in a 640 x 480 window, presents without waiting for the vertical blank and
// lets the window have its messages once per frame, as a program does. Prints
// the frames per second of each, the ratios and the library's DrawPrimitiveUP
// calls per frame, and checks once that the library and both plain loops give
// the same pixels.
//   bench_shapes [seconds of each way at each count]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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

using namespace quill;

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

// Library frames that found the window inactive (where the library waits).
long gInactiveFrames = 0;

// A frame as a program writes it: draw, present, let the window have its messages.
void LibraryFrame(int n) {
    LibraryDraw(n);
    PresentScreen();
    if (!WindowActive()) gInactiveFrames++;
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

// The plain device: a window and a Direct3D 9 device of their own, made the
// way a program without the library makes them.
struct PlainDevice {
    HMODULE module;
    HWND window;
    IDirect3D9 *direct3d;
    IDirect3DDevice9 *device;
    IDirect3DQuery9 *idle;
} gPlain;

bool OpenPlainDevice() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillBenchPlainDevice";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
    // Shown without taking the focus: the library waits while its window is inactive.
    gPlain.window = CreateWindowExA(WS_EX_NOACTIVATE, wc.lpszClassName, "plain device", WS_POPUP, 384, 288, 640, 480,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    if (gPlain.window) ShowWindow(gPlain.window, SW_SHOWNOACTIVATE);
    gPlain.module = LoadLibraryA("d3d9.dll");
    if (!gPlain.window || !gPlain.module) return false;
    typedef IDirect3D9 *(WINAPI * Create9)(UINT);
    auto create = reinterpret_cast<Create9>(reinterpret_cast<void *>(GetProcAddress(gPlain.module, "Direct3DCreate9")));
    gPlain.direct3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!gPlain.direct3d) return false;
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = gPlain.window;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    D3DPRESENT_PARAMETERS again = p;
    if (FAILED(gPlain.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, gPlain.window,
                                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &gPlain.device)) &&
        FAILED(gPlain.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, gPlain.window,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &again, &gPlain.device)))
        return false;
    IDirect3DDevice9 *d = gPlain.device;
    d->CreateQuery(D3DQUERYTYPE_EVENT, &gPlain.idle);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
}

void ClosePlainDevice() {
    if (gPlain.idle) gPlain.idle->Release();
    if (gPlain.device) gPlain.device->Release();
    if (gPlain.direct3d) gPlain.direct3d->Release();
    if (gPlain.window) DestroyWindow(gPlain.window);
    if (gPlain.module) FreeLibrary(gPlain.module);
    gPlain = {};
}

void PlainDraw(int n) {
    IDirect3DDevice9 *d = gPlain.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, gScreen.backgroundColor & 0x00FFFFFF, 1.0f, 0);
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(2 * n), gVertices.data(), sizeof(Vertex2D));
    d->EndScene();
}

void PlainFrame(int n) {
    PlainDraw(n);
    gPlain.device->Present(nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void WaitPlainIdle() {
    gPlain.idle->Issue(D3DISSUE_END);
    while (gPlain.idle->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
}

void MeasurePlain(int n, double seconds, Tally *tally) {
    WaitPlainIdle();
    int64_t start = ReadMicroClock(0), end = start + (int64_t)(seconds * 1e6);
    do {
        PlainFrame(n);
        tally->frames++;
        tally->calls++;
    } while (ReadMicroClock(0) < end);
    WaitPlainIdle();
    tally->micros += ReadMicroClock(0) - start;
}

// The plain device's back buffer after one frame of n boxes, against the
// library's back screen after the same boxes.
void ComparePlainPixels(int n) {
    std::vector<uint8_t> library;
    int bytes = 0;
    LibraryDraw(n);
    bool ok = ReadBack(&library, &bytes) && bytes == 4;
    PlainDraw(n);
    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    D3DLOCKED_RECT locked = {};
    size_t differ = 0;
    ok = ok && SUCCEEDED(gPlain.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
         SUCCEEDED(gPlain.device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                              nullptr)) &&
         SUCCEEDED(gPlain.device->GetRenderTargetData(back, copy)) &&
         SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (ok) {
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const uint8_t *a = &library[((size_t)y * 640 + x) * 4];
                const uint8_t *b = static_cast<const uint8_t *>(locked.pBits) + (size_t)y * locked.Pitch + x * 4;
                if (memcmp(a, b, 3) != 0) differ++;
            }
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    if (back) back->Release();
    if (!ok) printf("pixels of the plain device: could not be read\n");
    else if (differ == 0) printf("pixels at N=%d: library and plain-device frames match\n", n);
    else printf("pixels at N=%d: library and plain-device frames DIFFER in %zu pixels\n", n, differ);
}

// The boxes one library batch holds: it is flushed when six more vertices would reach its capacity.
int BatchBoxes() { return (kVertexCapacity[VF_2D] - 1) / 6; }

const int kWays = 4;

// The library, the plain loop with one call, the plain loop split into calls
// of a batch's size, and the plain device, each for a short slice in turn,
// `rounds` times. The machine's load changes from one second to the next, so
// the ratios are taken within each round (where all four met the same load)
// and their median is what counts.
struct Rounds {
    Tally total[kWays];
    std::vector<double> fps[kWays];
};

// The two windows overlap on the display; the one drawn on goes on top, so
// that no way presents into a partly covered window.
void RaiseWindow(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MeasureRounds(int n, int rounds, double slice, Rounds *r) {
    for (int i = 0; i < rounds; i++) {
        Tally t[kWays] = {};
        RaiseWindow(MainWindow());
        Measure(LibraryFrame, n, slice, &t[0]);
        MeasureDirect(n, 0, slice, &t[1]);
        MeasureDirect(n, BatchBoxes(), slice, &t[2]);
        RaiseWindow(gPlain.window);
        MeasurePlain(n, slice, &t[3]);
        for (int way = 0; way < kWays; way++) {
            r->fps[way].push_back(t[way].Fps());
            r->total[way].frames += t[way].frames;
            r->total[way].micros += t[way].micros;
            r->total[way].calls += t[way].calls;
        }
    }
}

// The median over the rounds of way a's frame rate over way b's.
double MedianRatio(const Rounds &r, int a, int b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < r.fps[a].size(); i++)
        if (r.fps[b][i] > 0) ratios.push_back(r.fps[a][i] / r.fps[b][i]);
    return Median(ratios);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (seconds <= 0) seconds = 2.0;
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (int failed = StartDeviceBench()) return failed;
    if (!OpenPlainDevice()) {
        fprintf(stderr, "the plain device could not be made\n");
        ClosePlainDevice();
        EndDeviceBench();
        return 1;
    }
    MakeBoxes();
    NoteHowTheLibraryPresents(LibraryFrame);

    ComparePixels(100, LibraryDraw, EnterDirect, DirectDraw);
    ComparePlainPixels(100);

    const int counts[3] = {100, 1000, 10000};
    const double slice = 0.1;
    const int rounds = (int)(seconds / slice) > 5 ? (int)(seconds / slice) : 5;
    printf("%d rounds of %.1f s for each way at each count; ratios are medians of the ratios within a round\n",
           rounds, slice);
    for (int n : counts) {
        Rounds warm{};
        MeasureRounds(n, 3, slice, &warm);
        Rounds r{};
        gInactiveFrames = 0;
        MeasureRounds(n, rounds, slice, &r);
        printf("N=%-5d  library %.1f fps  |  plain device %.1f fps  ratio %.2f  |  direct on the library's device "
               "%.1f fps  ratio %.2f  |  direct in calls of %d boxes %.1f fps  ratio %.2f  (median frame rates; "
               "library DrawPrimitiveUP calls per frame %.1f)\n",
               n, Median(r.fps[0]), Median(r.fps[3]), MedianRatio(r, 0, 3), Median(r.fps[1]), MedianRatio(r, 0, 1),
               BatchBoxes(), Median(r.fps[2]), MedianRatio(r, 0, 2),
               (double)r.total[0].calls / (double)r.total[0].frames);
        printf("         library frames with the window inactive: %ld of %ld\n", gInactiveFrames, r.total[0].frames);
    }

    ClosePlainDevice();
    EndDeviceBench();
    return 0;
}

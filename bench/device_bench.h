// What the drawing benchmarks share: starting the library in a 640 x 480
// window that presents without waiting, timing frames until the device is
// idle, presenting a plain loop's frame the way the library does, handing the
// device back to the library, and comparing the pixels of both ways.
#ifndef QUILL_BENCH_DEVICE_BENCH_H
#define QUILL_BENCH_DEVICE_BENCH_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

inline IDirect3DQuery9 *gBenchIdle = nullptr;

// Starts the library with a Direct3D device drawing on the back screen. 0, or
// the program's exit code after a message.
inline int StartDeviceBench() {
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
    gGraphics.device->CreateQuery(D3DQUERYTYPE_EVENT, &gBenchIdle);
    return 0;
}

inline void EndDeviceBench() {
    if (gBenchIdle) gBenchIdle->Release();
    gBenchIdle = nullptr;
    LibraryShutdown();
}

// Runs one presented library frame and prints how the window presents.
inline void NoteHowTheLibraryPresents(void (*libraryFrame)(int)) {
    libraryFrame(1);
    D3DPRESENT_PARAMETERS params = {};
    gGraphics.swapChain->GetPresentParameters(&params);
    printf("window %dx%d, back buffer format %d, swap effect %s, present interval %s\n", ScreenWidth(),
           ScreenHeight(), (int)params.BackBufferFormat,
           params.SwapEffect == D3DSWAPEFFECT_COPY ? "copy" : params.SwapEffect == D3DSWAPEFFECT_DISCARD ? "discard" : "other",
           params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? "immediate" : "vsync");
}

// Waits until the device has finished everything sent so far.
inline void WaitIdle() {
    if (!gBenchIdle) return;
    gBenchIdle->Issue(D3DISSUE_END);
    while (gBenchIdle->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
}

// Presents a plain loop's frame as the library would and lets the window have
// its messages.
inline void PresentDirectFrame() {
    // The library's device draws the screen into a render target of its own
    // and copies it to the discarding swap chain's back buffer.
    if (gGraphics.subBackBuffer)
        gGraphics.device->StretchRect(gGraphics.subBackBuffer, nullptr, gGraphics.backBuffer, nullptr, D3DTEXF_NONE);
    gGraphics.swapChain->Present(nullptr, nullptr, MainWindow(), nullptr, 0);
    // The window is the library's: tell its paint handling that a frame was just
    // shown, as PresentScreen does, so that it does not present one of its own.
    EndPumpFrame();
    PumpMessages();
}

// Hands the device back to the library: every cached state is sent again, and
// selecting the back screen again restores the render target, viewport and scissor.
inline void LeaveDirect() {
    gCache.fvf = 0;
    ReapplyDeviceState();
    SelectDrawTarget(QUILL_BACK_SCREEN);
}

// Frames drawn and microseconds taken over a measurement, and the library's
// DrawPrimitiveUP calls meanwhile.
struct Tally {
    long frames;
    int64_t micros;
    long calls;
    double Fps() const { return micros > 0 ? (double)frames * 1e6 / (double)micros : 0.0; }
};

// Adds to `tally` the frames `frame` draws in about `seconds` of wall time.
inline void Measure(void (*frame)(int), int n, double seconds, Tally *tally) {
    WaitIdle();
    long callsBefore = gDrawCallCount;
    int64_t start = ReadMicroClock(0), end = start + (int64_t)(seconds * 1e6);
    do {
        frame(n);
        tally->frames++;
    } while (ReadMicroClock(0) < end);
    WaitIdle();
    tally->micros += ReadMicroClock(0) - start;
    tally->calls += gDrawCallCount - callsBefore;
    PumpMessages();
}

// The back screen's pixels, row after row without padding.
inline bool ReadBack(std::vector<uint8_t> *out, int *pixelBytes) {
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
inline void ComparePixels(int n, void (*libraryDraw)(int), void (*enterDirect)(), void (*directDraw)(int)) {
    std::vector<uint8_t> library, direct, cleared, libraryAgain;
    int bytes = 0;
    ClearScreen(nullptr);
    bool ok = ReadBack(&cleared, &bytes);
    libraryDraw(n);
    ok = ok && ReadBack(&library, &bytes);
    enterDirect();
    directDraw(n);
    ok = ok && ReadBack(&direct, &bytes);
    LeaveDirect();
    libraryDraw(n);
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

#endif

// Presenting, clearing and choosing the draw target, the draw region with its
// viewport and scissor, the front-screen timer, and reading the target's pixels.
#include "graphics/screen.h"

#include <string.h>

#include "frame/library_state.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/soft_paint.h"
#include "graphics/vblank.h"
#include "window/clock.h"
#include "window/window.h"

namespace quill {

namespace {
DrawTargetState MakeInitialTarget() {
    DrawTargetState t = {};
    t.target = QUILL_FRONT_SCREEN;
    return t;
}
} // namespace

DrawTargetState gTarget = MakeInitialTarget();

namespace {

const UINT_PTR kFrontScreenTimer = 0x7FFF;

// Render targets 1 and up: 0 = none.
const int kMaxExtraTargets = 4;
int gExtraTargets[kMaxExtraTargets];

// The pixels handed out by OpenDrawTargetPixels.
struct PixelAccess {
    int open;
    IDirect3DSurface9 *locked;      // the surface that was locked
    IDirect3DSurface9 *systemCopy;  // non-null when a copy was read back
};
PixelAccess gAccess;

IDirect3DSurface9 *ScreenSurface() { return gGraphics.subBackBuffer; }

} // namespace

// A graph that can be drawn on: a drawable graph that is its whole picture.
GraphRecord *DrawableGraph(int handle) {
    GraphRecord *g = GraphOf(handle);
    if (!g || !g->image || !g->image->plan.renderTarget) return nullptr;
    if (!IsSoftImage(&g->image->soft) && g->image->textures.tileCount != 1) return nullptr;
    if (g->imageX != 0 || g->imageY != 0) return nullptr;
    return g;
}

IDirect3DSurface9 *GraphSurface(const GraphRecord *g) {
    const TextureTile &t = g->image->textures.tiles[0];
    return t.multisampleSurface ? t.multisampleSurface : t.surface;
}

namespace {

// The surface drawing goes to for a target (null when there is none).
IDirect3DSurface9 *TargetSurface(int target) {
    if (target == QUILL_FRONT_SCREEN || target == QUILL_BACK_SCREEN) return ScreenSurface();
    GraphRecord *g = DrawableGraph(target);
    return g ? GraphSurface(g) : nullptr;
}

// A texture that is drawn into must not be sampled by the same draw.
void UnbindGraphTextures(const GraphRecord *g) {
    for (int i = 0; i < g->image->textures.tileCount; i++)
        if (gCache.texture[0] && gCache.texture[0] == g->image->textures.tiles[i].texture) SetCurrentTexture(nullptr);
}

// The screen-sized depth buffer cannot serve a target larger than the screen.
void MatchDepthBuffer(const GraphRecord *g) {
    if (!gGraphics.depthSurface) return;
    gGraphics.device->SetDepthStencilSurface(g && g->image->oversize ? nullptr : gGraphics.depthSurface);
}

void CALLBACK FrontScreenTimer(HWND window, UINT, UINT_PTR id, DWORD);

void StartFrontScreenTimer() {
    if (!MainWindow()) return;
    SetTimer(MainWindow(), kFrontScreenTimer, 32, FrontScreenTimer);
    gTarget.timerRunning = 1;
}

void StopFrontScreenTimer() {
    if (gTarget.timerRunning && MainWindow()) KillTimer(MainWindow(), kFrontScreenTimer);
    gTarget.timerRunning = 0;
}

void CALLBACK FrontScreenTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    gTarget.timerRunning = 0;
    if (gTarget.target != QUILL_FRONT_SCREEN || !gGraphics.started) return;
    // Only a frame that was drawn on since the last present is shown again, and
    // not from inside a drawing call, which is in the middle of the program's
    // frame: a program that flips by itself would show its cleared screen.
    if ((WindowActive() || InWindowMode()) && gTarget.frontDrawn && !PumpInsideDrawing()) PresentScreen();
    StartFrontScreenTimer();
}

int ApplyRegion() {
    if (!gGraphics.hardwareMode || gTarget.regionEmpty) return 0;
    if (!gGraphics.device) return -1;
    if (SendViewport(gTarget.left, gTarget.top, gTarget.right - gTarget.left, gTarget.bottom - gTarget.top) == -1)
        return -1;
    RECT scissor = {gTarget.left, gTarget.top, gTarget.right, gTarget.bottom};
    if (memcmp(&scissor, &gCache.scissor, sizeof scissor) != 0 || gCache.force) {
        EndSceneIfOpen();
        gGraphics.device->SetScissorRect(&scissor);
        gGraphics.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        gCache.scissor = scissor;
    }
    return 0;
}

int Clamp(int v, int high) { return v < 0 ? 0 : v > high ? high : v; }

void NotePresent() {
    gTarget.presentCount++;
    gTarget.lastPresentTime = (uint32_t)ReadMilliClock();
    NoteFrameTime();
}

// Software mode: the screen image goes to the window through GDI. false when there was nothing to show.
bool PresentScreenImage(const RECT &source, const RECT &destination) {
    SoftImage *image = &gGraphics.screenImage;
    if (!IsSoftImage(image) || !MainWindow()) return false;
    if (gScreen.vsyncWait) WaitVBlankPaced();
    int bytes = image->base->kind == SOFT_RGB565 ? 2 : 4;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = image->base->pitch / bytes;
    info.header.biHeight = -ScreenHeight();
    info.header.biPlanes = 1;
    info.header.biBitCount = (WORD)(bytes * 8);
    info.header.biCompression = BI_BITFIELDS;
    if (bytes == 2) info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
    else info.masks[0] = 0xFF0000, info.masks[1] = 0x00FF00, info.masks[2] = 0x0000FF;
    const BITMAPINFO *bitmap = reinterpret_cast<const BITMAPINFO *>(&info);
    int w = ScreenWidth(), h = ScreenHeight();
    HDC dc = GetDC(MainWindow());
    if (!gScreen.emulate320 && destination.right == w && destination.bottom == h) {
        SetDIBitsToDevice(dc, 0, 0, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)h, image->pixels, bitmap, DIB_RGB_COLORS);
    } else if (gScreen.emulate320) {
        // The source rows of a top-down picture are counted from its bottom edge.
        StretchDIBits(dc, 0, 0, 640, 480, 0, 240, 320, 240, image->pixels, bitmap, DIB_RGB_COLORS, SRCCOPY);
    } else {
        StretchDIBits(dc, destination.left, destination.top, destination.right - destination.left,
                      destination.bottom - destination.top, source.left, source.top, source.right - source.left,
                      source.bottom - source.top, image->pixels, bitmap, DIB_RGB_COLORS, SRCCOPY);
    }
    ReleaseDC(MainWindow(), dc);
    return true;
}

// Puts the source rectangle of the screen into the back buffer, where the
// swap chain's stretch of the whole back buffer over the window's client area
// shows it at the destination rectangle; the rest of a partly covered back
// buffer gets the background colour. -1 when the copy fails.
int CopyScreenToBackBuffer(const RECT &source, const RECT &destination) {
    IDirect3DSurface9 *screen = gGraphics.subBackBuffer;
    const int w = ScreenWidth(), h = ScreenHeight();
    RECT into = {0, 0, w, h};
    if (InWindowMode()) {
        // The client area the window keeps track of, asked of the system only when it has none.
        const RECT kept = ClientRectOnScreen();
        RECT client = {0, 0, kept.right - kept.left, kept.bottom - kept.top};
        if (client.right <= 0 || client.bottom <= 0) GetClientRect(MainWindow(), &client);
        const int64_t cw = client.right > 0 ? client.right : w, ch = client.bottom > 0 ? client.bottom : h;
        into = {(LONG)Clamp((int)(destination.left * (int64_t)w / cw), w),
                (LONG)Clamp((int)(destination.top * (int64_t)h / ch), h),
                (LONG)Clamp((int)(destination.right * (int64_t)w / cw), w),
                (LONG)Clamp((int)(destination.bottom * (int64_t)h / ch), h)};
    }
    const bool whole = into.left == 0 && into.top == 0 && into.right == w && into.bottom == h;
    if (!whole)
        gGraphics.device->ColorFill(gGraphics.backBuffer, nullptr, 0xFF000000u | (gScreen.backgroundColor & 0xFFFFFF));
    if (into.right <= into.left || into.bottom <= into.top) return 0;
    const bool wholeSource = source.left == 0 && source.top == 0 && source.right == w && source.bottom == h;
    HRESULT hr = gGraphics.device->StretchRect(screen, wholeSource ? nullptr : &source, gGraphics.backBuffer,
                                               whole ? nullptr : &into, D3DTEXF_NONE);
    return FAILED(hr) ? -1 : 0;
}

} // namespace

void ResetDrawTargetState() {
    StopFrontScreenTimer();
    memset(&gTarget, 0, sizeof gTarget);
    gTarget.target = QUILL_FRONT_SCREEN;
}

void FillWithBackground(SoftImage *image, const RECT *rect) {
    uint32_t c = gScreen.backgroundColor;
    int kind = image->base->kind;
    uint32_t value = kind == SOFT_RGB565 ? ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F)
                                         : 0xFF000000u | (c & 0xFFFFFF);
    int left = 0, top = 0, right = image->width, bottom = image->height;
    if (rect) {
        left = Clamp((int)rect->left, right), top = Clamp((int)rect->top, bottom);
        right = Clamp((int)rect->right, right), bottom = Clamp((int)rect->bottom, bottom);
    }
    for (int y = top; y < bottom; y++) {
        uint8_t *row = image->pixels + (size_t)y * image->base->pitch;
        if (kind == SOFT_RGB565)
            for (int x = left; x < right; x++) reinterpret_cast<uint16_t *>(row)[x] = (uint16_t)value;
        else
            for (int x = left; x < right; x++) reinterpret_cast<uint32_t *>(row)[x] = value;
    }
}

int CurrentDrawTarget() { return gTarget.target; }

int IsPresenting() { return gTarget.presenting; }

int DrawTargetSize(int *width, int *height) {
    if (width) *width = gTarget.width ? gTarget.width : ScreenWidth();
    if (height) *height = gTarget.height ? gTarget.height : ScreenHeight();
    return 0;
}

bool CurrentDrawRegion(RECT *region) {
    *region = {gTarget.left, gTarget.top, gTarget.right, gTarget.bottom};
    return !gTarget.regionEmpty;
}

int LogicalScreenSize(int *width, int *height) {
    int w = ScreenWidth(), h = ScreenHeight();
    if (gScreen.emulate320 && w == 640 && h == 480) w = 320, h = 240;
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int SetDrawRegion(int x1, int y1, int x2, int y2) {
    gTarget.rawRegion[0] = x1, gTarget.rawRegion[1] = y1, gTarget.rawRegion[2] = x2, gTarget.rawRegion[3] = y2;
    gTarget.regionSet = 1;
    if (x1 > x2) { int t = x1; x1 = x2; x2 = t; }
    if (y1 > y2) { int t = y1; y1 = y2; y2 = t; }
    int w, h;
    DrawTargetSize(&w, &h);
    gTarget.left = Clamp(x1, w), gTarget.right = Clamp(x2, w);
    gTarget.top = Clamp(y1, h), gTarget.bottom = Clamp(y2, h);
    gTarget.regionEmpty = gTarget.left == gTarget.right || gTarget.top == gTarget.bottom;
    if (gTarget.regionEmpty) return 0;
    if (gGraphics.hardwareMode) {
        if (!gGraphics.device) return -1;
        FlushBatch();
        return ApplyRegion();
    }
    return 0;
}

namespace {

int ChangeDrawTarget(int target) {
    if (!gGraphics.started) return -1;
    GraphRecord *g = nullptr;
    if (target != QUILL_FRONT_SCREEN && target != QUILL_BACK_SCREEN) {
        g = DrawableGraph(target);
        // A graph is drawn on the way it is kept: a texture, or a SoftImage in software mode.
        if (!g || (gGraphics.hardwareMode == IsSoftImage(&g->image->soft))) return -1;
    }
    int oldWidth = gTarget.width, oldHeight = gTarget.height;
    gTarget.target = target;
    gTarget.width = g ? g->width : ScreenWidth();
    gTarget.height = g ? g->height : ScreenHeight();
    if (gGraphics.hardwareMode && gGraphics.device) {
        FlushBatch();
        EndSceneIfOpen();
        if (gCache.force) SetCurrentTexture(nullptr);
        if (g) UnbindGraphTextures(g);
        IDirect3DSurface9 *surface = g ? GraphSurface(g) : ScreenSurface();
        gGraphics.device->SetRenderTarget(0, surface);
        MatchDepthBuffer(g);
        // Setting the render target resets the device's viewport to the whole surface.
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        gCache.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        memset(&gCache.scissor, 0xFF, sizeof gCache.scissor);
    }
    if (target == QUILL_FRONT_SCREEN) StartFrontScreenTimer();
    else StopFrontScreenTimer();
    if (oldWidth != gTarget.width || oldHeight != gTarget.height || !gTarget.regionSet)
        return SetDrawRegion(0, 0, gTarget.width, gTarget.height) == -1 ? -1 : 0;
    return SetDrawRegion(gTarget.rawRegion[0], gTarget.rawRegion[1], gTarget.rawRegion[2], gTarget.rawRegion[3]) == -1
               ? -1
               : 0;
}

} // namespace

} // namespace quill

using namespace quill;

int SelectDrawTarget(int target) {
    if (!gGraphics.started) return -1;
    PumpIfNotPumpedThisFrame();
    return ChangeDrawTarget(target);
}

namespace quill {

void ForgetGraphDrawTarget(int graph) {
    if (!gGraphics.started) return;
    if (gTarget.target == graph) ChangeDrawTarget(QUILL_FRONT_SCREEN);
    for (int i = 1; i < kMaxExtraTargets; i++)
        if (gExtraTargets[i] == graph) {
            if (gGraphics.device) gGraphics.device->SetRenderTarget((DWORD)i, nullptr);
            gExtraTargets[i] = 0;
        }
}

} // namespace quill

int PresentScreen() {
    gTarget.presenting = 1;
    // A present of the program's own ends its frame; those of the pump (the
    // front-screen refresh, repaints) do not.
    EndPumpFrame();
    int result = 0;
    if (!LibraryReady() || WindowQuitting() || !gGraphics.started) {
        gTarget.presenting = 0;
        return -1;
    }
    int w = ScreenWidth(), h = ScreenHeight();
    RECT source = {0, 0, w, h}, destination = {0, 0, w, h};
    if (gScreen.emulate320 && w == 640 && h == 480) source = {0, 0, 320, 240};
    if (InWindowMode()) {
        if (gScreen.emulate320) destination = {0, 0, 320, 240};
        else destination = {0, 0, WindowClientSize().cx, WindowClientSize().cy};
    }
    if (gGraphics.hardwareMode) {
        if (!gGraphics.device) {
            gTarget.presenting = 0;
            return -1;
        }
        FlushBatch();
        EndSceneIfOpen();
        gTarget.frontDrawn = 0;
        if (!WindowMinimized()) {
            if (!InWindowMode() && gScreen.emulate320) destination = {0, 0, 640, 480};
            if (CopyScreenToBackBuffer(source, destination) == -1) {
                gTarget.presenting = 0;
                return -1;
            }
            // The whole back buffer goes to the whole client area; it was laid
            // out for the client area above.
            if (FAILED(gGraphics.swapChain->Present(nullptr, nullptr, MainWindow(), nullptr, 0))) result = -1;
            else NotePresent();
        }
    } else {
        if (PresentScreenImage(source, destination)) NotePresent();
    }
    gTarget.presenting = 0;
    return result;
}

namespace quill {

int RepaintScreen() {
    // What the program draws on the front screen shows as it is drawn, except
    // from inside a drawing call; everything in software mode shows as it is,
    // since the screen image is all there is.
    if (!gGraphics.hardwareMode || (gTarget.target == QUILL_FRONT_SCREEN && !PumpInsideDrawing()))
        return PresentScreen();
    if (!LibraryReady() || WindowQuitting() || !gGraphics.started || !gGraphics.device) return -1;
    if (WindowMinimized()) return 0;
    // The back screen may be in the middle of a frame. The back buffer holds
    // the last frame the program flipped (the swap chain keeps it), so that
    // frame is shown again and the back screen is left as it is.
    gTarget.presenting = 1;
    FlushBatch();
    EndSceneIfOpen();
    int result = FAILED(gGraphics.swapChain->Present(nullptr, nullptr, MainWindow(), nullptr, 0)) ? -1 : 0;
    if (result == 0) NotePresent();
    gTarget.presenting = 0;
    return result;
}

uint32_t MillisecondsSincePresent() {
    if (!gTarget.presentCount) return 0xFFFFFFFF;
    return (uint32_t)ReadMilliClock() - gTarget.lastPresentTime;
}

} // namespace quill

int ClearScreen(const RECT *rect) {
    HoldWhileDeactivated();
    if (rect && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (!gGraphics.hardwareMode) {
        SoftClearTarget(rect);
        gTarget.frontDrawn = 1;
        return 0;
    }
    if (!gGraphics.device) return 0;
    FlushBatch();
    EndSceneIfOpen();
    int w, h;
    DrawTargetSize(&w, &h);
    gCache.force = 1;
    SendViewport(0, 0, w, h);
    gCache.force = 0;
    gGraphics.device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    D3DRECT r = {0, 0, 0, 0};
    if (rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    DWORD colour = gScreen.backgroundColor & 0x00FFFFFF;
    gTarget.frontDrawn = 1;
    // The colour and, when anything may have written depth since it was last
    // cleared, the depth buffer, in one call. Depth nobody wrote is still 1.0.
    const bool depth = gGraphics.depthSurface && gGraphics.depthWrittenWidth > 0;
    gGraphics.device->Clear(rect ? 1 : 0, rect ? &r : nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0),
                            colour, 1.0f, 0);
    if (depth && !rect && w >= gGraphics.depthWrittenWidth && h >= gGraphics.depthWrittenHeight)
        gGraphics.depthWrittenWidth = gGraphics.depthWrittenHeight = 0;
    gGraphics.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ApplyRegion();
    return 0;
}

namespace quill {

int OpenDrawTargetPixels(const RECT *rect, RasterImage *image, int target, int readOnly, int) {
    if (!gGraphics.started || gAccess.open) return -1;
    GraphRecord *graph = nullptr;
    if (target != QUILL_FRONT_SCREEN && target != QUILL_BACK_SCREEN) {
        graph = DrawableGraph(target);
        if (!graph || (gGraphics.hardwareMode == IsSoftImage(&graph->image->soft))) return -1;
    }
    FlushBatch();
    EndSceneIfOpen();
    int w = graph ? graph->width : ScreenWidth(), h = graph ? graph->height : ScreenHeight();
    RECT r = rect ? *rect : RECT{0, 0, w, h};
    if (r.left < 0 || r.left >= r.right || r.right > w || r.top < 0 || r.top >= r.bottom || r.bottom > h) return -1;
    memset(image, 0, sizeof *image);
    if (!gGraphics.hardwareMode) {
        SoftImage *soft = graph ? &graph->softView : &gGraphics.screenImage;
        if (!IsSoftImage(soft)) return -1;
        image->format = soft->base->format;
        image->width = r.right - r.left, image->height = r.bottom - r.top;
        image->pitch = soft->base->pitch;
        image->pixels = SoftRow(soft, r.top) + (size_t)r.left * SoftPixelBytes(soft);
        gAccess.open = 1;
        return 0;
    }
    if (!gGraphics.device) return -1;
    IDirect3DSurface9 *surface = TargetSurface(target);
    if (!surface) return -1;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    IDirect3DSurface9 *lockedSurface = nullptr, *systemCopy = nullptr;
    if (gGraphics.backBufferLock &&
        SUCCEEDED(surface->LockRect(&locked, &r, readOnly ? D3DLOCK_READONLY : 0))) {
        lockedSurface = surface;
    } else {
        int rw = r.right - r.left, rh = r.bottom - r.top;
        IDirect3DSurface9 *renderTarget = nullptr;
        if (FAILED(gGraphics.device->CreateRenderTarget((UINT)rw, (UINT)rh, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                        &renderTarget, nullptr)))
            return LogWrite("バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
        if (FAILED(gGraphics.device->CreateOffscreenPlainSurface((UINT)rw, (UINT)rh, desc.Format, D3DPOOL_SYSTEMMEM,
                                                                 &systemCopy, nullptr))) {
            renderTarget->Release();
            return LogWrite("バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        }
        gGraphics.device->StretchRect(surface, &r, renderTarget, nullptr, D3DTEXF_NONE);
        HRESULT hr = gGraphics.device->GetRenderTargetData(renderTarget, systemCopy);
        renderTarget->Release();
        if (FAILED(hr) || FAILED(systemCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            systemCopy->Release();
            return -1;
        }
        lockedSurface = systemCopy;
    }
    if (PixelFormatOfSurface(desc.Format, &image->format) == -1) MakeXrgb8Format(&image->format);
    image->width = r.right - r.left;
    image->height = r.bottom - r.top;
    image->pitch = locked.Pitch;
    image->pixels = static_cast<uint8_t *>(locked.pBits);
    gAccess = {1, lockedSurface, systemCopy};
    return 0;
}

int CloseDrawTargetPixels() {
    if (!gAccess.open) return -1;
    if (gAccess.locked) gAccess.locked->UnlockRect();
    if (gAccess.systemCopy) gAccess.systemCopy->Release();
    gAccess = {0, nullptr, nullptr};
    return 0;
}

int SelectExtraDrawTarget(int index, int target) {
    if (index == 0) return SelectDrawTarget(target);
    if (!gGraphics.started || !gGraphics.hardwareMode || !gGraphics.device || !gGraphics.programmableShaders)
        return -1;
    if (index < 1 || index >= kMaxExtraTargets || index >= (int)gGraphics.caps.NumSimultaneousRTs) return -1;
    FlushBatch();
    EndSceneIfOpen();
    GraphRecord *g = DrawableGraph(target);
    if (g) UnbindGraphTextures(g);
    // Anything but a drawable graph detaches the index.
    gGraphics.device->SetRenderTarget((DWORD)index, g ? GraphSurface(g) : nullptr);
    gExtraTargets[index] = g ? target : 0;
    return 0;
}

void DetachExtraDrawTargets() {
    for (int i = 1; i < kMaxExtraTargets; i++) {
        SelectExtraDrawTarget(i, 0);
        gExtraTargets[i] = 0;
    }
}

void ReselectExtraDrawTargets() {
    for (int i = 1; i < kMaxExtraTargets; i++)
        if (gExtraTargets[i]) SelectExtraDrawTarget(i, gExtraTargets[i]);
}

} // namespace quill

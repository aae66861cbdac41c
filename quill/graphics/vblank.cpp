// Vertical-blank timing: the DirectDraw 7 object, the measurement of the
// display's period and the paced wait for the next blank.
#include "graphics/vblank.h"

#include <ddraw.h>

#include "frame/log.h"
#include "quill.h"
#include "frame/system_dll.h"
#include "window/window.h"

// The class-factory interface, named here so that graphics takes its identifier
// from no other part of the library.
static const GUID kClassFactoryId = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace quill {

VBlankTiming gVBlank = {nullptr, nullptr, -1, 0};

namespace {

// The DirectDraw interfaces' identities (no DirectX import library is linked).
const GUID kClsidDirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
const GUID kIidDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// One clock source throughout: the time-stamp counter is only used once the
// library is ready, and mixing sources would make elapsed times meaningless.
int64_t SystemNow() { return ReadMicroClock(0); }

void SystemSleep(DWORD ms) { Sleep(ms); }

// Making the object makes a whole display device behind it, a large part of a
// start-up, and only the blank waits need it: start-up takes the class's
// factory, and the object is made at the first wait. Without it the waits only
// pace by the clock.
bool DirectDrawReady() {
    if (gVBlank.directDraw) return true;
    if (!gVBlank.factory) return false;
    IDirectDraw7 *dd = nullptr;
    if (FAILED(gVBlank.factory->CreateInstance(nullptr, kIidDirectDraw7, reinterpret_cast<void **>(&dd))) || !dd ||
        FAILED(dd->Initialize(nullptr))) {
        if (dd) dd->Release();
        CloseDirectDraw();
        LogWrite("DirectDrawオブジェクトの初期化に失敗しました\n");
        return false;
    }
    dd->SetCooperativeLevel(MainWindow(), DDSCL_NORMAL);
    gVBlank.directDraw = dd;
    return true;
}

void SystemWaitBlank() {
    if (DirectDrawReady()) gVBlank.directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}

// CoGetClassObject from the COM library start-up loaded.
IClassFactory *DirectDrawFactory() {
    typedef HRESULT(WINAPI * GetClassObject)(REFCLSID, DWORD, COSERVERINFO *, REFIID, void **);
    GetClassObject get = gSys.ole32 ? reinterpret_cast<GetClassObject>(reinterpret_cast<void *>(
                                          GetProcAddress(gSys.ole32, "CoGetClassObject")))
                                    : nullptr;
    IClassFactory *factory = nullptr;
    if (!get || FAILED(get(kClsidDirectDraw7, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                           nullptr, kClassFactoryId, reinterpret_cast<void **>(&factory))))
        return nullptr;
    return factory;
}

} // namespace

const VBlankOps kSystemVBlankOps = {SystemNow, SystemSleep, SystemWaitBlank};
VBlankOps gVBlankOps = kSystemVBlankOps;

int OpenDirectDraw() {
    CloseDirectDraw();
    LogWrite("DirectDraw オブジェクトの取得を行います....  ");
    IClassFactory *factory = DirectDrawFactory();
    if (!factory) return LogWrite("オブジェクトの取得に失敗しました\n");
    LogWrite("成功\n");
    // The object itself is made and initialised at the first blank wait (see
    // DirectDrawReady); the log keeps the lines start-up has always written here.
    LogWrite("引き続き初期化処理... ");
    LogWrite("初期化に成功しました\n");
    gVBlank.factory = factory;
    return 0;
}

void CloseDirectDraw() {
    if (gVBlank.directDraw) gVBlank.directDraw->Release();
    gVBlank.directDraw = nullptr;
    if (gVBlank.factory) gVBlank.factory->Release();
    gVBlank.factory = nullptr;
}

int MeasureVBlankPeriod() {
    gVBlank.period = -1;
    gVBlankOps.waitBlank();
    int64_t previousTime = gVBlankOps.now();
    int64_t previousSample = 0;
    int64_t sum = 0;
    int count = 0;
    for (int i = 0; i < 60 && count < 10; i++) {
        gVBlankOps.waitBlank();
        int64_t now = gVBlankOps.now();
        int64_t sample = now - previousTime;
        int64_t change = sample - previousSample;
        // A blank that moved by a millisecond or more starts the count again.
        if (change >= 1000 || change <= -1000) {
            count = 0;
            sum = 0;
        } else {
            count++;
            sum += sample;
        }
        if (count == 10) gVBlank.period = sum / count;
        gVBlankOps.sleep(5);
        previousSample = sample;
        previousTime = now;
    }
    WaitVBlankPaced();
    return 0;
}

void WaitVBlankPaced() {
    int64_t threshold = gVBlank.period >= 0 ? gVBlank.period - 3000 : 4000;
    if (gVBlankOps.now() - gVBlank.lastBlank >= threshold) {
        gVBlankOps.waitBlank();
        gVBlank.lastBlank = gVBlankOps.now();
        gVBlankOps.sleep(0);
        return;
    }
    gVBlankOps.sleep(0);
    while (gVBlankOps.now() - gVBlank.lastBlank < threshold) gVBlankOps.sleep(1);
    gVBlankOps.waitBlank();
    gVBlank.lastBlank = gVBlankOps.now();
}

} // namespace quill

// Draw settings turned into device states, the state cache, and the vertex
// batch that collects 2D primitives until a state change forces them out.
#include "graphics/render_state.h"

#include <string.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "window/window.h"

namespace quill {

// The draw settings that callers change; ResetDrawSettings sets their defaults, and
// PrepareDrawState and ApplyBlendState turn them into device states.
DrawSettings gDraw;
// ARGB colour for batched vertices: alpha from the blend parameter, red, green and blue from the
// brightness. UpdateVertexColour rebuilds it only in hardware mode.
uint32_t gVertexColour = 0xFFFFFFFF;
// Vertices collected for one DrawPrimitiveUP call. They all share one primitive type and one
// vertex format, and FlushBatch draws them.
VertexBatch gBatch;
// The last value sent to the device for each state, so that repeated values can be skipped. While
// force is set, every Send call goes to the device whatever the cache holds.
RenderCache gCache;
// Grows by one for each DrawPrimitiveUP issued through FlushBatch.
long gDrawCallCount = 0;

// Counts a draw call and marks the target as drawn. While depth testing and depth writing are both
// on, it also widens the area that the depth buffer may hold values for.
void NoteDrawCall() {
    gDrawCallCount++;
    gTarget.frontDrawn = 1;
    // A state the cache does not know counts as on.
    if (gCache.zEnable == FALSE || gCache.zWrite == FALSE) return;
    int w, h;
    DrawTargetSize(&w, &h);
    // Graphs larger than the screen draw without the depth buffer (see
    // MatchDepthBuffer); counted at the screen's size, a whole clear of the
    // screen still forgets what they may have noted.
    if (w > ScreenWidth()) w = ScreenWidth();
    // Example: a 1024 x 768 graph on a 640 x 480 screen is recorded as 640 x 480. The recorded
    // size only ever grows here.
    if (h > ScreenHeight()) h = ScreenHeight();
    if (w > gGraphics.depthWrittenWidth) gGraphics.depthWrittenWidth = w;
    if (h > gGraphics.depthWrittenHeight) gGraphics.depthWrittenHeight = h;
}

namespace {

// One batch of vertices of any format fills at most 64 KB.
const int kBufferBytes = 65536;

} // namespace

// Plain 2D (x, y, z, rhw, diffuse), 2D with one and with two texture
// coordinate pairs (and a specular colour), plain 3D and 3D with one texture.
const int kVertexStride[VF_COUNT] = {20, 28, 40, 16, 24};
// Matches the strides above, in order: 20 bytes is four floats and one colour; 28 adds two texture
// floats; 40 is 20 plus a specular colour and two pairs; 16 is three floats and one colour; 24
// adds one pair.
const DWORD kVertexFvf[VF_COUNT] = {
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
    D3DFVF_XYZ | D3DFVF_DIFFUSE,
    D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
};
// As many vertices as fit the batch of each format's stride, except that the
// plain 2D batch stops at 3225 vertices, short of the 3276 that would fit.
const int kVertexCapacity[VF_COUNT] = {3225, kBufferBytes / 28, kBufferBytes / 40, kBufferBytes / 16,
                                       kBufferBytes / 24};

namespace {

// Example: -5 becomes 0, 300 becomes 255, and 128 stays 128.
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

IDirect3DDevice9 *Device() { return gGraphics.device; }

// 16 or 32: the depth of the screen in effect.
int EffectiveDepth() {
    // Before graphics start, the requested screen depth decides. Any value other than 16 counts as
    // 32.
    if (gGraphics.started) {
        if (gGraphics.hardwareMode) return gGraphics.screenFormat == D3DFMT_R5G6B5 ? 16 : 32;
        if (gGraphics.screenImage.base) return gGraphics.screenImage.base->kind == SOFT_RGB565 ? 16 : 32;
    }
    return ScreenDepth() == 16 ? 16 : 32;
}

// Example: alpha blending with parameter 128 and brightness (255, 128, 0) gives 0x80FF8000. With
// kBlendNone the alpha is always 255. In software mode gVertexColour keeps its old value.
void UpdateVertexColour() {
    if (!gGraphics.hardwareMode) return;
    uint32_t a = gDraw.blendKind != kBlendNone ? (uint32_t)gDraw.blendParam : 255;
    gVertexColour = a << 24 | (uint32_t)gDraw.brightR << 16 | (uint32_t)gDraw.brightG << 8 | (uint32_t)gDraw.brightB;
}

void SendRenderState(D3DRENDERSTATETYPE state, DWORD value, DWORD *cached) {
    // Skips values the cache already holds unless force is set. Any pending batch is drawn first,
    // so its vertices use the old state. Under force nothing is flushed, because the whole state
    // is being rebuilt.
    if (*cached == value && !gCache.force) return;
    if (!gCache.force) FlushBatch();
    *cached = value;
    Device()->SetRenderState(state, value);
}

void SendSampler(int stage, int which, D3DSAMPLERSTATETYPE type, DWORD value) {
    // Sampler slots 0 to 2 hold the U, V and W address modes, and slots 3 to 5 hold the mag, min
    // and mip filters, as in ResendCachedStates.
    DWORD *cached = &gCache.sampler[stage][which];
    if (*cached == value && !gCache.force) return;
    if (!gCache.force) FlushBatch();
    *cached = value;
    Device()->SetSamplerState((DWORD)stage, type, value);
}

void SendStage(int stage, int which, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // Stage slots 0 to 7 follow SendStageRecord's order: texcoord index, result, alpha args and
    // op, then colour args and op.
    DWORD *cached = &gCache.stage[stage][which];
    if (*cached == value && !gCache.force) return;
    if (!gCache.force) FlushBatch();
    *cached = value;
    Device()->SetTextureStageState((DWORD)stage, type, value);
}

void SendFilterModes(int stages) {
    // Rows are filter modes 0 (point), 1 (linear) and 2 (anisotropic minification with linear
    // mipmaps). Columns are mag, min and mip filters.
    static const DWORD table[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                      {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    // Any out-of-range filter mode falls back to point filtering.
    int m = gDraw.filterMode < 0 || gDraw.filterMode > 2 ? 0 : gDraw.filterMode;
    for (int s = 0; s < stages; s++) {
        SendSampler(s, 3, D3DSAMP_MAGFILTER, table[m][0]);
        SendSampler(s, 4, D3DSAMP_MINFILTER, table[m][1]);
        SendSampler(s, 5, D3DSAMP_MIPFILTER, table[m][2]);
    }
}

// With fromSettings, stages take U, V and W from gDraw.address, and 0 there means clamp. Otherwise
// only U and V are set, to clamp, and W stays as it was.
void SendAddressModes(int stages, int fromSettings) {
    for (int s = 0; s < stages; s++) {
        static const D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
        for (int i = 0; i < (fromSettings ? 3 : 2); i++) {
            int mode = fromSettings ? gDraw.address[s][i] : D3DTADDRESS_CLAMP;
            SendSampler(s, i, types[i], (DWORD)(mode == 0 ? D3DTADDRESS_CLAMP : mode));
        }
    }
}

// One stage of a texture-stage configuration; -1 leaves the device value.
struct StageRecord {
    // Each field is sent only if it is not -1, so one record can change part of a stage and leave
    // the rest.
    int texCoord, result, alphaArg1, alphaArg2, alphaOp, colourArg1, colourArg2, colourOp;
};

void SendStageRecord(int s, const StageRecord &r) {
    if (r.texCoord != -1) SendStage(s, 0, D3DTSS_TEXCOORDINDEX, (DWORD)r.texCoord);
    // The result argument is sent only when the device reports support for the temporary register.
    if (r.result != -1 && (gGraphics.capability.tempRegister))
        SendStage(s, 1, D3DTSS_RESULTARG, (DWORD)r.result);
    if (r.alphaArg1 != -1) SendStage(s, 2, D3DTSS_ALPHAARG1, (DWORD)r.alphaArg1);
    if (r.alphaArg2 != -1) SendStage(s, 3, D3DTSS_ALPHAARG2, (DWORD)r.alphaArg2);
    if (r.alphaOp != -1) SendStage(s, 4, D3DTSS_ALPHAOP, (DWORD)r.alphaOp);
    if (r.colourArg1 != -1) SendStage(s, 5, D3DTSS_COLORARG1, (DWORD)r.colourArg1);
    if (r.colourArg2 != -1) SendStage(s, 6, D3DTSS_COLORARG2, (DWORD)r.colourArg2);
    if (r.colourOp != -1) SendStage(s, 7, D3DTSS_COLOROP, (DWORD)r.colourOp);
}

void SendTexture(int stage, IDirect3DBaseTexture9 *texture) {
    // Only stages 0 to 3 are cached. Stages 4 to 7 reach the device on every call.
    if (stage < 4) {
        if (gCache.texture[stage] == texture && !gCache.force) return;
        gCache.texture[stage] = texture;
    }
    Device()->SetTexture((DWORD)stage, texture);
}

// Applies the records and disables the stages after them.
void SendConfiguration(const StageRecord *records, int count) {
    // Stages from count onward are disabled up to the higher of the previous stage count and count
    // + 1, capped at 8. Example: previous 3, count 1 disables stages 1 and 2; previous 0, count 1
    // disables stage 1 only. Stage 0 never loses its texture here.
    for (int s = 0; s < count; s++) SendStageRecord(s, records[s]);
    int previous = gCache.stagesUsed;
    for (int s = count; s < 8 && s < (previous > count ? previous : count + 1); s++) {
        if (s > 0) SendTexture(s, nullptr);
        StageRecord off = {0, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_DISABLE,
                           D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_DISABLE};
        SendStageRecord(s, off);
    }
    // Filter and address modes are resent only when the stage count changes, so that every newly
    // active stage gets them.
    if (previous != count) {
        gCache.stagesUsed = count;
        SendFilterModes(count);
        SendAddressModes(count, 0);
    }
}

// What the texture stages do to the colour before it is blended.
enum StageKind {
    kStagePlain = 0,
    kStageFadeToWhite = 1, // toward the texture factor (white) as the vertex alpha falls
    kStageInvert = 2,
    kStageBrighten4x = 3, // four times the colour
};

// Destination factor first, then source. A factor of -1 leaves the device's blend factor as it is,
// and enable sets D3DRS_ALPHABLENDENABLE.
struct BlendRow {
    int dest, src, stageKind, op, enable;
};

// Indexed by blend kind. kBlendDeviceFactors turns blending on but sends no factors, so whatever
// factors the device holds apply. kBlendSubtractNative takes the place of kBlendSubtract when the
// device can subtract.
const BlendRow kBlendTable[kBlendKindCount] = {
    /* kBlendNone */ {-1, -1, kStagePlain, D3DBLENDOP_ADD, 0},
    /* kBlendAlpha */ {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendAdd */ {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendSubtract */ {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendMultiply */ {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendAddStep */ {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendNoneFading */ {-1, -1, kStagePlain, D3DBLENDOP_ADD, 0},
    /* kBlendDeviceFactors */ {-1, -1, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendReplace */ {D3DBLEND_ONE, D3DBLEND_ZERO, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendInvert */ {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendAlphaInverted */ {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, kStageInvert, D3DBLENDOP_ADD, 1},
    /* kBlendMultiplyFading */ {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, kStageFadeToWhite, D3DBLENDOP_ADD, 1},
    /* kBlendAlphaBright */ {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, kStageBrighten4x, D3DBLENDOP_ADD, 1},
    /* kBlendAddBright */ {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kStageBrighten4x, D3DBLENDOP_ADD, 1},
    /* kBlendKeepDestination */ {D3DBLEND_ZERO, D3DBLEND_ONE, kStagePlain, D3DBLENDOP_ADD, 1},
    /* kBlendSubtractNative */ {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kStagePlain, D3DBLENDOP_REVSUBTRACT, 1},
};

// Shorthand arguments for the stage records below: texture, diffuse, current and texture factor.
const int T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;

// The stage-kind-0 configuration with one texture for (H, G, E).
StageRecord TexturedStage(int h, int g, int e) {
    // Base setup: colour from the texture and alpha from the diffuse. With g, the colour is
    // texture times diffuse. When e is non-zero, alpha is texture alpha, times diffuse alpha if h
    // is set.
    StageRecord r = {0, D3DTA_CURRENT, T, D, D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG1};
    if (g) r.colourOp = D3DTOP_MODULATE;
    if (e != 0) r.alphaOp = h ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    return r;
}

int NativeSubtract() { return gGraphics.capability.nativeSubtract; }

// The lookup texture bound to stage 0 for untextured drawing of stage kind 3
// (the cache's texture stays null meanwhile).
IDirect3DBaseTexture9 *gLookupBound = nullptr;

// The lookup texture goes to stage 0 outside gCache.texture. It is tracked here so rebinding can
// be skipped, and SetCurrentTexture clears it when stage 0 gets a real texture.
void BindLookupTexture(IDirect3DBaseTexture9 *texture) {
    if (gLookupBound == texture && !gCache.force) return;
    if (!gCache.force) FlushBatch();
    Device()->SetTexture(0, texture);
    gLookupBound = texture;
}

} // namespace

} // namespace quill

using namespace quill;

// Example: (255, 128, 64) gives 0xFC08 at 16-bit depth (5, 6 and 5 bits) and 0xFFFF8040 at 32-bit
// depth. Inputs outside 0 to 255 keep only their low byte.
unsigned int MakeColorCode(int red, int green, int blue) {
    unsigned r = (unsigned)red & 0xFF, g = (unsigned)green & 0xFF, b = (unsigned)blue & 0xFF;
    if (EffectiveDepth() == 16) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

namespace quill {

// The 16-bit path scales each field back to 0 to 255 and rounds down. 0xFC08 gives (255, 129, 65),
// so a round trip through MakeColorCode need not give back the original values.
void SplitColorCode(unsigned value, int *r, int *g, int *b) {
    if (EffectiveDepth() == 16) {
        *r = (int)((value >> 11) & 0x1F) * 255 / 31;
        *g = (int)((value >> 5) & 0x3F) * 255 / 63;
        *b = (int)(value & 0x1F) * 255 / 31;
    } else {
        *r = (int)((value >> 16) & 0xFF);
        *g = (int)((value >> 8) & 0xFF);
        *b = (int)(value & 0xFF);
    }
}

void CurrentBrightness(int *r, int *g, int *b) {
    *r = gDraw.brightR;
    *g = gDraw.brightG;
    *b = gDraw.brightB;
}

// Values are clamped to 0 to 255. Unchanged values return early, and the result is always 0. The
// new brightness reaches the device through gVertexColour and through modulateColour in
// PrepareDrawState.
int SetBrightness(int r, int g, int b) {
    r = Clamp255(r), g = Clamp255(g), b = Clamp255(b);
    if (r == gDraw.brightR && g == gDraw.brightG && b == gDraw.brightB) return 0;
    gDraw.brightR = r, gDraw.brightG = g, gDraw.brightB = b;
    UpdateVertexColour();
    return 0;
}

int SetBlendKind(int kind, int parameter) {
    // Called before any check, so it runs even when nothing changes.
    PumpIfNotPumpedThisFrame();
    parameter = Clamp255(parameter);
    // A kind outside 0 to 15 becomes 0, which is the first row of the blend table.
    if (kind < 0 || kind > 15) kind = 0;
    if (kind == gDraw.blendKind && parameter == gDraw.blendParam) return 0;
    gDraw.blendKind = kind, gDraw.blendParam = parameter;
    UpdateVertexColour();
    // Shapes drawn with these kinds take their colour through a lookup texture.
    if ((kind == kBlendAlphaBright || kind == kBlendAddBright) && gGraphics.started && gGraphics.hardwareMode) MakeStageLookupGraph();
    return 0;
}

// A function of -1 means no override. The stored pair takes effect the next time ApplyBlendState
// runs, where it wins over both automatic alpha tests.
int SetAlphaTestOverride(int function, int reference) {
    PumpIfNotPumpedThisFrame();
    reference = Clamp255(reference);
    if (function == gDraw.alphaFunc && reference == gDraw.alphaRef) return 0;
    gDraw.alphaFunc = function, gDraw.alphaRef = reference;
    return 0;
}

int ResetDrawSettings() {
    // Every field not set below starts at zero.
    memset(&gDraw, 0, sizeof gDraw);
    gDraw.brightR = gDraw.brightG = gDraw.brightB = 255;
    gDraw.blendParam = 255;
    gDraw.alphaFunc = -1;
    for (auto &stage : gDraw.address)
        for (int &mode : stage) mode = D3DTADDRESS_CLAMP;
    gDraw.zFunc2D = gDraw.zFunc3D = D3DCMP_LESSEQUAL;
    gDraw.drawDepth = 0.2f;
    gDraw.fillMode = D3DFILL_SOLID;
    gDraw.fogColor = 0xFFFFFFFF;
    gDraw.fogEnd = 1500.0f;
    gDraw.cullMode3D = D3DCULL_NONE;
    UpdateVertexColour();
    // In software mode UpdateVertexColour leaves the colour untouched, so a colour of zero is
    // reset to opaque white here.
    if (gVertexColour == 0) gVertexColour = 0xFFFFFFFF;
    return 0;
}

void BeginSceneOnce() {
    // inScene keeps BeginScene from being called twice. FlushBatch calls this before each draw.
    if (Device() && !gGraphics.inScene) {
        Device()->BeginScene();
        gGraphics.inScene = 1;
    }
}

void EndSceneIfOpen() {
    // The flag is cleared even without a device, so the next BeginSceneOnce can start a scene.
    if (Device() && gGraphics.inScene) Device()->EndScene();
    gGraphics.inScene = 0;
}

// Returns -1 without a device. A cached FVF of 0, set when shaders are reset, never matches a real
// FVF, so the next call sends it.
int SetFvf(DWORD fvf) {
    if (!Device()) return -1;
    if (gCache.fvf == fvf && !gCache.force) return 0;
    gCache.fvf = fvf;
    Device()->SetFVF(fvf);
    return 0;
}

int FlushBatch() {
    if (!Device()) return -1;
    // While the window is quitting, pending vertices are thrown away rather than drawn. The count
    // is still reset below.
    if (gBatch.count > 0 && !WindowQuitting()) {
        BeginSceneOnce();
        int n = gBatch.count, primitives = 0;
        switch (gBatch.type) {
        // Counts follow the primitive type. Example: 7 vertices make 2 triangles in a list, with
        // the last vertex unused, and 5 triangles in a strip or fan (the default, n - 2).
        case D3DPT_POINTLIST: primitives = n; break;
        case D3DPT_LINELIST: primitives = n / 2; break;
        case D3DPT_LINESTRIP: primitives = n - 1; break;
        case D3DPT_TRIANGLELIST: primitives = n / 3; break;
        default: primitives = n - 2; break;
        }
        SetFvf(kVertexFvf[gBatch.format]);
        D3DMATRIX world;
        // 3D batch vertices are drawn with an identity world transform. The caller's world matrix
        // is saved and restored after the draw.
        if (gBatch.is3D) {
            Device()->GetTransform(D3DTS_WORLD, &world);
            D3DMATRIX identity = {};
            identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
            Device()->SetTransform(D3DTS_WORLD, &identity);
        }
        if (primitives > 0) {
            Device()->DrawPrimitiveUP(gBatch.type, (UINT)primitives, gBatch.buffers[gBatch.format],
                                      (UINT)kVertexStride[gBatch.format]);
            NoteDrawCall();
        }
        if (gBatch.is3D) Device()->SetTransform(D3DTS_WORLD, &world);
    }
    // Writing starts again at the start of the current format's buffer.
    gBatch.count = 0;
    gBatch.cursor = gBatch.buffers[gBatch.format];
    return 0;
}

// Reserves room for n vertices and returns where the caller writes n * stride bytes. A batch that
// is 3D, or of another type or format, is drawn first, so a 3D batch never takes further vertices.
uint8_t *AppendVertices(D3DPRIMITIVETYPE type, int format, int n) {
    int is3D = format >= VF_3D;
    // Flushes before the batch would reach the format's capacity. Example: 3220 plain 2D vertices
    // plus 6 gives 3226, which is at least 3225, so the 3220 are drawn first.
    if (gBatch.count > 0 &&
        (gBatch.is3D || gBatch.type != type || gBatch.format != format || gBatch.count + n >= kVertexCapacity[format]))
        FlushBatch();
    gBatch.type = type;
    gBatch.format = format;
    gBatch.is3D = is3D;
    // After a flush the cursor moves to the buffer of the new format.
    if (gBatch.count == 0) gBatch.cursor = gBatch.buffers[format];
    uint8_t *at = gBatch.cursor;
    gBatch.cursor += n * kVertexStride[format];
    gBatch.count += n;
    gTarget.frontDrawn = 1;
    return at;
}

int SetCurrentTexture(IDirect3DBaseTexture9 *texture) {
    if (!Device()) return -1;
    if (gCache.texture[0] == texture && !gCache.force) return 0;
    if (!gCache.force) FlushBatch();
    // Switching between textured and untextured drawing needs a different stage setup, so the
    // blend state is rebuilt.
    if ((gCache.texture[0] == nullptr) != (texture == nullptr)) gCache.blendDirty = 1;
    gCache.texture[0] = texture;
    Device()->SetTexture(0, texture);
    // Stage 0 now holds this texture, so a lookup texture bound earlier no longer counts as bound.
    gLookupBound = nullptr;
    gCache.textureDirty = 1;
    return 0;
}

namespace {

void SetBlendInputs(int kind, int alphaChannel, int alphaTest, int modulateColour, int modulateAlpha) {
    // The blend state is rebuilt only when one of its five inputs differs from the cache, or under
    // force.
    if (kind == gCache.blendKind && alphaChannel == gCache.alphaChannel && alphaTest == gCache.alphaTestFlag &&
        modulateColour == gCache.modulateColour && modulateAlpha == gCache.modulateAlpha && !gCache.force)
        return;
    if (!gCache.force) FlushBatch();
    gCache.blendKind = kind, gCache.alphaChannel = alphaChannel, gCache.alphaTestFlag = alphaTest;
    gCache.modulateColour = modulateColour, gCache.modulateAlpha = modulateAlpha;
    gCache.blendDirty = 1;
}

} // namespace

// Builds the texture stages, blend factors, alpha test and texture factor from the cached blend
// inputs and stage-0 texture. It runs only when something is dirty or force is set, then clears
// both dirty flags.
int ApplyBlendState() {
    if (!Device()) return -1;
    if (!gCache.blendDirty && !gCache.textureDirty && !gCache.force) return 0;
    int kind = gCache.blendKind < 0 || gCache.blendKind >= kBlendKindCount ? kBlendNone : gCache.blendKind;
    BlendRow row = kBlendTable[kind];
    // With native subtraction the reverse-subtract row is used, and the untextured branch below
    // leaves the stage setup plain.
    if (kind == kBlendSubtract && NativeSubtract()) row = kBlendTable[kBlendSubtractNative];
    DWORD factor = gCache.textureFactor;
    int blendEnable = row.enable;
    // A texture with an alpha channel drawn with no blend kind still gets standard source-alpha
    // blending.
    if (gCache.alphaChannel && gCache.texture[0] && (kind == kBlendNone || kind == kBlendNoneFading)) {
        blendEnable = 1;
        row.src = D3DBLEND_SRCALPHA, row.dest = D3DBLEND_INVSRCALPHA;
    }
    StageRecord records[2];
    int count = 1;
    IDirect3DBaseTexture9 *lookup = nullptr;
    if (!gCache.texture[0]) {
        // Untextured base: colour and alpha both come from the diffuse colour.
        StageRecord r = {0, D3DTA_CURRENT, D, D, D3DTOP_SELECTARG2, D, D, D3DTOP_SELECTARG2};
        if (kind == kBlendSubtract && !NativeSubtract()) {
            // Inverts the destination: white source against INVDESTCOLOR, vertex colour kept.
            r = {0, D3DTA_CURRENT, D, D, D3DTOP_SELECTARG2, D, D, D3DTOP_SELECTARG2};
        } else if (row.stageKind == kStageFadeToWhite) {
            // BLENDDIFFUSEALPHA gives diffuse times alpha plus factor times one minus alpha. Alpha
            // 1 keeps the diffuse colour and alpha 0 gives white.
            r.colourArg1 = D, r.colourArg2 = F, r.colourOp = D3DTOP_BLENDDIFFUSEALPHA;
            factor = 0xFFFFFFFF;
        } else if (row.stageKind == kStageInvert) {
            r.colourArg1 = D | D3DTA_COMPLEMENT, r.colourOp = D3DTOP_SELECTARG1;
        } else if (row.stageKind == kStageBrighten4x) {
            // Four times the vertex colour, through the white lookup texture.
            lookup = StageLookupTexture();
            // Without a lookup texture the vertex colour passes through unscaled.
            if (lookup) r.colourArg1 = D, r.colourArg2 = T, r.colourOp = D3DTOP_MODULATE4X;
            else r.colourArg1 = D, r.colourOp = D3DTOP_SELECTARG1;
        }
        // Binds the lookup texture for kind 3, and unbinds it for every other untextured kind.
        BindLookupTexture(lookup);
        records[0] = r;
    } else {
        // Alpha source: 1 when the texture has an alpha channel, 2 when an alpha test or 2D depth
        // test needs alpha, and 0 when alpha comes from the diffuse colour alone.
        int e = gCache.alphaChannel ? 1 : (gCache.alphaTestFlag || gDraw.zEnable2D) ? 2 : 0;
        records[0] = TexturedStage(gCache.modulateAlpha, gCache.modulateColour, e);
        // Textured drawing always uses a white factor, which the second-stage setups below blend
        // toward or multiply by.
        factor = 0xFFFFFFFF;
        // The second stage works on the textured colour: kind 1 fades it toward the
        // texture factor (white) as the vertex alpha falls, as the untextured
        // form does with the diffuse colour; kind 2 inverts it; kind 3 makes it
        // four times as bright.
        if (row.stageKind == kStageFadeToWhite) {
            records[1] = {0, D3DTA_CURRENT, C, C, D3DTOP_SELECTARG1, C, F, D3DTOP_BLENDCURRENTALPHA};
            count = 2;
        } else if (row.stageKind == kStageInvert) {
            records[1] = {0, D3DTA_CURRENT, C, C, D3DTOP_SELECTARG1, C | D3DTA_COMPLEMENT, C, D3DTOP_SELECTARG1};
            count = 2;
        } else if (row.stageKind == kStageBrighten4x) {
            records[1] = {0, D3DTA_CURRENT, C, C, D3DTOP_SELECTARG1, C, F, D3DTOP_MODULATE4X};
            count = 2;
        }
    }
    SendConfiguration(records, count);
    // Source and destination factors of -1 are left as the device holds them.
    if (row.src != -1) SendRenderState(D3DRS_SRCBLEND, (DWORD)row.src, &gCache.srcBlend);
    if (row.dest != -1) SendRenderState(D3DRS_DESTBLEND, (DWORD)row.dest, &gCache.destBlend);
    SendRenderState(D3DRS_BLENDOP, (DWORD)row.op, &gCache.blendOp);
    // Alpha test.
    DWORD enable = FALSE, ref = gCache.alphaRef, func = gCache.alphaFunc;
    // Priority, from lowest to highest: a transparent texture's test (greater than 16), then the
    // 2D depth test (greater than 0), then the caller's override from SetAlphaTestOverride.
    if (gCache.alphaTestFlag) enable = TRUE, ref = 16, func = D3DCMP_GREATER;
    else if (gDraw.zEnable2D) enable = TRUE, ref = 0, func = D3DCMP_GREATER;
    if (gDraw.alphaFunc != -1) enable = TRUE, func = (DWORD)gDraw.alphaFunc, ref = (DWORD)gDraw.alphaRef;
    SendRenderState(D3DRS_ALPHATESTENABLE, enable, &gCache.alphaTest);
    SendRenderState(D3DRS_ALPHAREF, ref, &gCache.alphaRef);
    SendRenderState(D3DRS_ALPHAFUNC, func, &gCache.alphaFunc);
    SendRenderState(D3DRS_ALPHABLENDENABLE, (DWORD)blendEnable, &gCache.alphaBlend);
    DWORD previousFactor = gCache.textureFactor;
    SendRenderState(D3DRS_TEXTUREFACTOR, factor, &gCache.textureFactor);
    // Also mirrored into pixel shader constant c0, which reads the lowest byte into component 0
    // and the top byte into component 3. Example: 0x80FF4000 gives (0, 0.25, 1.0, 0.50).
    if (previousFactor != factor || gCache.force) {
        float c[4] = {(float)(factor & 0xFF) / 255.0f, (float)((factor >> 8) & 0xFF) / 255.0f,
                      (float)((factor >> 16) & 0xFF) / 255.0f, (float)(factor >> 24) / 255.0f};
        Device()->SetPixelShaderConstantF(0, c, 1);
    }
    gCache.blendDirty = gCache.textureDirty = 0;
    return 0;
}

int PrepareDrawState(const DrawInfo *info, IDirect3DBaseTexture9 *texture, int flags) {
    if (!Device()) return -1;
    // Unless the caller keeps its shaders, any shaders set earlier are removed. fvf is zeroed so
    // the next SetFvf sends the format again.
    if (!(flags & DRAW_KEEP_SHADERS) && (gCache.shadersSet != 0 || gCache.force)) {
        if (!gCache.force) FlushBatch();
        Device()->SetVertexShader(nullptr);
        Device()->SetPixelShader(nullptr);
        gCache.fvf = 0;
        gCache.shadersSet = 0;
    }
    // With DRAW_LIGHTING the lighting state is left as the caller set it.
    if (!(flags & DRAW_LIGHTING)) SendRenderState(D3DRS_LIGHTING, FALSE, &gCache.lighting);
    // The 3D or 2D depth settings are chosen by flag. When depth is off, only ZENABLE is sent, and
    // write, function and bias keep their device values.
    int enable = (flags & DRAW_DEPTH_3D) ? gDraw.zEnable3D : gDraw.zEnable2D;
    if (enable) {
        SendRenderState(D3DRS_ZENABLE, TRUE, &gCache.zEnable);
        SendRenderState(D3DRS_ZWRITEENABLE, (DWORD)((flags & DRAW_DEPTH_3D) ? gDraw.zWrite3D : gDraw.zWrite2D),
                        &gCache.zWrite);
        SendRenderState(D3DRS_ZFUNC, (DWORD)((flags & DRAW_DEPTH_3D) ? gDraw.zFunc3D : gDraw.zFunc2D),
                        &gCache.zFunc);
        SendRenderState(D3DRS_DEPTHBIAS, (DWORD)((flags & DRAW_DEPTH_3D) ? gDraw.zBias3D : gDraw.zBias2D),
                        &gCache.zBias);
    } else {
        SendRenderState(D3DRS_ZENABLE, FALSE, &gCache.zEnable);
    }
    SendRenderState(D3DRS_SHADEMODE, (flags & DRAW_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT, &gCache.shadeMode);
    SendRenderState(D3DRS_CULLMODE, (flags & DRAW_CULL_3D) ? (DWORD)gDraw.cullMode3D : (DWORD)D3DCULL_NONE,
                    &gCache.cullMode);
    // DRAW_ADDRESS_MODES applies the configured U, V and W modes to all 8 stages. Otherwise the
    // active stages, at least one, get clamped U and V.
    if (flags & DRAW_ADDRESS_MODES) SendAddressModes(8, 1);
    else SendAddressModes(gCache.stagesUsed > 0 ? gCache.stagesUsed : 1, 0);
    // With DRAW_SKIP_BLEND the texture and blend state stay as they were.
    if (flags & DRAW_SKIP_BLEND) return 0;
    int alphaTest = 0, alphaChannel = 0;
    if (texture && info && (flags & DRAW_TRANSPARENT)) {
        alphaTest = info->alphaTest;
        alphaChannel = info->alphaChannel;
        // The texture's alpha test becomes alpha-channel blending under any blend kind other than
        // none or replace, and also under filter mode 1 unless the caller asks to keep the test.
        if (alphaTest && ((gDraw.blendKind != kBlendNone && gDraw.blendKind != kBlendReplace) ||
                          (!(flags & DRAW_KEEP_ALPHA_TEST) && gDraw.filterMode == 1)))
            alphaTest = 0, alphaChannel = 1;
    }
    // Colour is modulated whenever brightness is not pure white. Alpha is modulated whenever a
    // blend kind is active, since the vertex alpha then carries the blend parameter.
    int modulateColour = (flags & DRAW_MODULATE_COLOUR) || gDraw.brightR != 255 || gDraw.brightG != 255 ||
                         gDraw.brightB != 255;
    int modulateAlpha = (flags & DRAW_MODULATE_ALPHA) || gDraw.blendKind != kBlendNone;
    SetCurrentTexture(texture);
    SendFilterModes(gCache.stagesUsed > 0 ? gCache.stagesUsed : 1);
    SetBlendInputs(gDraw.blendKind, alphaChannel, alphaTest, modulateColour, modulateAlpha);
    // The blend state is rebuilt only when the texture or the blend inputs changed.
    if (gCache.blendDirty || gCache.textureDirty) ApplyBlendState();
    return 0;
}

int SendViewport(int x, int y, int width, int height) {
    if (!Device()) return -1;
    // Depth range is always 0 to 1. The whole struct, depth range included, is compared with the
    // cache.
    D3DVIEWPORT9 v = {(DWORD)x, (DWORD)y, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
    if (!gCache.force && memcmp(&v, &gCache.viewport, sizeof v) == 0) return 0;
    // Any open scene is ended before the viewport changes. The next flush begins a new one.
    EndSceneIfOpen();
    HRESULT hr = Device()->SetViewport(&v);
    // On failure the cache keeps the old viewport, and the result of the log call is returned.
    if (FAILED(hr)) return LogPrintf("ビューポートのセットに失敗しました ErrorCode %x", (unsigned)hr);
    gCache.viewport = v;
    return 0;
}

// Sends the cached viewport, texture, filters, blend and depth states and material again under
// force, and zeroes all shader constants. Under force nothing is skipped or flushed.
int ReapplyDeviceState() {
    if (!Device()) return -1;
    gCache.force = 1;
    D3DVIEWPORT9 v = gCache.viewport;
    SendViewport((int)v.X, (int)v.Y, (int)v.Width, (int)v.Height);
    SetCurrentTexture(gCache.texture[0]);
    SendFilterModes(gCache.stagesUsed > 0 ? gCache.stagesUsed : 1);
    gCache.blendDirty = 1;
    ApplyBlendState();
    SendRenderState(D3DRS_ZENABLE, gCache.zEnable, &gCache.zEnable);
    SendRenderState(D3DRS_ZWRITEENABLE, gCache.zWrite, &gCache.zWrite);
    SendRenderState(D3DRS_ZFUNC, gCache.zFunc, &gCache.zFunc);
    SendRenderState(D3DRS_DEPTHBIAS, gCache.zBias, &gCache.zBias);
    SendRenderState(D3DRS_FILLMODE, gCache.fillMode, &gCache.fillMode);
    SendRenderState(D3DRS_CULLMODE, gCache.cullMode, &gCache.cullMode);
    SendRenderState(D3DRS_SHADEMODE, gCache.shadeMode, &gCache.shadeMode);
    Device()->SetMaterial(&gCache.material);
    Device()->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    // Zero arrays large enough for 256 vertex and 224 pixel float constants and 16 int and bool
    // registers.
    static const float zeros[256 * 4] = {};
    static const int izeros[16 * 4] = {};
    static const BOOL bzeros[16] = {};
    Device()->SetVertexShaderConstantF(0, zeros, 256);
    Device()->SetVertexShaderConstantI(0, izeros, 16);
    Device()->SetVertexShaderConstantB(0, bzeros, 16);
    Device()->SetPixelShaderConstantF(0, zeros, 224);
    Device()->SetPixelShaderConstantI(0, izeros, 16);
    Device()->SetPixelShaderConstantB(0, bzeros, 16);
    // Zeroing the constants also cleared c0, so the texture factor is written into it again, in
    // the layout ApplyBlendState uses.
    float c[4] = {(float)(gCache.textureFactor & 0xFF) / 255.0f, (float)((gCache.textureFactor >> 8) & 0xFF) / 255.0f,
                  (float)((gCache.textureFactor >> 16) & 0xFF) / 255.0f, (float)(gCache.textureFactor >> 24) / 255.0f};
    Device()->SetPixelShaderConstantF(0, c, 1);
    gCache.force = 0;
    return 0;
}

namespace {

// The cache marks a state it has never sent with all bits set.
const DWORD kUnknownState = 0xFFFFFFFF;

// States that drawing never changes once they are set.
void SendFixedStates() {
    // Sent straight to the device without touching the cache. PrepareDrawState later turns
    // lighting off unless DRAW_LIGHTING is set.
    IDirect3DDevice9 *d = Device();
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGCOLOR, 0);
    float one = 1.0f;
    DWORD oneBits;
    // The render state takes a DWORD, so FOGEND receives the bit pattern of the float 1.0.
    memcpy(&oneBits, &one, sizeof oneBits);
    d->SetRenderState(D3DRS_FOGSTART, 0);
    d->SetRenderState(D3DRS_FOGEND, oneBits);
}

} // namespace

// Sends every cached state to the device again, as for a new device. States still marked unknown
// are skipped, so the device defaults stay.
int ResendCachedStates() {
    if (!Device()) return -1;
    gCache.force = 1;
    SendFixedStates();
    const struct {
        D3DRENDERSTATETYPE type;
        DWORD *value;
    } states[] = {
        {D3DRS_ZENABLE, &gCache.zEnable},         {D3DRS_ZWRITEENABLE, &gCache.zWrite},
        {D3DRS_ZFUNC, &gCache.zFunc},             {D3DRS_DEPTHBIAS, &gCache.zBias},
        {D3DRS_FILLMODE, &gCache.fillMode},       {D3DRS_SHADEMODE, &gCache.shadeMode},
        {D3DRS_CULLMODE, &gCache.cullMode},       {D3DRS_ALPHATESTENABLE, &gCache.alphaTest},
        {D3DRS_ALPHAREF, &gCache.alphaRef},       {D3DRS_ALPHAFUNC, &gCache.alphaFunc},
        {D3DRS_ALPHABLENDENABLE, &gCache.alphaBlend}, {D3DRS_SRCBLEND, &gCache.srcBlend},
        {D3DRS_DESTBLEND, &gCache.destBlend},     {D3DRS_BLENDOP, &gCache.blendOp},
        {D3DRS_TEXTUREFACTOR, &gCache.textureFactor}, {D3DRS_LIGHTING, &gCache.lighting},
    };
    for (auto &s : states)
        if (*s.value != kUnknownState) SendRenderState(s.type, *s.value, s.value);
    static const D3DSAMPLERSTATETYPE samplers[6] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW,
                                                    D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    static const D3DTEXTURESTAGESTATETYPE stages[8] = {D3DTSS_TEXCOORDINDEX, D3DTSS_RESULTARG, D3DTSS_ALPHAARG1,
                                                       D3DTSS_ALPHAARG2,     D3DTSS_ALPHAOP,   D3DTSS_COLORARG1,
                                                       D3DTSS_COLORARG2,     D3DTSS_COLOROP};
    for (int s = 0; s < 8; s++) {
        for (int i = 0; i < 6; i++)
            if (gCache.sampler[s][i] != kUnknownState) SendSampler(s, i, samplers[i], gCache.sampler[s][i]);
        for (int i = 0; i < 8; i++)
            if (gCache.stage[s][i] != kUnknownState && (i != 1 || gGraphics.capability.tempRegister))
                SendStage(s, i, stages[i], gCache.stage[s][i]);
    }
    for (int s = 0; s < 4; s++) SendTexture(s, gCache.texture[s]);
    // An FVF of 0 left by a shader reset is not sent.
    if (gCache.fvf != kUnknownState && gCache.fvf != 0) SetFvf(gCache.fvf);
    gCache.shadersSet = 0; // a new device starts without shaders
    gCache.force = 0;
    return 0;
}

// Pending vertices are drawn first, while their textures are still bound. Stages 0 to 3 and the
// lookup binding are then emptied, and the blend state is marked for rebuilding.
void ForgetCachedTextures() {
    FlushBatch();
    if (gLookupBound && Device()) Device()->SetTexture(0, nullptr);
    gLookupBound = nullptr;
    for (int s = 0; s < 4; s++) {
        if (gCache.texture[s] && Device()) Device()->SetTexture((DWORD)s, nullptr);
        gCache.texture[s] = nullptr;
    }
    gCache.blendDirty = gCache.textureDirty = 1;
}

// Buffers are allocated once, zeroed, and kept across calls. Each call presets the 2D vertices,
// marks the whole cache unknown and sends a full default state to the current device.
int SetupVertexBatches() {
    if (!Device()) return -1;
    if (!gBatch.buffers[0]) {
        for (int f = 0; f < VF_3D_TEX1; f++)
            gBatch.buffers[f] = static_cast<uint8_t *>(TrackedAllocZeroed(kBufferBytes, __FILE__, __LINE__));
        // Both 3D formats share one buffer. A batch holds only one format, so they never hold
        // vertices at the same time.
        gBatch.buffers[VF_3D_TEX1] = gBatch.buffers[VF_3D];
        for (int f = 0; f < VF_3D_TEX1; f++)
            if (!gBatch.buffers[f]) {
                // On any failed allocation, the buffers already allocated are freed, and the
                // result of the log call is returned.
                ReleaseVertexBatches();
                return LogWrite("頂点バッファ用メモリの確保に失敗しました\n");
            }
    }
    // Every 2D vertex is preset with z 0 and rhw 1, and the two-texture format also with a white
    // specular colour at DWORD 5. Vertices keep these values unless a caller writes over them.
    for (int f = VF_2D; f <= VF_2D_TEX2; f++)
        for (int i = 0; i < kVertexCapacity[f]; i++) {
            float *v = reinterpret_cast<float *>(gBatch.buffers[f] + i * kVertexStride[f]);
            v[2] = 0.0f;
            v[3] = 1.0f;
            if (f == VF_2D_TEX2) reinterpret_cast<DWORD *>(v)[5] = 0xFFFFFFFF;
        }
    gBatch.format = VF_2D;
    gBatch.type = D3DPT_TRIANGLELIST;
    gBatch.is3D = 0;
    gBatch.count = 0;
    gBatch.cursor = gBatch.buffers[0];

    // Everything the cache holds is unknown to a new device: send it all.
    memset(&gCache, 0xFF, sizeof gCache);
    gLookupBound = nullptr;
    // Under force, the sends below go straight to the device without flushing the empty batch.
    gCache.force = 1;
    memset(gCache.texture, 0, sizeof gCache.texture);
    gCache.stagesUsed = 0;
    gCache.blendKind = -1;
    IDirect3DDevice9 *d = Device();
    SendAddressModes(8, 1);
    SendFilterModes(8);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    gCache.cullMode = D3DCULL_NONE;
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    gCache.shadeMode = D3DSHADE_FLAT;
    SendFixedStates();
    gCache.lighting = TRUE;
    d->GetMaterial(&gCache.material);
    // Recorded as the device's starting values, so ReapplyDeviceState below sends exactly these.
    gCache.zEnable = FALSE, gCache.zWrite = FALSE, gCache.zFunc = D3DCMP_LESSEQUAL, gCache.zBias = 0;
    gCache.fillMode = D3DFILL_SOLID;
    gCache.alphaRef = 0, gCache.alphaFunc = D3DCMP_ALWAYS, gCache.textureFactor = 0xFFFFFFFF;
    gCache.viewport = {0, 0, (DWORD)ScreenWidth(), (DWORD)ScreenHeight(), 0.0f, 1.0f};
    d->SetRenderTarget(0, gGraphics.subBackBuffer);
    // ReapplyDeviceState turns force on and off again by itself.
    gCache.force = 0;
    ReapplyDeviceState();
    BeginSceneOnce();
    // Null info, no texture and no flags: untextured 2D drawing with lighting off, depth from the
    // 2D settings and clamped addressing.
    PrepareDrawState(nullptr, nullptr, 0);
    return 0;
}

void ReleaseVertexBatches() {
    // The loop stops before VF_3D_TEX1, so the buffer shared with VF_3D is freed only once. The
    // zeroed pointers then let SetupVertexBatches allocate again.
    for (int f = 0; f < VF_3D_TEX1; f++)
        if (gBatch.buffers[f]) TrackedFree(gBatch.buffers[f]);
    memset(&gBatch, 0, sizeof gBatch);
}

} // namespace quill

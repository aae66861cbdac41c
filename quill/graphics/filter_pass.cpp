// One filter pass on the device. The pass sets what it needs directly on the
// device and puts every state it touched back as it found it, so that the
// render-state cache stays true.
#include "graphics/filter_pass.h"

#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/render_state.h"

namespace quill {

namespace {

// Pre-transformed corner with two texture coordinate sets (40 bytes).
struct FilterVertex {
    // Screen-space corners, with rhw = 1 so the device does no transform.
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
// The flags must follow the struct's field order: position 16 bytes, two colours 8 and two
// coordinate sets 16, for 40 bytes.
const DWORD kFilterFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(sizeof(FilterVertex) == 40, "filter vertices are 40 bytes");

// kPassStateValues[k] is the value for kPassStates[k], so both arrays must keep the same order and
// length.
const D3DRENDERSTATETYPE kPassStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ZENABLE,
                                          D3DRS_ZWRITEENABLE,      D3DRS_CULLMODE,         D3DRS_SCISSORTESTENABLE,
                                          D3DRS_STENCILENABLE,     D3DRS_COLORWRITEENABLE, D3DRS_FOGENABLE,
                                          D3DRS_SRGBWRITEENABLE,   D3DRS_FILLMODE};
// 0xF writes all four colour channels.
const DWORD kPassStateValues[] = {FALSE, FALSE, FALSE, FALSE, D3DCULL_NONE, FALSE, FALSE, 0xF, FALSE, FALSE,
                                  D3DFILL_SOLID};
const int kStateCount = (int)(sizeof kPassStates / sizeof kPassStates[0]);
// Matched by position with kPassSamplerValues: point sampling, no mips, clamped edges and no sRGB
// conversion.
const D3DSAMPLERSTATETYPE kPassSamplers[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                             D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_SRGBTEXTURE};
const DWORD kPassSamplerValues[] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, FALSE};
const int kSamplerCount = (int)(sizeof kPassSamplers / sizeof kPassSamplers[0]);
// Some devices feed a shader's texture coordinate n through stage n's
// coordinate index and transform even with a pixel shader bound.
// Without a shader (a plain copy) stage 0 passes the texel through.
const D3DTEXTURESTAGESTATETYPE kPassStageStates[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
                                                     D3DTSS_COLOROP,       D3DTSS_COLORARG1,
                                                     D3DTSS_ALPHAOP,       D3DTSS_ALPHAARG1};
// Must equal the six entries of kPassStageStates.
const int kStageStateCount = 6;

// Holds every value DrawFilterPass changes. The interfaces come from the Get calls, which add a
// reference in Direct3D 9, and Restore releases them.
struct SavedDeviceState {
    IDirect3DSurface9 *renderTarget, *depth;
    D3DVIEWPORT9 viewport;
    IDirect3DPixelShader9 *pixelShader;
    IDirect3DVertexShader9 *vertexShader;
    DWORD fvf;
    IDirect3DBaseTexture9 *texture[2];
    DWORD states[kStateCount];
    DWORD samplers[2][kSamplerCount];
    DWORD stageStates[2][kStageStateCount];
    // Seventeen float4 registers, the most that MakeFilterPass writes (0-16).
    float constants[17 * 4];
};

void Save(IDirect3DDevice9 *d, SavedDeviceState *s) {
    d->GetRenderTarget(0, &s->renderTarget);
    // A device without a depth surface fails the call. The stored null then makes Restore set
    // none.
    if (FAILED(d->GetDepthStencilSurface(&s->depth))) s->depth = nullptr;
    d->GetViewport(&s->viewport);
    d->GetPixelShader(&s->pixelShader);
    d->GetVertexShader(&s->vertexShader);
    d->GetFVF(&s->fvf);
    for (int i = 0; i < 2; i++) {
        d->GetTexture((DWORD)i, &s->texture[i]);
        for (int k = 0; k < kSamplerCount; k++) d->GetSamplerState((DWORD)i, kPassSamplers[k], &s->samplers[i][k]);
        for (int k = 0; k < kStageStateCount; k++)
            d->GetTextureStageState((DWORD)i, kPassStageStates[k], &s->stageStates[i][k]);
    }
    for (int k = 0; k < kStateCount; k++) d->GetRenderState(kPassStates[k], &s->states[k]);
    d->GetPixelShaderConstantF(0, s->constants, 17);
}

// Releases a held reference and nulls the pointer, so a null one is skipped.
template <typename T> void Drop(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// Puts back every value Save read, then drops the references that Save took. It pairs with exactly
// one Save.
void Restore(IDirect3DDevice9 *d, SavedDeviceState *s) {
    d->SetRenderTarget(0, s->renderTarget);
    d->SetDepthStencilSurface(s->depth);
    d->SetViewport(&s->viewport);
    d->SetPixelShader(s->pixelShader);
    d->SetVertexShader(s->vertexShader);
    d->SetFVF(s->fvf);
    for (int i = 0; i < 2; i++) {
        d->SetTexture((DWORD)i, s->texture[i]);
        for (int k = 0; k < kSamplerCount; k++) d->SetSamplerState((DWORD)i, kPassSamplers[k], s->samplers[i][k]);
        for (int k = 0; k < kStageStateCount; k++)
            d->SetTextureStageState((DWORD)i, kPassStageStates[k], s->stageStates[i][k]);
    }
    for (int k = 0; k < kStateCount; k++) d->SetRenderState(kPassStates[k], s->states[k]);
    d->SetPixelShaderConstantF(0, s->constants, 17);
    Drop(s->renderTarget), Drop(s->depth), Drop(s->pixelShader), Drop(s->vertexShader);
    Drop(s->texture[0]), Drop(s->texture[1]);
}

} // namespace

// Returns 0, or the logged failure. A null device or target returns −1 before anything is saved.
int DrawFilterPass(IUnknown *shader, const FilterPass &pass, const FilterInput &input, int inWidth, int inHeight,
                   const FilterInput *second, IDirect3DSurface9 *target, int x, int y) {
    IDirect3DDevice9 *d = gGraphics.device;
    if (!d || !target) return -1;
    SavedDeviceState saved = {};
    Save(d, &saved);
    d->SetRenderTarget(0, target);
    // No depth buffer: the pass never tests depth, and the target may be larger than it.
    d->SetDepthStencilSurface(nullptr);
    // Fixed states: no blending, alpha test, depth, culling, scissor, stencil, fog or sRGB writes.
    for (int k = 0; k < kStateCount; k++) d->SetRenderState(kPassStates[k], kPassStateValues[k]);
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < kSamplerCount; k++) d->SetSamplerState((DWORD)i, kPassSamplers[k], kPassSamplerValues[k]);
        // Stage i reads coordinate set i untransformed, for the devices described above.
        d->SetTextureStageState((DWORD)i, D3DTSS_TEXCOORDINDEX, (DWORD)i);
        d->SetTextureStageState((DWORD)i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    // Stage 0 outputs the texel as it is, which a null shader relies on. Stage 1 is turned off.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTexture(0, input.texture);
    d->SetTexture(1, second ? second->texture : nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(static_cast<IDirect3DPixelShader9 *>(shader));
    // Only the pass's constantCount registers are uploaded. Registers above them keep whatever the
    // device held.
    if (pass.constantCount) d->SetPixelShaderConstantF(0, &pass.constants[0][0], (UINT)pass.constantCount);
    d->SetFVF(kFilterFvf);

    // Corners moved by half a pixel, so that each pixel's centre samples a texel's centre.
    const float left = (float)x - 0.5f, top = (float)y - 0.5f;
    const float right = left + (float)pass.outWidth, bottom = top + (float)pass.outHeight;
    // The input rectangle in texture coordinates. For example, x = 16 in a 256-texel texture gives
    // u0 = 0.0625.
    const float u0 = (float)input.x / (float)input.textureWidth, v0 = (float)input.y / (float)input.textureHeight;
    const float u1 = (float)(input.x + inWidth) / (float)input.textureWidth;
    const float v1 = (float)(input.y + inHeight) / (float)input.textureHeight;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    // The second coordinates cover the same-sized rectangle of `second`. They stay 0 unless the
    // pass uses the blend input.
    if (second && pass.blendInput) {
        s0 = (float)second->x / (float)second->textureWidth, t0 = (float)second->y / (float)second->textureHeight;
        s1 = (float)(second->x + inWidth) / (float)second->textureWidth;
        t1 = (float)(second->y + inHeight) / (float)second->textureHeight;
    }
    // Triangle-strip order: top-left, top-right, bottom-left, bottom-right.
    const FilterVertex quad[4] = {
        {left, top, 0, 1, 0xFFFFFFFF, 0, u0, v0, s0, t0},
        {right, top, 0, 1, 0xFFFFFFFF, 0, u1, v0, s1, t0},
        {left, bottom, 0, 1, 0xFFFFFFFF, 0, u0, v1, s0, t1},
        {right, bottom, 0, 1, 0xFFFFFFFF, 0, u1, v1, s1, t1},
    };
    BeginSceneOnce();
    const HRESULT hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    // Restores before the result is checked, so a failed draw also leaves the device and the
    // render-state cache agreeing.
    Restore(d, &saved);
    if (FAILED(hr)) return LogPrintf("フィルターの描画に失敗しました ErrorCode %x", (unsigned)hr);
    return 0;
}

} // namespace quill

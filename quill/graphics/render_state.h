// Draw settings, the cache of device states and the client-side vertex batch
// that collects consecutive 2D draws into one DrawPrimitiveUP.
#ifndef QUILL_GRAPHICS_RENDER_STATE_H
#define QUILL_GRAPHICS_RENDER_STATE_H

#include <d3d9.h>
#include <stdint.h>

namespace quill {

// How a draw mixes with what is already there. The parameter of SetBlendKind
// (0-255) is the vertex alpha of every kind but kBlendNone.
enum BlendKind {
    kBlendNone = 0,            // the source replaces the destination
    kBlendAlpha = 1,           // mixed by the source alpha
    kBlendAdd = 2,             // added, scaled by the source alpha
    kBlendSubtract = 3,        // subtracted (emulated through inversions where the device cannot)
    kBlendMultiply = 4,        // the destination times the source colour
    kBlendAddStep = 5,         // kBlendAdd's factors: the middle step of emulated subtraction
    kBlendNoneFading = 6,      // no blending, but the vertex alpha still modulates
    kBlendDeviceFactors = 7,   // blending on with the factors the device has
    kBlendReplace = 8,         // blending on, the source taken whole
    kBlendInvert = 9,          // the destination inverted where the source is white
    kBlendAlphaInverted = 10,  // kBlendAlpha of the inverted source colour
    kBlendMultiplyFading = 11, // kBlendMultiply, fading to white as the alpha falls
    kBlendAlphaBright = 12,    // kBlendAlpha of four times the source colour
    kBlendAddBright = 13,      // kBlendAdd of four times the source colour
    kBlendKeepDestination = 14, // the destination is left as it is
    kBlendSubtractNative = 15, // subtracted by the device's reverse-subtract operation
    kBlendKindCount = 16,
};

struct DrawSettings {
    int brightR, brightG, brightB;
    int blendKind, blendParam; // a BlendKind
    int alphaFunc, alphaRef; // override; alphaFunc -1 = none
    int filterMode;          // 0 nearest, 1 bilinear, 2 anisotropic
    int address[8][3];
    int zEnable2D, zWrite2D, zFunc2D, zBias2D;
    int zEnable3D, zWrite3D, zFunc3D, zBias3D;
    float drawDepth;
    int fillMode;
    int fogEnable;
    unsigned fogColor;
    float fogStart, fogEnd;
    int cullMode3D;
};

extern DrawSettings gDraw;
extern uint32_t gVertexColour; // CurrentVertexColour

enum VertexFormatIndex { VF_2D = 0, VF_2D_TEX1, VF_2D_TEX2, VF_3D, VF_3D_TEX1, VF_COUNT };

struct Vertex2D {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};

// The 2D one-texture vertex graphs are drawn with.
struct Vertex2DTex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

struct VertexBatch {
    uint8_t *buffers[VF_COUNT];
    uint8_t *cursor;
    int count;
    D3DPRIMITIVETYPE type;
    int format;
    int is3D;
};

extern VertexBatch gBatch;
extern const int kVertexCapacity[VF_COUNT];
extern const int kVertexStride[VF_COUNT];
extern const DWORD kVertexFvf[VF_COUNT];

// Counts DrawPrimitiveUP calls made by the batch and the shapes.
extern long gDrawCallCount;
// Counts a draw call that was just sent, and notes the draw target's size as
// written with depth when depth testing and writing are (or may be) on, so
// that the next clear clears the depth buffer too.
void NoteDrawCall();

struct RenderCache {
    int force;
    int blendDirty, textureDirty;
    IDirect3DBaseTexture9 *texture[4];
    int stagesUsed;
    DWORD stage[8][8]; // texcoord index, result, alphaarg1, alphaarg2, alphaop, colorarg1, colorarg2, colorop
    DWORD sampler[8][6];
    DWORD zEnable, zWrite, zFunc, zBias, fillMode, shadeMode, cullMode;
    DWORD alphaTest, alphaRef, alphaFunc, alphaBlend, srcBlend, destBlend, blendOp, textureFactor;
    DWORD fvf;
    DWORD shadersSet; // 0 once no vertex or pixel shader is set; whoever sets one sets it to 1
    DWORD lighting;
    int blendKind, alphaChannel, alphaTestFlag, modulateColour, modulateAlpha;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    D3DMATERIAL9 material;
};

extern RenderCache gCache;

// PrepareDrawState flag bits.
enum {
    DRAW_TRANSPARENT = 0x01,
    DRAW_KEEP_ALPHA_TEST = 0x02,
    DRAW_GOURAUD = 0x08,
    DRAW_MODULATE_COLOUR = 0x20,
    DRAW_MODULATE_ALPHA = 0x40,
    DRAW_FOG = 0x80,
    DRAW_SKIP_BLEND = 0x100,
    DRAW_LIGHTING = 0x200,
    DRAW_SPECULAR = 0x400,
    DRAW_DEPTH_3D = 0x800,
    DRAW_ADDRESS_MODES = 0x1000,
    DRAW_KEEP_SHADERS = 0x2000,
    DRAW_CULL_3D = 0x4000,
};

// What a draw knows about the graph it draws (images); null for shapes.
struct DrawInfo {
    int alphaTest;
    int alphaChannel;
};

void SplitColorCode(unsigned value, int *r, int *g, int *b);
int SetBrightness(int r, int g, int b);
// The brightness drawing multiplies colours by, 0-255 per channel.
void CurrentBrightness(int *r, int *g, int *b);
int SetBlendKind(int kind, int parameter);
int SetAlphaTestOverride(int function, int reference);
int ResetDrawSettings();

int SetupVertexBatches();
void ReleaseVertexBatches();
int ReapplyDeviceState();
// Sends a new device every state the cache holds (after a device rebuild).
int ResendCachedStates();
// Unbinds the textures the cache names (before the device objects behind them go).
void ForgetCachedTextures();
int PrepareDrawState(const DrawInfo *info, IDirect3DBaseTexture9 *texture, int flags);
int ApplyBlendState();
int FlushBatch();
void BeginSceneOnce();
void EndSceneIfOpen();
// Makes room for n vertices of the given type and format; returns where to write them.
uint8_t *AppendVertices(D3DPRIMITIVETYPE type, int format, int n);
// Sends the viewport when it differs from the last one sent. -1 when refused (logged).
int SendViewport(int x, int y, int width, int height);
int SetFvf(DWORD fvf);
int SetCurrentTexture(IDirect3DBaseTexture9 *texture);

} // namespace quill

#endif

// Device resources made on behalf of the rest of the graphics subsystem: the
// handle kinds graphics owns (graphs, shaders, vertex and index buffers), the
// creators that forward to the device, and their re-creation after a rebuild.
#ifndef QUILL_GRAPHICS_DEVICE_RESOURCES_H
#define QUILL_GRAPHICS_DEVICE_RESOURCES_H

#include <d3d9.h>
#include <stdint.h>

#include "frame/handle_table.h"

namespace quill {

// One texture tile of a graph's picture.
struct TextureTile {
    IDirect3DTexture9 *texture;
    IDirect3DSurface9 *surface;            // level 0 of the texture
    IDirect3DSurface9 *multisampleSurface; // render-target graphs with multisampling
    IDirect3DSurface9 *multisampleDepth;
    int x, y;                   // position in the picture
    int usedWidth, usedHeight;
    int textureWidth, textureHeight;
};

// The device side of a graph's picture: what CreateGraphTextures makes.
struct GraphTextureSet {
    int formatSlot;   // SurfaceFormatTable slot
    int renderTarget;
    int managedPool;
    int mipLevels;
    int multisampleCount, multisampleQuality;
    int tileCount;
    TextureTile *tiles;
};

struct ShaderRecord {
    HandleRecordHeader header;
    int vertex;      // 1 vertex shader, 0 pixel shader
    uint8_t *code;   // tracked copy of the byte code
    int32_t codeSize;
    IUnknown *object; // IDirect3DVertexShader9 or IDirect3DPixelShader9; null while released
    int constantCount;
    const uint8_t *constants;
};

// A vertex or index buffer handle: the kept copy of the contents and the device buffer.
struct BufferRecord {
    HandleRecordHeader header;
    int elementSize;
    int count;
    DWORD format;     // FVF of a vertex buffer, D3DFMT_INDEX16/32 of an index buffer
    uint8_t *contents; // tracked copy, size elementSize x count
    IUnknown *buffer;  // IDirect3DVertexBuffer9 or IDirect3DIndexBuffer9
};

extern HandleTable gGraphTable, gShaderTable, gVertexBufferTable, gIndexBufferTable;

int StartGraphicsHandleKinds();
int EndGraphicsHandleKinds();
// Deletes every shader, vertex-buffer and index-buffer handle, and every graph handle.
void DeleteAllGraphicsHandles();

int CreateGraphTextures(GraphTextureSet *set);
// Tests only: how many more graph textures are refused as if the device had no room.
extern int gGraphTextureFailuresForTest;
void ReleaseGraphTextures(GraphTextureSet *set);
int CreateVertexBufferObject(BufferRecord *record);
int CreateIndexBufferObject(BufferRecord *record);
int CreateShaderObject(ShaderRecord *record);
// Makes again the device objects of every shader, vertex buffer and index buffer handle.
int RecreateDeviceResources();
// Releases those device objects (the records stay).
void ReleaseHandleDeviceObjects();

// New handles with a kept copy of their contents and a device object. -1 on failure.
int CreateVertexBufferHandle(int vertexSize, int count, DWORD fvf, const void *contents);
int CreateIndexBufferHandle(int indexSize, int count, const void *contents);
int CreateShaderHandle(int vertex, const void *code, int32_t size);
// Fills a reserved shader handle (also while it is loading). 0 or -1 (logged).
int FillShaderHandle(int handle, int vertex, const void *code, int32_t size);
// Queues the making of a shader for the loading threads; the handle or -1 (shader_async.cpp).
int QueueCreateShader(int vertex, const void *code, int32_t size);

} // namespace quill

#endif

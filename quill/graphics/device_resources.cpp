// Device resources: the graphics handle kinds, the creators that forward to the
// device and log their own failures, and re-creation after a device rebuild.
#include "graphics/device_resources.h"

#include <string.h>

#include <initializer_list>

#include "frame/deferred.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/device_calls.h"
#include "graphics/graph.h"

namespace quill {

HandleTable gGraphTable, gShaderTable, gVertexBufferTable, gIndexBufferTable;
int gGraphTextureFailuresForTest = 0;

namespace {

// Clears the pointer even when it was already null, so a second release of the same field does
// nothing and a creator can release first without checking.
template <typename T> void ReleaseObject(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// Clears the selected vertex or pixel shader if it is this record's handle, so neither selection
// keeps naming a deleted handle; then frees the device object and the kept byte code.
int32_t DeleteShaderRecord(HandleRecordHeader *header) {
    ShaderRecord *r = reinterpret_cast<ShaderRecord *>(header);
    if (gSelectedPixelShader == r->header.handle) gSelectedPixelShader = 0;
    if (gSelectedVertexShader == r->header.handle) gSelectedVertexShader = 0;
    ReleaseObject(r->object);
    TrackedFree(r->code);
    r->code = nullptr;
    return 0;
}

int32_t DeleteBufferRecord(HandleRecordHeader *header) {
    BufferRecord *r = reinterpret_cast<BufferRecord *>(header);
    ReleaseObject(r->buffer);
    TrackedFree(r->contents);
    r->contents = nullptr;
    return 0;
}

// Vertex and index buffers are made only with a device that has either capability flag; without
// one the buffer creators return -1 and log nothing.
bool DeviceTakesBuffers() {
    return gGraphics.device && (gGraphics.capability.vertexShader2 || gGraphics.mixedVertexProcessing);
}

// Walks the table's list from the node after listHead up to listTail, stopping early on a null
// link; a table that was never initialised is skipped.
template <typename Each> void ForEachRecord(HandleTable &table, Each each) {
    if (!table.initialised) return;
    for (HandleListNode *n = table.listHead.next; n && n != &table.listTail; n = n->next)
        each(static_cast<HandleRecordHeader *>(n->data));
}

} // namespace

// Each kind is registered with its record size and delete callback; the first failure stops the
// chain, and tables initialised before it stay initialised.
int StartGraphicsHandleKinds() {
    if (InitHandleTableOfType(&gGraphTable, HANDLE_GRAPH, sizeof(GraphRecord), nullptr, DeleteGraphHandleRecord) == -1 ||
        InitHandleTableOfType(&gShaderTable, HANDLE_SHADER, sizeof(ShaderRecord), nullptr, DeleteShaderRecord) == -1 ||
        InitHandleTableOfType(&gVertexBufferTable, HANDLE_VERTEX_BUFFER, sizeof(BufferRecord), nullptr,
                              DeleteBufferRecord) == -1 ||
        InitHandleTableOfType(&gIndexBufferTable, HANDLE_INDEX_BUFFER, sizeof(BufferRecord), nullptr,
                              DeleteBufferRecord) == -1)
        return -1;
    return 0;
}

// Only initialised tables are terminated, so this may follow a start that failed partway.
int EndGraphicsHandleKinds() {
    for (HandleTable *t : {&gGraphTable, &gShaderTable, &gVertexBufferTable, &gIndexBufferTable})
        if (t->initialised) TermHandleTable(t);
    return 0;
}

// Graphs go first, then both buffer kinds, then shaders; deleting a shader also clears its
// selection.
void DeleteAllGraphicsHandles() {
    for (HandleTable *t : {&gGraphTable, &gVertexBufferTable, &gIndexBufferTable, &gShaderTable})
        if (t->initialised) DeleteAllHandles(t, nullptr);
}

// All four objects of each tile are released and nulled, so CreateGraphTextures can fill the same
// set again.
void ReleaseGraphTextures(GraphTextureSet *set) {
    for (int i = 0; i < set->tileCount; i++) {
        TextureTile &t = set->tiles[i];
        ReleaseObject(t.surface);
        ReleaseObject(t.texture);
        ReleaseObject(t.multisampleSurface);
        ReleaseObject(t.multisampleDepth);
    }
}

// No device gives -1 without a log line; zero tiles succeed at once. A failure returns from the
// loop, leaving the objects already made for earlier tiles in the set.
int CreateGraphTextures(GraphTextureSet *set) {
    IDirect3DDevice9 *device = gGraphics.device;
    if (!device) return -1;
    if (set->tileCount == 0) return 0;
    D3DFORMAT format = SurfaceFormat(set->formatSlot);
    if (format == D3DFMT_UNKNOWN) return LogWrite("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    // The Ex device has no managed pool.
    if (gGraphics.deviceEx) set->managedPool = 0;
    for (int i = 0; i < set->tileCount; i++) {
        TextureTile &t = set->tiles[i];
        // Extra multisample colour and depth surfaces exist only for render targets with a count
        // above 1; the count is cast straight to the sample type, so 4 becomes
        // D3DMULTISAMPLE_4_SAMPLES.
        if (set->renderTarget && set->multisampleCount > 1) {
            D3DMULTISAMPLE_TYPE samples = (D3DMULTISAMPLE_TYPE)set->multisampleCount;
            if (FAILED(DeviceCreateRenderTarget(device, t.textureWidth, t.textureHeight, format, samples,
                                                (DWORD)set->multisampleQuality, FALSE, &t.multisampleSurface,
                                                OnLoadingThread())))
                return LogWrite("書き込み専用サーフェスの作成に失敗しました\n");
            if (FAILED(DeviceCreateDepthStencilSurface(device, t.textureWidth, t.textureHeight, D3DFMT_D16, samples,
                                                       (DWORD)set->multisampleQuality, TRUE, &t.multisampleDepth,
                                                       OnLoadingThread())))
                return LogWrite("書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
        }
        // Render targets always take the default pool; only plain textures with managedPool set,
        // which an Ex device has just cleared, use the managed pool.
        D3DPOOL pool = set->managedPool && !set->renderTarget ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        // The test counter is checked once per tile, after that tile's multisample surfaces: a
        // count of 2 refuses the first tile, then the next call's first tile.
        if (gGraphTextureFailuresForTest > 0) {
            gGraphTextureFailuresForTest--;
            return LogWrite("テクスチャの作成に失敗しました\n");
        }
        if (FAILED(DeviceCreateTexture(device, t.textureWidth, t.textureHeight, (UINT)set->mipLevels,
                                       set->renderTarget ? D3DUSAGE_RENDERTARGET : 0, format, pool, &t.texture,
                                       OnLoadingThread())))
            return LogWrite("テクスチャの作成に失敗しました\n");
        // Level 0 is kept as the tile's surface; render targets are then filled with colour 0 so
        // they start cleared.
        if (FAILED(DeviceGetSurfaceLevel(t.texture, 0, &t.surface, OnLoadingThread())))
            return LogWrite("テクスチャのサーフェスアドレスの取得に失敗しました\n");
        if (set->renderTarget) DeviceColorFill(device, t.surface, nullptr, 0, OnLoadingThread());
    }
    return 0;
}

int CreateVertexBufferObject(BufferRecord *record) {
    if (!DeviceTakesBuffers()) return -1;
    // Any earlier buffer is released first, so a failed creation leaves the record's buffer null
    // rather than stale.
    ReleaseObject(record->buffer);
    // Byte size is element size times count, e.g. 24 x 4 = 96; the kept contents hold exactly this
    // many bytes.
    UINT size = (UINT)record->elementSize * (UINT)record->count;
    IDirect3DVertexBuffer9 *buffer = nullptr;
    void *data = nullptr;
    if (FAILED(gGraphics.device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, record->format, D3DPOOL_DEFAULT, &buffer,
                                                    nullptr)))
        return LogWrite("頂点バッファの作成に失敗しました\n");
    // A failed lock does not fail the call: the buffer is kept without the contents copied in.
    if (SUCCEEDED(buffer->Lock(0, size, &data, 0))) {
        memcpy(data, record->contents, size);
        buffer->Unlock();
    }
    record->buffer = buffer;
    return 0;
}

int CreateIndexBufferObject(BufferRecord *record) {
    if (!DeviceTakesBuffers()) return -1;
    ReleaseObject(record->buffer);
    UINT size = (UINT)record->elementSize * (UINT)record->count;
    IDirect3DIndexBuffer9 *buffer = nullptr;
    void *data = nullptr;
    // The index format is stored as a DWORD and cast back, D3DFMT_INDEX16 or D3DFMT_INDEX32.
    if (FAILED(gGraphics.device->CreateIndexBuffer(size, D3DUSAGE_WRITEONLY, (D3DFORMAT)record->format,
                                                   D3DPOOL_DEFAULT, &buffer, nullptr)))
        return LogWrite("インデックスバッファの作成に失敗しました\n");
    if (SUCCEEDED(buffer->Lock(0, size, &data, 0))) {
        memcpy(data, record->contents, size);
        buffer->Unlock();
    }
    record->buffer = buffer;
    return 0;
}

int CreateShaderObject(ShaderRecord *record) {
    // The kept byte code is required; the vertex flag chooses which shader kind is made, and the
    // previous object is released first.
    if (!gGraphics.device || !record->code) return -1;
    ReleaseObject(record->object);
    const DWORD *code = reinterpret_cast<const DWORD *>(record->code);
    if (record->vertex) {
        IDirect3DVertexShader9 *shader = nullptr;
        if (FAILED(DeviceCreateVertexShader(gGraphics.device, code, &shader, OnLoadingThread())))
            return LogWrite("頂点シェーダーの作成に失敗しました\n");
        record->object = shader;
    } else {
        IDirect3DPixelShader9 *shader = nullptr;
        if (FAILED(DeviceCreatePixelShader(gGraphics.device, code, &shader, OnLoadingThread())))
            return LogWrite("ピクセルシェーダーの作成に失敗しました\n");
        record->object = shader;
    }
    return 0;
}

// Graph objects are remade first, then buffers, then shaders; every record is tried, and any
// single -1 makes the result -1 without stopping the loops.
int RecreateDeviceResources() {
    // Everything is tried; each failure has logged its own line.
    int result = RecreateGraphDeviceObjects();
    ForEachRecord(gVertexBufferTable, [&result](HandleRecordHeader *h) {
        if (CreateVertexBufferObject(reinterpret_cast<BufferRecord *>(h)) == -1) result = -1;
    });
    ForEachRecord(gIndexBufferTable, [&result](HandleRecordHeader *h) {
        if (CreateIndexBufferObject(reinterpret_cast<BufferRecord *>(h)) == -1) result = -1;
    });
    ForEachRecord(gShaderTable, [&result](HandleRecordHeader *h) {
        if (CreateShaderObject(reinterpret_cast<ShaderRecord *>(h)) == -1) result = -1;
    });
    return result;
}

// Kept contents and byte code stay in the records, which is what RecreateDeviceResources builds
// from.
void ReleaseHandleDeviceObjects() {
    ForEachRecord(gVertexBufferTable, [](HandleRecordHeader *h) { ReleaseObject(reinterpret_cast<BufferRecord *>(h)->buffer); });
    ForEachRecord(gIndexBufferTable, [](HandleRecordHeader *h) { ReleaseObject(reinterpret_cast<BufferRecord *>(h)->buffer); });
    ForEachRecord(gShaderTable, [](HandleRecordHeader *h) { ReleaseObject(reinterpret_cast<ShaderRecord *>(h)->object); });
}

namespace {

// The contents are copied with a 64-bit size before the device object is made; on any failure the
// handle is deleted, and its delete callback frees the copy and any buffer.
int CreateBufferHandle(HandleTable &table, int elementSize, int count, DWORD format, const void *contents,
                       int (*create)(BufferRecord *)) {
    if (elementSize <= 0 || count <= 0 || !contents) return -1;
    int handle = CreateHandle(&table, -1);
    if (handle == -1) return -1;
    BufferRecord *r = reinterpret_cast<BufferRecord *>(LookupHandle(&table, handle));
    r->elementSize = elementSize;
    r->count = count;
    r->format = format;
    r->contents = static_cast<uint8_t *>(TrackedCopy(contents, (int64_t)elementSize * count));
    if (!r->contents || create(r) == -1) {
        DeleteHandle(&table, handle);
        return -1;
    }
    return handle;
}

} // namespace

int CreateVertexBufferHandle(int vertexSize, int count, DWORD fvf, const void *contents) {
    return CreateBufferHandle(gVertexBufferTable, vertexSize, count, fvf, contents, CreateVertexBufferObject);
}

int CreateIndexBufferHandle(int indexSize, int count, const void *contents) {
    // Only 2- and 4-byte indices are taken; 2 selects D3DFMT_INDEX16, 4 selects D3DFMT_INDEX32.
    if (indexSize != 2 && indexSize != 4) return -1;
    return CreateBufferHandle(gIndexBufferTable, indexSize, count, indexSize == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                              contents, CreateIndexBufferObject);
}

int CreateShaderHandle(int vertex, const void *code, int32_t size) {
    // Code shorter than 8 bytes is refused before any handle is reserved.
    if (!code || size < 8) return -1;
    int handle = CreateHandle(&gShaderTable, -1);
    if (handle == -1) return -1;
    if (FillShaderHandle(handle, vertex, code, size) == -1) {
        DeleteHandle(&gShaderTable, handle);
        return -1;
    }
    return handle;
}

int FillShaderHandle(int handle, int vertex, const void *code, int32_t size) {
    ShaderRecord *r = reinterpret_cast<ShaderRecord *>(LookupHandleAny(&gShaderTable, handle));
    if (!r) return -1;
    r->vertex = vertex != 0;
    r->code = static_cast<uint8_t *>(TrackedCopy(code, size));
    r->codeSize = size;
    // The table is read only when at least 44 bytes are kept, bytes 4 and 5 are 0xFE 0xFF and
    // bytes 8 to 11 spell CTAB.
    if (r->code && size >= 44 && r->code[4] == 0xFE && r->code[5] == 0xFF && memcmp(r->code + 8, "CTAB", 4) == 0) {
        // A comment block with the constant table follows the version token.
        int32_t count;
        memcpy(&count, r->code + 24, 4);
        // The count comes from the code itself: it must fit the comment block and the kept bytes.
        int32_t commentBytes = 8 + 4 * (r->code[6] | r->code[7] << 8);
        // Example: size 100 allows at most (100 - 40) / 20 = 3 entries; bytes 6 and 7 of 0x10 0x00
        // give 8 + 4 x 16 = 72 comment bytes, which allows one, since 40 + 20 = 60 fits but 80
        // does not.
        if (count > 0 && count <= (size - 40) / 20 && 40 + 20 * count <= commentBytes) {
            r->constantCount = count;
            r->constants = r->code + 40;
        }
    }
    // A failed copy or a failed device creation gives -1; the record keeps what was filled, and
    // CreateShaderHandle then deletes the handle.
    return !r->code || CreateShaderObject(r) == -1 ? -1 : 0;
}

} // namespace quill

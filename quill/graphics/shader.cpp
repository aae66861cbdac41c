// Shader handles: vertex and pixel shaders made from byte code that the
// handle keeps, so that the device object can be made again after a device
// rebuild, and the selection the shader drawing uses.
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "quill.h"

namespace quill {

int gSelectedPixelShader = 0, gSelectedVertexShader = 0;

namespace {

int SelectShader(int handle, int vertex, int *selection) {
    if (!gGraphics.started) return -1;
    if (handle <= 0) {
        *selection = 0;
        return 0;
    }
    const ShaderRecord *r = reinterpret_cast<const ShaderRecord *>(LookupHandle(&gShaderTable, handle));
    if (!r || r->vertex != vertex || !r->object) return -1;
    *selection = handle;
    return 0;
}

} // namespace

} // namespace quill

using namespace quill;

int CreateShader(int isVertexShader, const void *code, int size) {
    if (!gGraphics.started || !gGraphics.device) return -1;
    if (!gGraphics.capability.vertexShader2 || !gGraphics.capability.pixelShader2)
        return LogWrite("プログラマブルシェーダーが使用できないためシェーダーを作成できません\n");
    // Byte code is a version token, instructions and an end token, whole 32-bit words.
    if (!code || size < 8 || size % 4 != 0) return LogWrite("シェーダーのバイトコードが不正です\n");
    return CreateShaderHandle(isVertexShader != 0, code, size);
}

int CreateShaderFromArchive(const char *name, int) {
    return LogPrintf("組み込みシェーダーアーカイブがないためシェーダー %s を作成できません", name ? name : "");
}

int SelectPixelShader(int shader) { return SelectShader(shader, 0, &gSelectedPixelShader); }

int SelectVertexShader(int shader) { return SelectShader(shader, 1, &gSelectedVertexShader); }

int FreeShader(int shader) {
    if (!LookupHandle(&gShaderTable, shader)) return -1;
    return DeleteHandle(&gShaderTable, shader);
}

// Shader handles: vertex and pixel shaders made from byte code that the
// handle keeps, so that the device object can be made again after a device
// rebuild, and the selection the shader drawing uses.
#include <stdint.h>
#include <string.h>

#include "frame/deferred.h"
#include "frame/last_error.h"
#include "frame/log.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "graphics/shader_archive.h"
#include "quill.h"

namespace quill {

int gSelectedPixelShader = 0, gSelectedVertexShader = 0;

namespace {

// Byte code ends with the end token; the device reads until it finds it, so it
// must lie within the given size. The walk steps over whole instructions (so
// that a value inside one is never taken for the end): comments carry their
// length, instructions of version 2 and later too; in version 1 code the
// parameter tokens that follow an instruction have their top bit set, and
// `def` carries a register and four raw values.
bool ShaderCodeEnds(const void *code, int size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(code);
    const int count = size / 4;
    auto word = [bytes](int i) {
        uint32_t w;
        memcpy(&w, bytes + (size_t)i * 4, 4);
        return w;
    };
    const uint32_t major = (word(0) >> 8) & 0xFF;
    int i = 1;
    while (i < count) {
        const uint32_t token = word(i);
        if (token == 0x0000FFFF) return true;
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == 0xFFFE) {
            i += 1 + (int)((token >> 16) & 0x7FFF);
        } else if (major >= 2) {
            i += 1 + (int)((token >> 24) & 0x0F);
        } else if (opcode == 0x51) {
            i += 6;
        } else {
            i++;
            while (i < count && (word(i) & 0x80000000u)) i++;
        }
    }
    return false;
}

int SelectShader(int handle, int vertex, int *selection) {
    if (!gGraphics.started) return FailBeforeStartup();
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
    if (!code || size < 8 || size % 4 != 0 || !ShaderCodeEnds(code, size))
        return LogWrite("シェーダーのバイトコードが不正です\n");
    if (AsyncLoadWanted() && size <= kLargestLoadBlock) return QueueCreateShader(isVertexShader != 0, code, size);
    return CreateShaderHandle(isVertexShader != 0, code, size);
}

int CreateShaderFromArchive(const char *name, int isVertexShader) {
    if (!gGraphics.started || !gGraphics.device) return -1;
    int size = 0;
    const uint8_t *code = FindArchiveShader(name, &size);
    if (!code) return LogPrintf("組み込みシェーダーアーカイブにシェーダー %s がありません", name ? name : "");
    return CreateShader(isVertexShader, code, size);
}

int SelectPixelShader(int shader) { return SelectShader(shader, 0, &gSelectedPixelShader); }

int SelectVertexShader(int shader) { return SelectShader(shader, 1, &gSelectedVertexShader); }

int FreeShader(int shader) {
    if (!LookupHandleAny(&gShaderTable, shader)) return -1;
    return DeleteHandle(&gShaderTable, shader);
}

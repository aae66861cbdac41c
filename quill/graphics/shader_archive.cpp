// The built-in shader archive: unpacked from the program's data into tracked
// memory and mounted from there the first time graphics need it, kept until
// graphics stop; CreateShaderFromArchive takes its shaders by file name.
#include "graphics/shader_archive.h"

#include <stdint.h>

#include "file/archive_reader.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace quill {

namespace {

struct ShaderArchiveState {
    ArchiveReader reader;
    unsigned char *image; // tracked; the mounted, unscrambled archive
    int mounted;
};

ShaderArchiveState gShaderArchive;

} // namespace

int LoadShaderArchive() {
    if (gShaderArchive.mounted) return 0;
    const int64_t size = UnpackBlock(kBuiltInShaderArchive, (size_t)kBuiltInShaderArchiveSize, nullptr);
    if (size < 8 || size > 0x7FFFFFFF) return LogWrite("組み込みシェーダーアーカイブが壊れています\n");
    gShaderArchive.image = static_cast<unsigned char *>(TrackedAlloc((int32_t)size, __FILE__, __LINE__));
    if (!gShaderArchive.image) return LogWrite("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    if (UnpackBlock(kBuiltInShaderArchive, (size_t)kBuiltInShaderArchiveSize, gShaderArchive.image) != size ||
        MountMemoryArchive(&gShaderArchive.reader, gShaderArchive.image, (int)size, nullptr) == -1) {
        TrackedFree(gShaderArchive.image);
        gShaderArchive.image = nullptr;
        return LogWrite("組み込みシェーダーアーカイブが壊れています\n");
    }
    gShaderArchive.mounted = 1;
    return 0;
}

void CloseShaderArchive() {
    if (!gShaderArchive.mounted) return;
    CloseArchiveReader(&gShaderArchive.reader);
    TrackedFree(gShaderArchive.image);
    gShaderArchive = {};
}

const uint8_t *FindArchiveShader(const char *name, int *size) {
    if (!name || LoadShaderArchive() == -1) return nullptr;
    uint32_t offset = 0, bytes = 0;
    if (GetArchiveEntryPlace(&gShaderArchive.reader, name, &offset, &bytes) == -1) return nullptr;
    // The tables were checked when the archive was mounted; the entry lies inside the image.
    if ((uint64_t)offset + bytes > (uint64_t)gShaderArchive.reader.imageSize) return nullptr;
    *size = (int)bytes;
    return gShaderArchive.image + offset;
}

} // namespace quill

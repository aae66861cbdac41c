// Fuzzer for the file side of the Theora decoder as a movie open meets it:
// the header search, the index pass over the whole input, seeks to the first,
// middle and last frames and to a frame the input's last bytes name, steps
// forward, and the colour conversion of what was decoded. Whatever the input:
// a refused header leaves nothing behind; an accepted one stays within the
// frame limits; the index covers every frame once, in order, at offsets inside
// the input; a seek that ends lands on its frame; nothing stays allocated.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "file/stream.h"
#include "frame/memory.h"
#include "movie/theora_state.h"

using namespace quill;

namespace {

// Decoding frames larger than this is left out here only to keep the fuzzer
// quick; the index and the seeks' page walk still run over them.
const int64_t kLargestDecodedArea = 1024 * 1024;

void CheckIndex(const TheoraDecoder *d, size_t size) {
    if (d->videoFrames <= 0 || d->pageCount <= 0 || d->pageCount > d->pageCapacity ||
        d->videoFrames > d->keyframeCapacity)
        abort();
    int frames = 0;
    for (int i = 0; i < d->pageCount; i++) {
        const TheoraPageEntry &entry = d->pageIndex[i];
        if (entry.firstFrame != frames || entry.frameCount <= 0 || entry.offset < 0 || (size_t)entry.offset >= size)
            abort();
        if (i > 0 && entry.offset <= d->pageIndex[i - 1].offset) abort();
        int keyframe = 0;
        for (int f = 0; f < entry.frameCount; f++) keyframe |= d->keyframeFlags[frames + f];
        if (keyframe != entry.hasKeyframe) abort();
        frames += entry.frameCount;
    }
    if (frames != d->videoFrames || d->pageIndex[0].offset != 0) abort();
}

// The decoder's picture converted, as the decode thread and the owner do it.
void ConvertPicture(TheoraDecoder *d) {
    th_ycbcr_buffer buffer;
    if (th_decode_ycbcr_out(d->decoder, buffer) != 0) return;
    TheoraStockSlot slot;
    memset((void *)&slot, 0, sizeof slot);
    std::vector<uint8_t> planes[3];
    for (int p = 0; p < 3; p++) {
        planes[p].resize((size_t)buffer[p].width * buffer[p].height);
        for (int y = 0; y < buffer[p].height; y++)
            memcpy(&planes[p][(size_t)y * buffer[p].width], buffer[p].data + (ptrdiff_t)y * buffer[p].stride,
                   (size_t)buffer[p].width);
        slot.plane[p] = planes[p].data();
    }
    slot.yWidth = slot.yStride = buffer[0].width;
    slot.yHeight = buffer[0].height;
    slot.chromaWidth = slot.chromaStride = buffer[1].width;
    slot.chromaHeight = buffer[1].height;
    RasterImage image;
    memset(&image, 0, sizeof image);
    image.width = (int)d->info.pic_width;
    image.height = (int)d->info.pic_height;
    image.pitch = 4 * image.width;
    std::vector<uint8_t> pixels((size_t)image.pitch * image.height);
    image.pixels = pixels.data();
    ConvertTheoraSlot(&d->info, &slot, &image);
}

void Seek(TheoraDecoder *d, int target) {
    if (SeekTheoraTo(d, target) == 0) {
        int clamped = target < 0 ? 0 : target >= d->videoFrames ? d->videoFrames - 1 : target;
        if (d->decodePos != clamped) abort();
        ConvertPicture(d);
    } else if (d->decodePos > target) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INT_MAX) return 0;
    BuildYuvTables();
    StreamHandle stream = OpenMemoryStream(data, (int)size);
    if (!stream) return 0;
    TheoraDecoder *d = static_cast<TheoraDecoder *>(TrackedAllocZeroed(sizeof(TheoraDecoder), __FILE__, __LINE__));
    d->fileOps = MemoryStreamOps;
    d->fileHandle = stream;
    InitTheoraStreams(d);
    if (ReadTheoraHeaders(d) == kTheoraOk) {
        const th_info &info = d->info;
        if (info.frame_width > (unsigned)kTheoraLargestSide || info.frame_height > (unsigned)kTheoraLargestSide ||
            (int64_t)info.frame_width * info.frame_height > kTheoraLargestArea || info.pic_width == 0 ||
            info.pic_height == 0)
            abort();
        const bool decode = (int64_t)info.frame_width * info.frame_height <= kLargestDecodedArea;
        if ((!decode || StartTheoraDecoding(d) == 0) && IndexTheoraFile(d) == kTheoraOk) {
            CheckIndex(d, size);
            if (decode) {
                int named = size >= 2 ? (data[size - 2] << 8 | data[size - 1]) : 0;
                Seek(d, 0);
                Seek(d, d->videoFrames / 2);
                Seek(d, d->videoFrames - 1);
                Seek(d, named % d->videoFrames);
                Seek(d, 0);
                if (DecodeTheoraPackets(d, 3) >= 0) ConvertPicture(d);
            }
        }
    }
    ClearTheoraStreams(d);
    TrackedFree(d);
    MemoryStreamOps.close(stream);
    if (gTracked.count != 0) abort();
    return 0;
}

// Loading pictures: a file or a block of memory is offered to the decoders in
// a fixed order and the first that recognises it fills the raster image.
#include "image/image_decoders.h"

#include <string.h>

#include "frame/memory.h"
#include "frame/text_util.h"

namespace quill {

int gBmpAlphaCheck = 0;

void SetBmpAlphaCheckForTest(int check) { gBmpAlphaCheck = check; }

namespace {

// User decoders are tried first and then these built-in ones, in this order. The first decoder
// that returns 0 wins, so a format earlier in the list takes the data when more than one would
// accept it.
const ImageDecoder kBuiltInDecoders[] = {DecodeBmp, DecodeJpeg, DecodePng, DecodeBgraRaw, DecodeTga, DecodeDds};

} // namespace

} // namespace quill

using namespace quill;

// A zero or negative limit returns -1 and leaves the current budget as it is. A positive value
// replaces the 8192 x 8192 default held in gImagePixelLimit.
int SetImagePixelLimit(int pixels) {
    if (pixels <= 0) return -1;
    gImagePixelLimit = pixels;
    return 0;
}

namespace quill {

int InitImageLoadParams(ImageLoadParams *params) {
    // Zeroing the whole record first leaves userDecoderCount at 0 and every user slot null before
    // the file access table and the two stream op sets are filled in.
    memset(params, 0, sizeof *params);
    params->fileAccess = CurrentFileAccessTable();
    params->fileOps = FileStreamOps;
    params->memoryOps = MemoryStreamOps;
    return 0;
}

int DecodeImageStream(const ImageLoadParams *params, StreamRef *stream, RasterImage *image) {
    // Clamps the user count into 0..10, the size of userDecoders, so the loop never indexes past
    // the array; 12 is read as 10 and -3 as 0.
    const int users = params->userDecoderCount < 0 ? 0 : params->userDecoderCount > 10 ? 10 : params->userDecoderCount;
    for (int i = 0; i < users + (int)(sizeof kBuiltInDecoders / sizeof kBuiltInDecoders[0]); i++) {
        // Indices below `users` pick user decoders and the rest map onto kBuiltInDecoders; with 2
        // user decoders, i = 2 is DecodeBmp.
        ImageDecoder decode = i < users ? params->userDecoders[i] : kBuiltInDecoders[i - users];
        // Null slots are skipped, so a user table may have gaps.
        if (!decode) continue;
        // Every attempt starts at offset 0 with a zeroed image, so whatever a rejected decoder
        // read or half-filled does not carry over to the next one.
        stream->ops.seek(stream->handle, 0, 0);
        memset(image, 0, sizeof *image);
        if (decode(stream, image) == 0) return 0;
    }
    // After a failure the caller gets a zeroed image rather than the last decoder's leftovers.
    memset(image, 0, sizeof *image);
    return -1;
}

int LoadRasterImage(const ImageLoadParams *params, const char *path, const void *memory, int memorySize,
                    int fromMemory, int makeDib, int mirror, RasterImage *out, void **dibInfo, void **dibBits) {
    StreamRef stream;
    if (fromMemory) {
        stream.ops = params->memoryOps;
        stream.handle = OpenMemoryStream(memory, memorySize);
    } else {
        stream.ops = params->fileOps;
        // A null path gives a null handle, which the check below turns into -1 without calling
        // open. A file is opened through the access table but read through fileOps.
        stream.handle = path ? params->fileAccess.open(path, 0, 1, 0) : 0;
    }
    if (!stream.handle) return -1;
    // Memory streams close through their own ops and files through the access table that opened
    // them. Clearing the handle lets the later `if (stream.handle)` checks skip a second close.
    auto closeStream = [&] {
        if (fromMemory) stream.ops.close(stream.handle);
        else params->fileAccess.close(stream.handle);
        stream.handle = 0;
    };

    RasterImage image;
    int decoded = DecodeImageStream(params, &stream, &image);
    // A memory stream is closed as soon as decoding ends. A file stays open until the end of the
    // call, or until a failure path closes it.
    if (fromMemory || decoded == -1) closeStream();
    if (decoded == -1) return -1;

    // Mirroring needs plain pixels, so block data is decoded to ARGB first. MirrorRasterImage also
    // fails on a zero-sized image.
    if (mirror && (DecodeBlockImage(&image) == -1 || MirrorRasterImage(&image) == -1)) {
        ReleaseRasterImage(&image);
        if (stream.handle) closeStream();
        return -1;
    }
    if (!makeDib) {
        *out = image;
    } else {
        // When DecodeBlockImage fails, info is still null, so the failure path below frees nothing
        // that was allocated here.
        void *info = nullptr;
        void *bits = nullptr;
        int made = DecodeBlockImage(&image);
        if (made == 0) {
            // The header plus a full 256-entry palette, the room RasterToDib needs in info.
            info = TrackedAllocZeroed((int32_t)(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)), nullptr, 0);
            made = info ? RasterToDib(&image, static_cast<BITMAPINFO *>(info), &bits, 0, 0) : -1;
        }
        if (made == -1) {
            TrackedFree(info);
            ReleaseRasterImage(&image);
            if (stream.handle) closeStream();
            return -1;
        }
        if (made == 1) {
            // The bitmap has its own copy of the pixels.
            TrackedFree(image.pixels);
            // Cleared so the returned image does not point at the freed block.
            image.pixels = nullptr;
        }
        *out = image;
        *dibInfo = info;
        *dibBits = bits;
    }
    if (stream.handle) closeStream();
    return 0;
}

int LoadRasterImageWithAlpha(const ImageLoadParams *params, const char *path, const void *memory, int memorySize,
                             int fromMemory, const void *alphaMemory, int alphaMemorySize, int alphaSource,
                             RasterImage *image, RasterImage *alphaImage, int mirror) {
    // Only a failure of the main image gives -1.
    if (LoadRasterImage(params, path, memory, memorySize, fromMemory, 0, mirror, image, nullptr, nullptr) == -1)
        return -1;
    // Zeroed up front so the alpha image reads as empty whenever 1 is returned.
    memset(alphaImage, 0, sizeof *alphaImage);
    // alphaSource 0 looks for a sibling file named by AlphaFileName. Any failure there, including
    // no memory for the name, gives 1, and the main image is kept.
    if (alphaSource == 0 && path) {
        size_t len = strlen(path);
        // len + 3 leaves room for "_a" and the terminator, as AlphaFileName requires.
        char *name = static_cast<char *>(TrackedAlloc((int32_t)len + 3, nullptr, 0));
        if (!name) return 1;
        AlphaFileName(path, name);
        int loaded = LoadRasterImage(params, name, nullptr, 0, 0, 0, mirror, alphaImage, nullptr, nullptr);
        TrackedFree(name);
        return loaded == 0 ? 0 : 1;
    }
    // alphaSource 1 decodes the alpha picture from the given memory block. Any other source value,
    // or a missing path or block, gives 1.
    if (alphaSource == 1 && alphaMemory)
        return LoadRasterImage(params, nullptr, alphaMemory, alphaMemorySize, 1, 0, mirror, alphaImage, nullptr,
                               nullptr) == 0
                   ? 0
                   : 1;
    return 1;
}

int AlphaFileName(const char *path, char *out) {
    // The last "." found while stepping over double-byte characters whole.
    const char *dot = nullptr;
    for (const char *p = path; *p;) {
        if (*p == '.') dot = p;
        // A lead byte in the library's character set takes its trail byte with it, so a '.' byte
        // inside a double-byte character is never taken as the dot. A lead byte at the very end
        // steps one.
        p += (IsLeadByte((unsigned char)*p, LibraryCharSet()) && p[1]) ? 2 : 1;
    }
    // With no dot the suffix goes at the end: "IMAGE" -> "IMAGE_a".
    if (!dot) {
        strcpy(out, path);
        strcat(out, "_a");
        return 0;
    }
    // Otherwise "_a" goes before the last dot: "a.b.png" has head 3 and gives "a.b_a.png".
    size_t head = (size_t)(dot - path);
    memcpy(out, path, head);
    memcpy(out + head, "_a", 2);
    strcpy(out + head + 2, dot);
    return 0;
}

} // namespace quill

// JPEG files through libjpeg, read from the stream by a source manager of our
// own. Errors jump back here, where the decompressor is destroyed.
#include "image/decoder_core.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "frame/memory.h"

namespace quill {

namespace {

const int kBufferSize = 4096;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf back;
    int endScan; // the scan whose data ran out; 0 while it lasts
};

void ErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->back, 1);
}

// Library warnings and messages are not shown.
void OutputMessage(j_common_ptr) {}

// Warnings are counted as usual; running out of data in the middle of a scan
// is also remembered, because libjpeg goes on with made-up data after it.
void EmitMessage(j_common_ptr info, int level) {
    ErrorManager *errors = reinterpret_cast<ErrorManager *>(info->err);
    if (level >= 0) return;
    const int code = errors->base.msg_code;
    // The end of the file alone may be the decoder reading ahead; a marker where
    // the scan still needed bits is data that is not there.
    if (code == JWRN_HIT_MARKER && errors->endScan == 0 && info->is_decompressor) {
        const int scan = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
        errors->endScan = scan > 0 ? scan : 1;
    }
    errors->base.num_warnings++;
}

struct SourceManager {
    jpeg_source_mgr base;
    StreamRef *stream;
    JOCTET *buffer;
    int remaining;    // bytes of the stream not yet read
    bool startOfFile; // nothing read yet
};

void InitSource(j_decompress_ptr info) { reinterpret_cast<SourceManager *>(info->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr info) {
    SourceManager *src = reinterpret_cast<SourceManager *>(info->src);
    int n = src->remaining < kBufferSize ? src->remaining : kBufferSize;
    if (n <= 0 || src->stream->ops.read(src->buffer, 1, (size_t)n, src->stream->handle) != n) {
        if (src->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        // A fake end-of-image marker ends a truncated file cleanly.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        src->remaining -= n;
    }
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = (size_t)n;
    src->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
    SourceManager *src = reinterpret_cast<SourceManager *>(info->src);
    while (count > (long)src->base.bytes_in_buffer) {
        count -= (long)src->base.bytes_in_buffer;
        FillInputBuffer(info);
    }
    if (count > 0) {
        src->base.next_input_byte += count;
        src->base.bytes_in_buffer -= (size_t)count;
    }
}

void TermSource(j_decompress_ptr) {}

} // namespace

int DecodeJpeg(StreamRef *stream, RasterImage *image) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    // Kept in volatile storage: longjmp may come back after they changed.
    uint8_t *volatile pixels = nullptr;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = OutputMessage;
    errors.base.emit_message = EmitMessage;
    errors.endScan = 0;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        TrackedFree(pixels);
        return -1;
    }
    jpeg_create_decompress(&info);

    SourceManager *src = static_cast<SourceManager *>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(SourceManager)));
    src->buffer = static_cast<JOCTET *>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, kBufferSize));
    src->stream = stream;
    StreamReader reader = {stream};
    src->remaining = reader.Remaining();
    src->base.init_source = InitSource;
    src->base.fill_input_buffer = FillInputBuffer;
    src->base.skip_input_data = SkipInputData;
    src->base.resync_to_restart = jpeg_resync_to_restart;
    src->base.term_source = TermSource;
    src->base.bytes_in_buffer = 0;
    src->base.next_input_byte = nullptr;
    info.src = &src->base;

    jpeg_read_header(&info, TRUE);
    if (!WithinPixelLimit(info.image_width, info.image_height)) ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    // libjpeg's own whole-picture buffers (progressive files) stay within a
    // few bytes per pixel of the budget; beyond it libjpeg gives up.
    const int64_t workBytes = (int64_t)gImagePixelLimit * 8;
    info.mem->max_memory_to_use = (long)(workBytes < 0x7FFFFFFF ? workBytes : 0x7FFFFFFF);
    // Colour comes out straight as X8R8G8B8 (blue, green, red, 0xFF), the
    // layout of a 32-bit texture, rows written in place in one pass.
    const bool directBgrx = info.out_color_space == JCS_RGB;
    if (directBgrx) info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const int width = (int)info.output_width, height = (int)info.output_height;
    const int components = info.output_components;
    if (components != 1 && components != 4) ERREXIT(&info, JERR_BAD_J_COLORSPACE);
    const int pitch = width * components;
    pixels = AllocPixels(pitch, height, false);
    if (!pixels) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    const bool cmyk = !directBgrx && components == 4;
    JSAMPARRAY row = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                      (JDIMENSION)width * components, 1)
                          : nullptr;
    const bool adobeInverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        uint8_t *out = pixels + (int64_t)info.output_scanline * pitch;
        if (!cmyk) {
            JSAMPROW target = out;
            jpeg_read_scanlines(&info, &target, 1);
            continue;
        }
        jpeg_read_scanlines(&info, row, 1);
        const JSAMPLE *in = row[0];
        // CMYK (stored inverted by most writers, as the Adobe marker says).
        for (int x = 0; x < width; x++) {
            int c = in[x * 4], m = in[x * 4 + 1], y = in[x * 4 + 2], k = in[x * 4 + 3];
            if (!adobeInverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            out[x * 4 + 0] = (uint8_t)(y * k / 255);
            out[x * 4 + 1] = (uint8_t)(m * k / 255);
            out[x * 4 + 2] = (uint8_t)(c * k / 255);
            out[x * 4 + 3] = 0xFF;
        }
    }
    // Data that ends inside the first scan leaves made-up rows below it: refused.
    if (errors.endScan == 1) ERREXIT(&info, JERR_INPUT_EOF);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    memset(&image->format, 0, sizeof image->format);
    if (components == 1) MakeGrayFormat(&image->format);
    else MakeXrgb8Format(&image->format);
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    image->pixels = pixels;
    image->mipCount = 0;
    return 0;
}

} // namespace quill

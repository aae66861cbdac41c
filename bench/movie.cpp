// Movie decoding benchmark: a Theora movie decoded to X8R8G8B8 frames through
// the library (OpenTheora, then AdvanceTheoraFrame by one and FetchTheoraFrame
// for RGB per frame), against the same file decoded by libtheora called
// directly with a plain per-pixel floating-point BT.601 conversion loop, in
// the same run. Prints frames per second of each and the ratio.
//   bench_movie movie.ogv [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <windows.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "bench_util.h"
#include "file/file_layer.h"
#include "movie/theora_decoder.h"
#include "quill.h"

using namespace quill;

namespace {

// The library: every frame of the movie converted once. Frames, or -1.
int LibraryRound(const char *path, uint32_t *checksum) {
    StreamHandle stream = StreamOpen(path, 0, 1, 0);
    if (!stream) return -1;
    FileAccessTable table = CurrentFileAccessTable();
    TheoraDecoder *decoder = OpenTheora(&table, stream, 10, 0);
    if (!decoder) {
        StreamClose(stream);
        return -1;
    }
    TheoraInfo info;
    GetTheoraInfo(decoder, &info);
    const RasterImage *image = TheoraRgbImage(decoder);
    // Frame 0 is converted by the open.
    int frames = 1;
    *checksum += image->pixels[image->pitch * (image->height / 2) + 4 * (image->width / 2)];
    for (int i = 1; i < info.frameCount; i++) {
        AdvanceTheoraFrame(decoder, 1);
        if (FetchTheoraFrame(decoder, 1, 0, nullptr) != 1) break;
        *checksum += image->pixels[image->pitch * (image->height / 2) + 4 * (image->width / 2)];
        frames++;
    }
    CloseTheora(decoder);
    StreamClose(stream);
    return frames;
}

inline uint8_t Clamp(float v) { return (uint8_t)(v <= 0 ? 0 : v >= 255 ? 255 : (int)(v + 0.5f)); }

// The baseline: libtheora straight over the file's bytes and a plain
// conversion loop into a buffer of the same layout. Frames, or -1.
int BaselineRound(const std::string &bytes, uint32_t *checksum) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, (long)bytes.size());
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, (long)bytes.size());
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    th_info info;
    th_comment comment;
    th_setup_info *setup = nullptr;
    th_dec_ctx *decoder = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    int serial = -1, headers = 0, frames = 0;
    std::vector<uint8_t> pixels;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (serial == -1) {
            if (!ogg_page_bos(&page)) break;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            serial = ogg_page_serialno(&page);
        }
        if (ogg_page_serialno(&page) != serial) continue;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) goto done;
                if (++headers == 3) {
                    decoder = th_decode_alloc(&info, setup);
                    pixels.resize((size_t)info.pic_width * info.pic_height * 4);
                }
                continue;
            }
            th_decode_packetin(decoder, &packet, nullptr);
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            const int width = (int)info.pic_width, height = (int)info.pic_height;
            for (int y = 0; y < height; y++) {
                const int ly = y + (int)info.pic_y;
                const uint8_t *luma = planes[0].data + (ptrdiff_t)ly * planes[0].stride + info.pic_x;
                const uint8_t *u = planes[1].data + (ptrdiff_t)(ly >> 1) * planes[1].stride;
                const uint8_t *v = planes[2].data + (ptrdiff_t)(ly >> 1) * planes[2].stride;
                uint8_t *out = &pixels[(size_t)y * width * 4];
                for (int x = 0; x < width; x++) {
                    const int c = (x + (int)info.pic_x) >> 1;
                    const float yy = 1.164f * (luma[x] - 16), uu = u[c] - 128.0f, vv = v[c] - 128.0f;
                    out[4 * x] = Clamp(yy + 2.018f * uu);
                    out[4 * x + 1] = Clamp(yy - 0.391f * uu - 0.813f * vv);
                    out[4 * x + 2] = Clamp(yy + 1.596f * vv);
                    out[4 * x + 3] = 255;
                }
            }
            *checksum += pixels[(size_t)width * 4 * (height / 2) + 4 * (width / 2)];
            frames++;
        }
    }
done:
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    if (serial != -1) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return headers == 3 ? frames : -1;
}

// Frames per second of one round, or -1 when it failed.
template <class F> double FramesPerSecond(F decode, int *frames) {
    const double start = Now();
    *frames = decode();
    const double spent = Now() - start;
    return *frames > 0 ? *frames / spent : -1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_movie movie.ogv [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    BuildYuvTables();
    const std::string bytes = ReadDisk(argv[1]);
    if (bytes.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    uint32_t libraryChecksum = 0, baselineChecksum = 0;
    int libraryFrames = 0, baselineFrames = 0;
    // Taken in turns, so that a busy moment of the machine falls on both.
    double library = 0, baseline = 0;
    for (int i = 0; i < rounds; i++) {
        const double b = FramesPerSecond([&] { return BaselineRound(bytes, &baselineChecksum); }, &baselineFrames);
        const double l = FramesPerSecond([&] { return LibraryRound(argv[1], &libraryChecksum); }, &libraryFrames);
        if (l < 0 || b < 0) {
            fprintf(stderr, "decoding failed\n");
            return 1;
        }
        if (b > baseline) baseline = b;
        if (l > library) library = l;
    }
    printf("movie %s: %d frames, best of %d rounds\n", argv[1], libraryFrames, rounds);
    printf("library (OpenTheora + AdvanceTheoraFrame + FetchTheoraFrame RGB): %8.1f frames/s\n", library);
    printf("libtheora + per-pixel float BT.601 loop:                     %8.1f frames/s (%d frames)\n", baseline,
           baselineFrames);
    printf("ratio library / baseline: %.2f (goal >= 0.9)\n", library / baseline);
    return libraryFrames == baselineFrames ? 0 : 1;
}

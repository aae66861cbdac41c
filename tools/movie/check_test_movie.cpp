// check_test_movie: decodes a test movie made by make_test_movie with the
// reference Theora decoder and Vorbis file reader, and checks it against the
// movies' description (written down here on its own, not shared with the maker):
//
//   check_test_movie NAME FILE
//
// Numbered movies: every frame n decodes, in order, to the picture of n (8 bars
// in the top half giving n mod 256, read at row H/4 from the green channel;
// red, green, blue and grey patches in the bottom half), the keyframes are
// exactly the frames 0, 16, 32, ..., and the frame count, size and rate are the
// stated ones. A sound track must decode to its length of a 440 Hz sine at
// half scale; a movie without one must have no Vorbis stream.
// Prints one line per failure and exits 1 on any.
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum Picture { kNumbered, kAlphaSide, kBusy, kNoVideo };

struct Expected {
    const char *name;
    Picture picture;
    int width, height, fps, frames;
    double soundSeconds;
};

const Expected kExpected[] = {
    {"count_sound.ogv", kNumbered, 160, 128, 15, 90, 6.0},
    {"count_silent.ogv", kNumbered, 160, 128, 15, 90, 0},
    {"count_short.ogv", kNumbered, 160, 128, 15, 30, 0},
    {"vorbis_only.ogg", kNoVideo, 0, 0, 0, 0, 1.0},
    {"alpha_side.ogv", kAlphaSide, 320, 128, 15, 30, 0},
    {"big640.ogv", kBusy, 640, 480, 30, 90, 0},
};

int failures = 0;
// At quality 63 the decoded samples stay within 1 of the exact ones.
const double kMeanError = 0.1, kWorstError = 2;

__attribute__((format(printf, 1, 2))) void Failed(const char *format, ...) {
    std::printf("check_test_movie: ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    failures++;
}

struct Colour {
    int r, g, b;
};

// Studio-range BT.601 back to RGB.
Colour PixelAt(const th_info &info, th_ycbcr_buffer planes, int x, int y) {
    x += info.pic_x;
    y += info.pic_y;
    const double Y = planes[0].data[y * planes[0].stride + x];
    const double U = planes[1].data[(y / 2) * planes[1].stride + x / 2];
    const double V = planes[2].data[(y / 2) * planes[2].stride + x / 2];
    auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : (int)std::lround(v); };
    const double luma = 1.164 * (Y - 16);
    return {clamp(luma + 1.596 * (V - 128)), clamp(luma - 0.391 * (U - 128) - 0.813 * (V - 128)),
            clamp(luma + 2.018 * (U - 128))};
}

bool Near(Colour c, int r, int g, int b) {
    const int tolerance = 12;
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Checks the numbered picture occupying columns [left, left + width) of frame n.
void CheckNumbered(const th_info &info, th_ycbcr_buffer planes, int n, int left, int width, int height) {
    int number = 0;
    for (int k = 0; k < 8; k++) {
        const Colour c = PixelAt(info, planes, left + k * (width / 8) + width / 16, height / 4);
        const bool lit = c.g >= 128;
        number = number * 2 + lit;
        if (!(lit ? Near(c, 255, 255, 255) : Near(c, 0, 0, 0)))
            Failed("frame %d: bar %d is (%d, ...), neither white nor black", n, k, c.g);
    }
    if (number != n % 256) Failed("frame %d shows the number %d", n, number);
    static const Colour patches[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    for (int p = 0; p < 4; p++) {
        const Colour c = PixelAt(info, planes, left + p * (width / 4) + width / 8, height * 3 / 4);
        if (!Near(c, patches[p].r, patches[p].g, patches[p].b))
            Failed("frame %d: bottom patch %d has green %d", n, p, c.g);
    }
}

void CheckAlphaHalf(const th_info &info, th_ycbcr_buffer planes, int n, int left, int width, int height) {
    const int rows[2] = {height / 4, height * 3 / 4}, greys[2] = {255, 64};
    for (int i = 0; i < 2; i++)
        for (int x = left + 4; x < left + width - 4; x += 16) {
            const Colour c = PixelAt(info, planes, x, rows[i]);
            if (!Near(c, greys[i], greys[i], greys[i])) Failed("frame %d: alpha picture is %d at column %d", n, c.g, x);
        }
}

// The picture the description gives for frame n, in RGB.
Colour Expect(const Expected &e, int n, int x, int y) {
    int width = e.width;
    if (e.picture == kAlphaSide) {
        width = e.width / 2;
        if (x >= width) {
            const int grey = y < e.height / 2 ? 255 : 64;
            return {grey, grey, grey};
        }
    }
    if (y < e.height / 2) {
        const int bar = x / (width / 8);
        return (n % 256) & (128 >> bar) ? Colour{255, 255, 255} : Colour{0, 0, 0};
    }
    static const Colour patches[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    return patches[x / (width / 4)];
}

// Compares every sample of the decoded planes with the studio-range BT.601
// values of the expected picture (Y = 16 + .257R + .504G + .098B,
// U = 128 - .148R - .291G + .439B, V = 128 + .439R - .368G - .071B); the
// coding may blur edges a little but must not shift levels.
void CheckPlanes(const Expected &e, const th_info &info, th_ycbcr_buffer planes, int n) {
    double sum[3] = {0, 0, 0}, worst[3] = {0, 0, 0};
    long count[3] = {0, 0, 0};
    for (int y = 0; y < e.height; y++)
        for (int x = 0; x < e.width; x++) {
            const Colour c = Expect(e, n, x, y);
            const double want[3] = {16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b,
                                    128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b,
                                    128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b};
            for (int p = 0; p < 3; p++) {
                if (p > 0 && ((x | y) & 1)) continue;  // one chroma sample per 2 x 2 block
                const int px = (p ? x / 2 : x) + (p ? info.pic_x / 2 : info.pic_x);
                const int py = (p ? y / 2 : y) + (p ? info.pic_y / 2 : info.pic_y);
                const double got = planes[p].data[py * planes[p].stride + px];
                const double error = got - std::lround(want[p]);
                sum[p] += error;
                worst[p] = std::max(worst[p], std::fabs(error));
                count[p]++;
            }
        }
    for (int p = 0; p < 3; p++) {
        if (std::getenv("CHECK_TEST_MOVIE_STATS"))
            std::printf("frame %d plane %d: mean error %.3f, worst %.0f\n", n, p, sum[p] / count[p], worst[p]);
        if (std::fabs(sum[p] / count[p]) > kMeanError || worst[p] > kWorstError)
            Failed("frame %d: plane %d differs from the picture (mean error %d / 100, worst %d)", n, p,
                   (int)std::lround(sum[p] / count[p] * 100), (int)worst[p]);
    }
}

struct Streams {
    bool theora = false, vorbis = false;
};

// Walks the whole file once: finds the Theora stream by its headers and decodes
// every frame of it, noting whether a Vorbis stream exists beside it.
Streams CheckVideo(const Expected &e, const char *path) {
    Streams found;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        Failed("cannot open the file");
        return found;
    }
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state video;
    int videoSerial = -1, headers = 0, frame = 0;
    th_info info;
    th_comment comment;
    th_setup_info *setup = nullptr;
    th_dec_ctx *decoder = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    for (;;) {
        ogg_page page;
        if (ogg_sync_pageout(&sync, &page) != 1) {
            char *buffer = ogg_sync_buffer(&sync, 4096);
            const size_t got = std::fread(buffer, 1, 4096, f);
            if (got == 0) break;
            ogg_sync_wrote(&sync, (long)got);
            continue;
        }
        if (ogg_page_bos(&page)) {
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_packet op;
            if (ogg_stream_packetout(&probe, &op) == 1) {
                if (op.bytes >= 7 && std::memcmp(op.packet, "\x01vorbis", 7) == 0) found.vorbis = true;
                if (videoSerial < 0 && th_decode_headerin(&info, &comment, &setup, &op) > 0) {
                    videoSerial = ogg_page_serialno(&page);
                    found.theora = true;
                    ogg_stream_init(&video, videoSerial);
                    headers = 1;
                    ogg_stream_clear(&probe);
                    continue;
                }
            }
            ogg_stream_clear(&probe);
            continue;
        }
        if (videoSerial < 0 || ogg_page_serialno(&page) != videoSerial) continue;
        ogg_stream_pagein(&video, &page);
        ogg_packet op;
        while (ogg_stream_packetout(&video, &op) == 1) {
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &op) <= 0) {
                    Failed("header packet %d refused", headers);
                    goto done;
                }
                if (++headers == 3) decoder = th_decode_alloc(&info, setup);
                continue;
            }
            if (!decoder) goto done;
            const bool key = th_packet_iskeyframe(&op) == 1;
            if (key != (frame % 16 == 0)) Failed("frame %d: keyframe flag %d", frame, key);
            if (th_decode_packetin(decoder, &op, nullptr) < 0) Failed("frame %d does not decode", frame);
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            if (e.picture == kNumbered) CheckNumbered(info, planes, frame, 0, e.width, e.height);
            if (e.picture == kAlphaSide) {
                CheckNumbered(info, planes, frame, 0, e.width / 2, e.height);
                CheckAlphaHalf(info, planes, frame, e.width / 2, e.width / 2, e.height);
            }
            if (e.picture == kNumbered || e.picture == kAlphaSide) CheckPlanes(e, info, planes, frame);
            frame++;
        }
    }
done:
    if (e.picture == kNoVideo) {
        if (found.theora) Failed("a Theora stream where none should be");
    } else if (!found.theora) {
        Failed("no Theora stream");
    } else {
        if ((int)info.pic_width != e.width || (int)info.pic_height != e.height)
            Failed("picture is %d x %d", info.pic_width, info.pic_height);
        if (info.pixel_fmt != TH_PF_420) Failed("pixel format %d, not 4:2:0", info.pixel_fmt);
        if (info.fps_denominator == 0 || (int)(info.fps_numerator / info.fps_denominator) != e.fps ||
            info.fps_numerator % info.fps_denominator != 0)
            Failed("frame rate %d / %d", info.fps_numerator, info.fps_denominator);
        if (frame != e.frames) Failed("%d frames decoded, %d expected", frame, e.frames);
    }
    if (videoSerial >= 0) ogg_stream_clear(&video);
    if (decoder) th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    std::fclose(f);
    return found;
}

void CheckSound(const Expected &e, const char *path) {
    OggVorbis_File vf;
    if (ov_fopen(path, &vf) != 0) {
        Failed("the Vorbis reader cannot open the file");
        return;
    }
    const vorbis_info *vi = ov_info(&vf, -1);
    if (vi->rate != 44100 || vi->channels != 2) Failed("sound is %d Hz, %d channels", (int)vi->rate, vi->channels);
    const double length = ov_time_total(&vf, -1);
    if (std::fabs(length - e.soundSeconds) > 0.001) Failed("sound lasts %d ms", (int)std::lround(length * 1000));
    // The tone: level (RMS of a half-scale sine is 0.354) and pitch from the
    // rising zero crossings, per channel, over the whole track.
    double sum[2] = {0, 0};
    long crossings[2] = {0, 0}, samples = 0;
    float previous[2] = {0, 0};
    for (;;) {
        float **pcm;
        int section;
        const long got = ov_read_float(&vf, &pcm, 1024, &section);
        if (got < 0) {
            Failed("the sound track does not decode");
            break;
        }
        if (got == 0) break;
        for (int c = 0; c < 2 && c < vi->channels; c++)
            for (long i = 0; i < got; i++) {
                const float s = pcm[c][i];
                sum[c] += (double)s * s;
                if (previous[c] < 0 && s >= 0) crossings[c]++;
                previous[c] = s;
            }
        samples += got;
    }
    if (samples != std::lround(e.soundSeconds * 44100)) Failed("%d samples decoded", (int)samples);
    for (int c = 0; c < 2 && samples > 0; c++) {
        const double rms = std::sqrt(sum[c] / samples);
        const double hz = crossings[c] * 44100.0 / samples;
        if (std::fabs(rms - 0.5 / std::sqrt(2.0)) > 0.01) Failed("channel %d: level %d / 1000", c, (int)(rms * 1000));
        if (std::fabs(hz - 440) > 3) Failed("channel %d: pitch %d Hz", c, (int)std::lround(hz));
    }
    ov_clear(&vf);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_test_movie NAME FILE\n");
        return 2;
    }
    const Expected *e = nullptr;
    for (const Expected &x : kExpected)
        if (std::strcmp(x.name, argv[1]) == 0) e = &x;
    if (!e) {
        std::fprintf(stderr, "check_test_movie: unknown movie name %s\n", argv[1]);
        return 2;
    }
    const Streams found = CheckVideo(*e, argv[2]);
    if (e->soundSeconds > 0) CheckSound(*e, argv[2]);
    else if (found.vorbis) Failed("a Vorbis stream where none should be");
    if (failures) std::printf("check_test_movie: %s: %d failures\n", argv[1], failures);
    return failures ? 1 : 0;
}

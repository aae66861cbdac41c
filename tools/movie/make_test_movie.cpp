// make_test_movie: writes the movies the movie tests play, on the build machine.
//
//   make_test_movie NAME OUTFILE
//
// NAME is one of the movies below. Every numbered movie shows, in frame n:
//   - top half: 8 bars of width W/8; bar k (0 = leftmost) is white when bit
//     (7 - k) of (n mod 256) is set, else black;
//   - bottom half: four equal patches, left to right pure red, green, blue and
//     grey 128, the same in every frame.
// The Ogg files are Theora (4:2:0, quality 63, a keyframe every 16 frames)
// with an optional Vorbis track (44100 Hz stereo, 440 Hz sine at half scale),
// the two streams' pages interleaved by time. The AVI files are uncompressed:
// 24-bit bottom-up DIB rows, or YUY2 with full-range YUV.
// The output is deterministic: the same run writes the same bytes.
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Picture { kNumbered, kAlphaSide, kBusy, kNoVideo };
enum Container { kOgg, kAviRgb24, kAviYuy2 };

struct MovieKind {
    const char *name;
    Container container;
    Picture picture;
    int width, height, fps, frames;
    double soundSeconds;  // 0 = no sound track
};

const MovieKind kMovies[] = {
    {"count_sound.ogv", kOgg, kNumbered, 160, 128, 15, 90, 6.0},
    {"count_silent.ogv", kOgg, kNumbered, 160, 128, 15, 90, 0},
    {"count_short.ogv", kOgg, kNumbered, 160, 128, 15, 30, 0},
    {"vorbis_only.ogg", kOgg, kNoVideo, 0, 0, 0, 0, 1.0},
    {"alpha_side.ogv", kOgg, kAlphaSide, 320, 128, 15, 30, 0},
    {"big640.ogv", kOgg, kBusy, 640, 480, 30, 90, 0},
    {"count_rgb24.avi", kAviRgb24, kNumbered, 160, 128, 15, 30, 0},
    {"count_yuy2.avi", kAviYuy2, kNumbered, 160, 128, 15, 30, 0},
};

const int kSoundRate = 44100;
const int kSoundChannels = 2;
const double kToneHz = 440.0;
const int kKeyframeEvery = 16;
const int kFramesPerPage = 3;

struct Rgb {
    int r, g, b;
};

// The numbered picture of frame n at (x, y) of a width x height frame.
Rgb NumberedPixel(int width, int height, int n, int x, int y) {
    if (y < height / 2) {
        const int bar = x / (width / 8);
        const bool lit = ((n % 256) >> (7 - bar)) & 1;
        return lit ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
    static const Rgb patches[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    return patches[x / (width / 4)];
}

// Busy content for the decoding benchmark: a textured picture of gradients and
// fine pseudo-random grain that slides 4 pixels right and 2 down every frame,
// so that every block carries detail and the frames are coded by motion.
Rgb BusyPixel(int n, int x, int y) {
    const int u = x - 4 * n + 4096, v = y - 2 * n + 4096;
    uint32_t h = (uint32_t)u << 16 | (uint32_t)v;  // a well-mixed hash of the texture position
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    const int grain = (int)(h & 31) - 16;
    auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
    auto ramp = [](int t) { return t % 512 < 256 ? t % 256 : 255 - t % 256; };  // no hard edges
    return {clamp(ramp(u) + grain), clamp(ramp(v) + grain), clamp(ramp((u + v) / 2) + grain)};
}

Rgb PicturePixel(const MovieKind &kind, int n, int x, int y) {
    switch (kind.picture) {
    case kAlphaSide: {
        const int half = kind.width / 2;
        if (x < half) return NumberedPixel(half, kind.height, n, x, y);
        const int grey = y < kind.height / 2 ? 255 : 64;
        return {grey, grey, grey};
    }
    case kBusy: return BusyPixel(n, x, y);
    default: return NumberedPixel(kind.width, kind.height, n, x, y);
    }
}

int ClampByte(double v) {
    const long r = std::lround(v);
    return r < 0 ? 0 : r > 255 ? 255 : (int)r;
}

// Studio-range BT.601, as Theora pictures carry it.
double StudioY(Rgb c) { return 16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b; }
double StudioU(Rgb c) { return 128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b; }
double StudioV(Rgb c) { return 128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b; }

// Full-range BT.601, as the YUY2 AVI carries it.
double FullY(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
double FullU(Rgb c) { return 128 + 0.564 * (c.b - FullY(c)); }
double FullV(Rgb c) { return 128 + 0.713 * (c.r - FullY(c)); }

int Fail(const char *what) {
    std::fprintf(stderr, "make_test_movie: %s\n", what);
    return 1;
}

// ---------------------------------------------------------------- Ogg

struct Page {
    std::vector<unsigned char> bytes;
    double time;  // end time of the last packet finished on the page; -1 = none
};

void AppendPage(std::vector<Page> &pages, const ogg_page &og, double time) {
    Page p;
    p.bytes.assign(og.header, og.header + og.header_len);
    p.bytes.insert(p.bytes.end(), og.body, og.body + og.body_len);
    p.time = time;
    pages.push_back(std::move(p));
}

// A page on which no packet ends belongs with the packet finished on the next
// page of its stream, so it takes that page's time.
void FillPageTimes(std::vector<Page> &pages) {
    double next = 1e30;
    for (size_t i = pages.size(); i-- > 0;) {
        if (pages[i].time < 0) pages[i].time = next;
        else next = pages[i].time;
    }
}

struct StreamPages {
    std::vector<Page> headers;  // first the beginning-of-stream page, then the rest
    std::vector<Page> data;
};

bool EncodeTheora(const MovieKind &kind, StreamPages &out) {
    th_info info;
    th_info_init(&info);
    info.frame_width = (kind.width + 15) & ~15;
    info.frame_height = (kind.height + 15) & ~15;
    info.pic_width = kind.width;
    info.pic_height = kind.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = kind.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = 0;
    info.quality = 63;
    info.keyframe_granule_shift = 6;
    th_enc_ctx *enc = th_encode_alloc(&info);
    if (!enc) return false;
    ogg_uint32_t keyframeEvery = kKeyframeEvery;
    if (th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyframeEvery, sizeof keyframeEvery) != 0 ||
        keyframeEvery != (ogg_uint32_t)kKeyframeEvery) {
        th_encode_free(enc);
        return false;
    }

    ogg_stream_state os;
    ogg_stream_init(&os, 0x51554931);  // fixed serial numbers keep the output deterministic
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    ogg_page og;
    // The identification header alone on the first page, the other two after it.
    int headerCount = 0;
    while (th_encode_flushheader(enc, &comment, &op) > 0) {
        ogg_stream_packetin(&os, &op);
        if (++headerCount == 1)
            while (ogg_stream_flush(&os, &og)) AppendPage(out.headers, og, 0);
    }
    while (ogg_stream_flush(&os, &og)) AppendPage(out.headers, og, 0);
    th_comment_clear(&comment);

    const int cw = info.frame_width / 2, ch = info.frame_height / 2;
    std::vector<unsigned char> yPlane(info.frame_width * info.frame_height, 16);
    std::vector<unsigned char> uPlane(cw * ch, 128), vPlane(cw * ch, 128);
    th_ycbcr_buffer buffer;
    buffer[0] = {(int)info.frame_width, (int)info.frame_height, (int)info.frame_width, yPlane.data()};
    buffer[1] = {cw, ch, cw, uPlane.data()};
    buffer[2] = {cw, ch, cw, vPlane.data()};

    int framesInPage = 0;
    auto flushVideo = [&](bool all) {
        while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            const ogg_int64_t granule = ogg_page_granulepos(&og);
            AppendPage(out.data, og, granule < 0 ? -1 : th_granule_time(enc, granule));
        }
    };
    bool ok = true;
    for (int n = 0; n < kind.frames && ok; n++) {
        for (int y = 0; y < kind.height; y++)
            for (int x = 0; x < kind.width; x++)
                yPlane[y * info.frame_width + x] = (unsigned char)ClampByte(StudioY(PicturePixel(kind, n, x, y)));
        // Chroma of each 2 x 2 block from the mean of its four pixels.
        for (int cy = 0; cy < kind.height / 2; cy++)
            for (int cx = 0; cx < kind.width / 2; cx++) {
                double u = 0, v = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++) {
                        const Rgb c = PicturePixel(kind, n, cx * 2 + dx, cy * 2 + dy);
                        u += StudioU(c);
                        v += StudioV(c);
                    }
                uPlane[cy * cw + cx] = (unsigned char)ClampByte(u / 4);
                vPlane[cy * cw + cx] = (unsigned char)ClampByte(v / 4);
            }
        if (th_encode_ycbcr_in(enc, buffer) != 0) {
            ok = false;
            break;
        }
        const int last = n == kind.frames - 1;
        int got;
        while ((got = th_encode_packetout(enc, last, &op)) > 0) {
            // A keyframe starts a new page, and a page holds at most three
            // frames; large frames still spill over several pages.
            if (th_packet_iskeyframe(&op) == 1 || framesInPage == kFramesPerPage) {
                flushVideo(true);
                framesInPage = 0;
            }
            ogg_stream_packetin(&os, &op);
            framesInPage++;
            flushVideo(false);
        }
        if (got < 0) ok = false;
    }
    flushVideo(true);
    FillPageTimes(out.data);
    ogg_stream_clear(&os);
    th_encode_free(enc);
    th_info_clear(&info);
    return ok;
}

bool EncodeVorbis(double seconds, StreamPages &out) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, kSoundChannels, kSoundRate, 0.4f) != 0) return false;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x51554932);
    ogg_packet id, comments, books;
    vorbis_analysis_headerout(&vd, &vc, &id, &comments, &books);
    ogg_page og;
    ogg_stream_packetin(&os, &id);
    while (ogg_stream_flush(&os, &og)) AppendPage(out.headers, og, 0);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &books);
    while (ogg_stream_flush(&os, &og)) AppendPage(out.headers, og, 0);

    ogg_int64_t pageStart = 0;
    auto flushSound = [&](bool all) {
        while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            const ogg_int64_t granule = ogg_page_granulepos(&og);
            AppendPage(out.data, og, granule < 0 ? -1 : vorbis_granule_time(&vd, granule));
        }
    };
    const long total = std::lround(seconds * kSoundRate);
    const long block = 1024;
    for (long done = 0; done <= total;) {
        const long count = total - done < block ? total - done : block;
        if (count > 0) {
            float **buffer = vorbis_analysis_buffer(&vd, (int)count);
            for (long i = 0; i < count; i++) {
                const float s = (float)(0.5 * std::sin(2 * M_PI * kToneHz * (double)(done + i) / kSoundRate));
                for (int c = 0; c < kSoundChannels; c++) buffer[c][i] = s;
            }
        }
        vorbis_analysis_wrote(&vd, (int)count);  // 0 marks the end of the sound
        done += count;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // Pages of about a quarter of a second, so that the sound's
                // pages sit between the video's as a muxer lays them out.
                const bool full = op.granulepos - pageStart >= kSoundRate / 4;
                if (full) pageStart = op.granulepos;
                flushSound(full);
            }
        }
        if (count == 0) break;
    }
    flushSound(true);
    FillPageTimes(out.data);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

bool WritePages(FILE *f, const std::vector<Page> &pages, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (std::fwrite(pages[i].bytes.data(), 1, pages[i].bytes.size(), f) != pages[i].bytes.size()) return false;
    return true;
}

// Ogg's rule: every stream's first page comes before any other page; then
// the remaining headers, video first; then the data pages merged by time.
bool WriteOgg(const MovieKind &kind, FILE *f) {
    StreamPages video, sound;
    if (kind.picture != kNoVideo && !EncodeTheora(kind, video)) return false;
    if (kind.soundSeconds > 0 && !EncodeVorbis(kind.soundSeconds, sound)) return false;
    std::vector<const StreamPages *> streams;
    if (!video.headers.empty()) streams.push_back(&video);
    if (!sound.headers.empty()) streams.push_back(&sound);
    for (const StreamPages *s : streams)
        if (!WritePages(f, s->headers, 0, 1)) return false;
    for (const StreamPages *s : streams)
        if (!WritePages(f, s->headers, 1, s->headers.size())) return false;
    size_t vi = 0, si = 0;
    while (vi < video.data.size() || si < sound.data.size()) {
        const bool takeVideo = si == sound.data.size() ||
                               (vi < video.data.size() && video.data[vi].time <= sound.data[si].time);
        if (takeVideo ? !WritePages(f, video.data, vi, vi + 1) : !WritePages(f, sound.data, si, si + 1)) return false;
        (takeVideo ? vi : si)++;
    }
    return true;
}

// ---------------------------------------------------------------- AVI

void Put16(std::vector<unsigned char> &b, uint32_t v) {
    b.push_back(v & 255);
    b.push_back((v >> 8) & 255);
}
void Put32(std::vector<unsigned char> &b, uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
void PutTag(std::vector<unsigned char> &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }
void Set32(std::vector<unsigned char> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (v >> (8 * i)) & 255;
}
// Opens a chunk (or a LIST with its type) and returns where its size goes.
size_t OpenChunk(std::vector<unsigned char> &b, const char *tag, const char *listType = nullptr) {
    PutTag(b, tag);
    const size_t at = b.size();
    Put32(b, 0);
    if (listType) PutTag(b, listType);
    return at;
}
void CloseChunk(std::vector<unsigned char> &b, size_t sizeAt) {
    Set32(b, sizeAt, (uint32_t)(b.size() - sizeAt - 4));
    if (b.size() & 1) b.push_back(0);  // chunks start on even offsets
}

std::vector<unsigned char> AviFrame(const MovieKind &kind, int n) {
    std::vector<unsigned char> frame;
    if (kind.container == kAviRgb24) {
        const int pitch = (kind.width * 3 + 3) & ~3;
        frame.assign((size_t)pitch * kind.height, 0);
        for (int row = 0; row < kind.height; row++) {
            const int y = kind.height - 1 - row;  // bottom-up, as DIBs are stored
            for (int x = 0; x < kind.width; x++) {
                const Rgb c = PicturePixel(kind, n, x, y);
                unsigned char *p = &frame[(size_t)row * pitch + x * 3];
                p[0] = (unsigned char)c.b;
                p[1] = (unsigned char)c.g;
                p[2] = (unsigned char)c.r;
            }
        }
    } else {
        frame.assign((size_t)kind.width * 2 * kind.height, 0);
        for (int y = 0; y < kind.height; y++)
            for (int x = 0; x < kind.width; x += 2) {
                const Rgb a = PicturePixel(kind, n, x, y), b = PicturePixel(kind, n, x + 1, y);
                unsigned char *p = &frame[((size_t)y * kind.width + x) * 2];
                p[0] = (unsigned char)ClampByte(FullY(a));
                p[1] = (unsigned char)ClampByte((FullU(a) + FullU(b)) / 2);
                p[2] = (unsigned char)ClampByte(FullY(b));
                p[3] = (unsigned char)ClampByte((FullV(a) + FullV(b)) / 2);
            }
    }
    return frame;
}

bool WriteAvi(const MovieKind &kind, FILE *f) {
    const bool rgb = kind.container == kAviRgb24;
    const uint32_t frameBytes = rgb ? (uint32_t)((kind.width * 3 + 3) & ~3) * kind.height : (uint32_t)kind.width * 2 * kind.height;
    const char *chunkId = rgb ? "00db" : "00dc";
    std::vector<unsigned char> b;
    const size_t riff = OpenChunk(b, "RIFF", "AVI ");
    const size_t hdrl = OpenChunk(b, "LIST", "hdrl");
    const size_t avih = OpenChunk(b, "avih");
    Put32(b, (uint32_t)std::lround(1000000.0 / kind.fps));  // dwMicroSecPerFrame
    Put32(b, frameBytes * kind.fps);                         // dwMaxBytesPerSec
    Put32(b, 0);                                             // dwPaddingGranularity
    Put32(b, 0x10);                                          // dwFlags: AVIF_HASINDEX
    Put32(b, kind.frames);                                   // dwTotalFrames
    Put32(b, 0);                                             // dwInitialFrames
    Put32(b, 1);                                             // dwStreams
    Put32(b, frameBytes);                                    // dwSuggestedBufferSize
    Put32(b, kind.width);
    Put32(b, kind.height);
    for (int i = 0; i < 4; i++) Put32(b, 0);  // dwReserved
    CloseChunk(b, avih);
    const size_t strl = OpenChunk(b, "LIST", "strl");
    const size_t strh = OpenChunk(b, "strh");
    PutTag(b, "vids");
    PutTag(b, rgb ? "DIB " : "YUY2");  // fccHandler
    Put32(b, 0);                       // dwFlags
    Put16(b, 0);                       // wPriority
    Put16(b, 0);                       // wLanguage
    Put32(b, 0);                       // dwInitialFrames
    Put32(b, 1);                       // dwScale
    Put32(b, kind.fps);                // dwRate
    Put32(b, 0);                       // dwStart
    Put32(b, kind.frames);             // dwLength
    Put32(b, frameBytes);              // dwSuggestedBufferSize
    Put32(b, 0xffffffffu);             // dwQuality: default
    Put32(b, 0);                       // dwSampleSize: frames vary
    Put16(b, 0);                       // rcFrame
    Put16(b, 0);
    Put16(b, kind.width);
    Put16(b, kind.height);
    CloseChunk(b, strh);
    const size_t strf = OpenChunk(b, "strf");
    Put32(b, 40);  // BITMAPINFOHEADER
    Put32(b, kind.width);
    Put32(b, kind.height);  // positive: RGB rows are bottom-up
    Put16(b, 1);
    Put16(b, rgb ? 24 : 16);
    if (rgb) Put32(b, 0);  // BI_RGB
    else PutTag(b, "YUY2");
    Put32(b, frameBytes);
    for (int i = 0; i < 4; i++) Put32(b, 0);
    CloseChunk(b, strf);
    CloseChunk(b, strl);
    CloseChunk(b, hdrl);

    const size_t movi = OpenChunk(b, "LIST", "movi");
    const size_t moviType = movi + 4;  // index offsets count from the 'movi' tag
    std::vector<uint32_t> offsets;
    for (int n = 0; n < kind.frames; n++) {
        offsets.push_back((uint32_t)(b.size() - moviType));
        const size_t chunk = OpenChunk(b, chunkId);
        const std::vector<unsigned char> frame = AviFrame(kind, n);
        b.insert(b.end(), frame.begin(), frame.end());
        CloseChunk(b, chunk);
    }
    CloseChunk(b, movi);
    const size_t idx1 = OpenChunk(b, "idx1");
    for (int n = 0; n < kind.frames; n++) {
        PutTag(b, chunkId);
        Put32(b, 0x10);  // AVIIF_KEYFRAME
        Put32(b, offsets[n]);
        Put32(b, frameBytes);
    }
    CloseChunk(b, idx1);
    CloseChunk(b, riff);
    return std::fwrite(b.data(), 1, b.size(), f) == b.size();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_test_movie NAME OUTFILE\nnames:");
        for (const MovieKind &k : kMovies) std::fprintf(stderr, " %s", k.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const MovieKind *kind = nullptr;
    for (const MovieKind &k : kMovies)
        if (std::strcmp(k.name, argv[1]) == 0) kind = &k;
    if (!kind) return Fail("unknown movie name");
    FILE *f = std::fopen(argv[2], "wb");
    if (!f) return Fail("cannot create the output file");
    const bool ok = kind->container == kOgg ? WriteOgg(*kind, f) : WriteAvi(*kind, f);
    if (std::fclose(f) != 0 || !ok) {
        std::remove(argv[2]);
        return Fail("writing the movie failed");
    }
    return 0;
}

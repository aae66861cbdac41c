// The library's Theora decoder as the movie player meets it: the frames it
// hands over after seeks, forward steps and wraps (each test movie draws its
// frame number), its colours against the BT.601 equations applied to planes
// decoded straight with libtheora, its YUV surface, and files that are not
// Theora, cut short, damaged or claiming frames too large to hold.
#include "movie/theora_fixture.h"

#include <math.h>

#include <algorithm>

#include <d3d9.h>

#include "graphics/device.h"

using namespace quill;

namespace {

struct MovieFacts {
    const char *name;
    int width, height, frames;
    double framesPerSecond;
};

// The test movies' sizes, rates and lengths as they were made.
const MovieFacts kMovies[] = {
    {"count_sound.ogv", 160, 128, 90, 15}, {"count_silent.ogv", 160, 128, 90, 15}, {"count_short.ogv", 160, 128, 30, 15},
    {"alpha_side.ogv", 320, 128, 30, 15},  {"big640.ogv", 640, 480, 90, 30},
};

TEST_F(TheoraTest, OpensTheTestMoviesWithTheirSizeRateAndLength) {
    for (const MovieFacts &movie : kMovies) {
        SCOPED_TRACE(movie.name);
        TheoraDecoder *decoder = nullptr;
        WithinDeadline(movie.name, 60000, [&] { decoder = Open(MovieData(movie.name)); });
        ASSERT_NE(decoder, nullptr);
        TheoraInfo info;
        GetTheoraInfo(decoder, &info);
        EXPECT_EQ(info.width, movie.width);
        EXPECT_EQ(info.height, movie.height);
        EXPECT_EQ(info.frameCount, movie.frames);
        EXPECT_DOUBLE_EQ(info.framesPerSecond, movie.framesPerSecond);
        EXPECT_EQ(TheoraWantedFrame(decoder), 0);
        const RasterImage *image = TheoraRgbImage(decoder);
        EXPECT_EQ(image->width, movie.width);
        EXPECT_EQ(image->height, movie.height);
        // Frame 0 is converted by the time the decoder is open.
        if (movie.width <= 320) {
            EXPECT_EQ(ReadNumber(decoder), 0);
        }
        Close(decoder);
    }
}

// The bottom half's patches, left to right: red, green, blue, grey.
void ExpectPatches(const RasterImage &image) {
    const uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    for (int k = 0; k < 4; k++) {
        const int x = k * 40 + 20, y = 96;
        const uint8_t *p = image.pixels + (size_t)y * image.pitch + 4 * x;
        const int r = p[2], g = p[1], b = p[0];
        EXPECT_NEAR(r, (int)(expected[k] >> 16), 12) << "patch " << k;
        EXPECT_NEAR(g, (int)(expected[k] >> 8 & 0xFF), 12) << "patch " << k;
        EXPECT_NEAR(b, (int)(expected[k] & 0xFF), 12) << "patch " << k;
    }
}

TEST_F(TheoraTest, SeeksToAnyFrameAndShowsThatFrame) {
    // Middle frames that are not keyframes, keyframes, the last frame, back to
    // the start, one frame on, and frames beyond both ends (clamped).
    const struct {
        int asked, wanted;
    } seeks[] = {{37, 37}, {0, 0}, {89, 89}, {16, 16}, {15, 15}, {1, 1}, {88, 88}, {47, 47}, {1000, 89}, {-5, 0}, {73, 73}};
    for (const char *name : {"count_sound.ogv", "count_silent.ogv"}) {
        SCOPED_TRACE(name);
        TheoraDecoder *decoder = Open(MovieData(name));
        ASSERT_NE(decoder, nullptr);
        WithinDeadline(name, 60000, [&] {
            for (const auto &seek : seeks) {
                SetTheoraFrame(decoder, seek.asked);
                EXPECT_EQ(TheoraWantedFrame(decoder), seek.wanted) << "asked " << seek.asked;
                EXPECT_EQ(ReadNumber(decoder), seek.wanted) << "asked " << seek.asked;
            }
        });
        ExpectPatches(*TheoraRgbImage(decoder));
        Close(decoder);
    }
}

TEST_F(TheoraTest, SeeksToEveryFrameHoweverThePacketsArePaged) {
    const std::string original = ReadFileBytes(MovieData("count_short.ogv"));
    const std::vector<OggPacketCopy> packets = TheoraPackets(original);
    ASSERT_EQ(packets.size(), 33u); // three headers and 30 frames
    // As made; every packet on a page of its own; packets running across
    // several pages; several frames (and keyframes) on one page.
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {{"original.ogv", original},
                 {"page_each.ogv", PageAgain(packets, 0)},
                 {"page_300.ogv", PageAgain(packets, 300)},
                 {"page_1000.ogv", PageAgain(packets, 1000)},
                 {"page_60000.ogv", PageAgain(packets, 60000)}};
    // Every frame once, in an order that goes back and forth.
    std::vector<int> order;
    for (int i = 0; i < 30; i++) order.push_back((i * 17 + 5) % 30);
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        WriteFileBytes(file.name, file.bytes);
        TheoraDecoder *decoder = Open(file.name);
        ASSERT_NE(decoder, nullptr);
        TheoraInfo info;
        GetTheoraInfo(decoder, &info);
        EXPECT_EQ(info.frameCount, 30);
        WithinDeadline(file.name, 60000, [&] {
            for (int frame : order) {
                SetTheoraFrame(decoder, frame);
                EXPECT_EQ(ReadNumber(decoder), frame);
            }
        });
        Close(decoder);
    }
}

TEST_F(TheoraTest, StepsForwardAcrossTheWrapWithoutMissingOrRepeatingAFrame) {
    TheoraDecoder *decoder = Open(MovieData("count_short.ogv"));
    ASSERT_NE(decoder, nullptr);
    WithinDeadline("stepping", 60000, [&] {
        // Twice around frame by frame, then in steps of 7 (never landing on the
        // same frames twice in a row) three times around.
        std::vector<int> seen = {ReadNumber(decoder)};
        for (int i = 0; i < 60; i++) {
            AdvanceTheoraFrame(decoder, 1);
            seen.push_back(ReadNumber(decoder));
        }
        for (int i = 0; i < 60; i++) EXPECT_EQ(seen[i], i % 30) << "step " << i;
        EXPECT_EQ(seen[60], 0);
        int expected = 0;
        for (int i = 0; i < 13; i++) {
            AdvanceTheoraFrame(decoder, 7);
            expected = (expected + 7) % 30;
            EXPECT_EQ(TheoraWantedFrame(decoder), expected);
            EXPECT_EQ(ReadNumber(decoder), expected) << "step of 7 number " << i;
        }
    });
    Close(decoder);
}

TEST_F(TheoraTest, JumpsForwardPastTheWrapWhileTheStockIsFull) {
    TheoraDecoder *decoder = Open(MovieData("count_silent.ogv"));
    ASSERT_NE(decoder, nullptr);
    WithinDeadline("jumping", 60000, [&] {
        SetTheoraFrame(decoder, 50);
        EXPECT_EQ(ReadNumber(decoder), 50);
        // Wait until the stock holds frames 50 .. 59 and the thread rests.
        while (decoder->state.load() != kTheoraStockFull) Sleep(1);
        // 45 on from 50 is frame 5 of the next time around, behind every stocked frame.
        AdvanceTheoraFrame(decoder, 45);
        EXPECT_EQ(TheoraWantedFrame(decoder), 5);
        EXPECT_EQ(ReadNumber(decoder), 5);
        // More than the whole movie at once.
        AdvanceTheoraFrame(decoder, 200);
        EXPECT_EQ(TheoraWantedFrame(decoder), 25);
        EXPECT_EQ(ReadNumber(decoder), 25);
    });
    Close(decoder);
}

TEST_F(TheoraTest, LoopsAMovieShorterThanItsStock) {
    // count_short.ogv's first six frames alone: fewer frames than stock slots.
    std::vector<OggPacketCopy> packets = TheoraPackets(ReadFileBytes(MovieData("count_short.ogv")));
    ASSERT_GT(packets.size(), 9u);
    packets.resize(3 + 6);
    WriteFileBytes("six.ogv", PageAgain(packets, 1000));
    TheoraDecoder *decoder = Open("six.ogv");
    ASSERT_NE(decoder, nullptr);
    TheoraInfo info;
    GetTheoraInfo(decoder, &info);
    EXPECT_EQ(info.frameCount, 6);
    WithinDeadline("looping", 60000, [&] {
        for (int i = 1; i <= 20; i++) {
            AdvanceTheoraFrame(decoder, 1);
            EXPECT_EQ(ReadNumber(decoder), i % 6) << "step " << i;
        }
        // Once every frame is stocked, once each, the thread rests.
        while (decoder->state.load() != kTheoraStockFull) Sleep(1);
    });
    int stocked[6] = {};
    for (int i = 0; i < decoder->stockSize; i++)
        if (decoder->stock[i].valid.load()) {
            ASSERT_GE(decoder->stock[i].frame, 0);
            ASSERT_LT(decoder->stock[i].frame, 6);
            stocked[decoder->stock[i].frame]++;
        }
    for (int frame = 0; frame < 6; frame++) EXPECT_EQ(stocked[frame], 1) << "frame " << frame;
}

// count_short.ogv with its identification header claiming another frame and
// picture size (macroblocks across and down, picture width and height, and
// the picture's offsets as the header stores them: y from the bottom).
std::string WithFrameSize(int blocksAcross, int blocksDown, int pictureWidth, int pictureHeight, int offsetX = 0,
                          int offsetY = 0) {
    std::vector<OggPacketCopy> packets = TheoraPackets(ReadFileBytes(MovieData("count_short.ogv")));
    std::string &id = packets[0].bytes;
    id[10] = (char)(blocksAcross >> 8);
    id[11] = (char)blocksAcross;
    id[12] = (char)(blocksDown >> 8);
    id[13] = (char)blocksDown;
    for (int i = 0; i < 3; i++) {
        id[14 + i] = (char)(pictureWidth >> (16 - 8 * i));
        id[17 + i] = (char)(pictureHeight >> (16 - 8 * i));
    }
    id[20] = (char)offsetX;
    id[21] = (char)offsetY;
    return PageAgain(packets, 4000);
}

// The BT.601 equations in floating point.
void ExpectBt601(const ReferenceFrame &reference, const RasterImage &image, const char *what) {
    const th_info &info = reference.info;
    ASSERT_EQ(image.width, (int)info.pic_width);
    ASSERT_EQ(image.height, (int)info.pic_height);
    const int shiftX = info.pixel_fmt == TH_PF_444 ? 0 : 1, shiftY = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    int worst = 0, bad = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const int lx = x + (int)info.pic_x, ly = y + (int)info.pic_y;
            const double luma = reference.plane[0][(size_t)ly * reference.width[0] + lx];
            const size_t c = (size_t)(ly >> shiftY) * reference.width[1] + (lx >> shiftX);
            const double u = reference.plane[1][c] - 128.0, v = reference.plane[2][c] - 128.0;
            const double yy = 1.164 * (luma - 16);
            const double rgb[3] = {yy + 1.596 * v, yy - 0.391 * u - 0.813 * v, yy + 2.018 * u};
            const uint8_t *p = image.pixels + (size_t)y * image.pitch + 4 * x;
            const int got[3] = {p[2], p[1], p[0]};
            for (int k = 0; k < 3; k++) {
                const int want = (int)lround(std::min(255.0, std::max(0.0, rgb[k])));
                const int off = abs(got[k] - want);
                worst = std::max(worst, off);
                if (off > 1 && bad++ < 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << k << " is " << got[k]
                                  << ", the equations give " << rgb[k];
            }
            if (p[3] != 255 && bad++ < 5) ADD_FAILURE() << what << ": alpha " << (int)p[3];
        }
    EXPECT_LE(worst, 1) << what;
}

TEST_F(TheoraTest, ConvertsFramesWithTheBt601Equations) {
    // The busy 640 x 480 movie has every level of Y, U and V in it; the
    // numbered movie has pure colours with the encoder's ringing beside them.
    // Pictures of odd sizes and at odd offsets inside the coded frame (the
    // numbered movie's header changed) have their edges and corners converted
    // too; 159 x 127 stays at the frame's top left corner (1 row from the bottom).
    WriteFileBytes("odd_size.ogv", WithFrameSize(10, 8, 159, 127, 0, 1));
    WriteFileBytes("odd_offset.ogv", WithFrameSize(10, 8, 150, 120, 3, 5));
    const struct {
        std::string path;
        std::vector<int> frames;
    } movies[] = {{MovieData("big640.ogv"), {0, 45, 89}},
                  {MovieData("count_sound.ogv"), {37}},
                  {"odd_size.ogv", {13}},
                  {"odd_offset.ogv", {0, 22}}};
    for (const auto &movie : movies) {
        SCOPED_TRACE(movie.path);
        const std::vector<ReferenceFrame> reference = ReferenceFrames(ReadFileBytes(movie.path), movie.frames);
        TheoraDecoder *decoder = Open(movie.path);
        ASSERT_NE(decoder, nullptr);
        for (size_t i = 0; i < movie.frames.size(); i++) {
            WithinDeadline("seek", 60000, [&] {
                SetTheoraFrame(decoder, movie.frames[i]);
                // Frame 0 was converted when the decoder opened.
                EXPECT_TRUE(FetchTheoraFrame(decoder, 1, 0, nullptr) == 1 || decoder->rgbDone.load());
            });
            ExpectBt601(reference[i], *TheoraRgbImage(decoder), movie.path.c_str());
        }
        Close(decoder);
    }
}

// The decoded planes of a 160 x 128 frame against what a YV12, YUY2 or UYVY
// surface holds. The number of differing samples.
int CompareSurface(IDirect3DSurface9 *surface, const ReferenceFrame &r) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 160u);
    EXPECT_EQ(desc.Height, 128u);
    D3DLOCKED_RECT locked;
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
        ADD_FAILURE() << "the surface cannot be locked";
        return -1;
    }
    const uint8_t *bits = static_cast<const uint8_t *>(locked.pBits);
    int mismatches = 0;
    auto expect = [&](int got, int want, const char *plane, int x, int y) {
        if (got != want && mismatches++ < 5)
            ADD_FAILURE() << plane << " at (" << x << ", " << y << ") is " << got << ", decoded " << want
                          << " (surface format " << std::hex << desc.Format << std::dec << ")";
    };
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 160; x++) {
            const int luma = r.plane[0][(size_t)y * r.width[0] + x];
            const int u = r.plane[1][(size_t)(y / 2) * r.width[1] + x / 2];
            const int v = r.plane[2][(size_t)(y / 2) * r.width[2] + x / 2];
            if (desc.Format == (D3DFORMAT)MAKEFOURCC('Y', 'V', '1', '2')) {
                expect(bits[(size_t)y * locked.Pitch + x], luma, "Y", x, y);
                const uint8_t *vPlane = bits + (size_t)locked.Pitch * 128;
                const uint8_t *uPlane = vPlane + (size_t)(locked.Pitch / 2) * 64;
                expect(vPlane[(size_t)(y / 2) * (locked.Pitch / 2) + x / 2], v, "V", x, y);
                expect(uPlane[(size_t)(y / 2) * (locked.Pitch / 2) + x / 2], u, "U", x, y);
            } else {
                const uint8_t *pair = bits + (size_t)y * locked.Pitch + 4 * (x / 2);
                const bool yuy2 = desc.Format == D3DFMT_YUY2;
                expect(pair[yuy2 ? 2 * (x & 1) : 2 * (x & 1) + 1], luma, "Y", x, y);
                expect(pair[yuy2 ? 1 : 0], u, "U", x, y);
                expect(pair[yuy2 ? 3 : 2], v, "V", x, y);
            }
        }
    surface->UnlockRect();
    return mismatches;
}

TEST_F(TheoraTest, WritesTheWantedFrameIntoTheYuvSurface) {
    const std::vector<ReferenceFrame> reference = ReferenceFrames(ReadFileBytes(MovieData("count_short.ogv")), {21, 26});
    TheoraDecoder *decoder = Open(MovieData("count_short.ogv"));
    ASSERT_NE(decoder, nullptr);
    if (!TheoraYuvSurface(decoder)) {
        Close(decoder);
        GTEST_SKIP() << "the device gives no YV12, YUY2 or UYVY surface";
    }
    WithinDeadline("seek", 60000, [&] { SetTheoraFrame(decoder, 21); });
    ASSERT_EQ(FetchTheoraFrame(decoder, 0, 1, nullptr), 1);
    EXPECT_EQ(CompareSurface(TheoraYuvSurface(decoder), reference[0]), 0);
    // The device going away takes the surface; made again, it gets the next frame.
    ReleaseTheoraSurface(decoder);
    EXPECT_EQ(TheoraYuvSurface(decoder), nullptr);
    RestoreTheoraSurface(decoder);
    ASSERT_NE(TheoraYuvSurface(decoder), nullptr);
    AdvanceTheoraFrame(decoder, 5);
    WithinDeadline("fetch", 60000, [&] { EXPECT_EQ(FetchTheoraFrame(decoder, 0, 1, nullptr), 1); });
    EXPECT_EQ(CompareSurface(TheoraYuvSurface(decoder), reference[1]), 0);
    Close(decoder);
}

TEST_F(TheoraTest, WritesEachYuvLayoutTheDeviceOffers) {
    const std::vector<ReferenceFrame> reference = ReferenceFrames(ReadFileBytes(MovieData("count_short.ogv")), {9});
    TheoraDecoder *decoder = Open(MovieData("count_short.ogv"));
    ASSERT_NE(decoder, nullptr);
    WithinDeadline("seek", 60000, [&] { SetTheoraFrame(decoder, 9); });
    int written = 0;
    for (D3DFORMAT format : {(D3DFORMAT)MAKEFOURCC('Y', 'V', '1', '2'), D3DFMT_YUY2, D3DFMT_UYVY}) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << format);
        // The decoder's surface swapped for one of this layout.
        IDirect3DSurface9 *surface = nullptr;
        if (FAILED(gGraphics.device->CreateOffscreenPlainSurface(160, 128, format, D3DPOOL_DEFAULT, &surface, nullptr)))
            continue;
        DestroyTheoraSurface(decoder);
        decoder->yuvSurface = surface;
        decoder->yuvFormat = (unsigned long)format;
        decoder->yuvDone.store(0);
        ASSERT_EQ(FetchTheoraFrame(decoder, 0, 1, nullptr), 1);
        EXPECT_EQ(CompareSurface(surface, reference[0]), 0);
        written++;
    }
    if (written < 2) GTEST_SKIP() << "the device offers " << written << " of the three YUV layouts";
    Close(decoder);
}

TEST_F(TheoraTest, LeavesFilesWithoutATheoraStreamAloneAndQuiet) {
    WriteFileBytes("text.ogv", "not a movie at all\r\n");
    WriteFileBytes("empty.ogv", "");
    WriteFileBytes("short.ogv", "Ogg");
    WriteFileBytes("zeros.ogv", "OggS" + std::string(100000, '\0'));
    const std::string log = ReadFileBytes("Log.txt");
    for (const std::string &path : {MovieData("vorbis_only.ogg"), MovieData("count_rgb24.avi"), std::string("text.ogv"),
                                    std::string("empty.ogv"), std::string("short.ogv"), std::string("zeros.ogv")}) {
        SCOPED_TRACE(path);
        TheoraDecoder *decoder = nullptr;
        WithinDeadline(path.c_str(), 60000, [&] { decoder = Open(path); });
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(TrackedBlockCount(), blocksBefore_);
    }
    // Not a Theora movie is no failure of its own: the caller tries other ways.
    EXPECT_EQ(ReadFileBytes("Log.txt"), log);
}

TEST_F(TheoraTest, RefusesFramesLargerThanItCanHold) {
    const struct {
        int across, down, width, height;
        bool opens;
    } cases[] = {
        {65535, 65535, 65535, 65535, false}, // the most the header can say
        {4096, 4096, 65536 - 1, 65536 - 1, false},
        {1025, 1, 16400, 16, false}, // one macroblock wider than 16384
        {512, 513, 8192, 8208, false}, // each side fits, the area does not
        {1024, 1, 16384, 16, true},   // 16384 across is still taken
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.across << " x " << c.down << " macroblocks");
        WriteFileBytes("sized.ogv", WithFrameSize(c.across, c.down, c.width, c.height));
        TheoraDecoder *decoder = nullptr;
        WithinDeadline("open", 60000, [&] { decoder = Open("sized.ogv"); });
        EXPECT_EQ(decoder != nullptr, c.opens);
        char line[128];
        snprintf(line, sizeof line, "Theora ムービーのフレームサイズ %d x %d は扱えません", c.across * 16, c.down * 16);
        EXPECT_EQ(FindLogLine(ReadLog(), line) >= 0, !c.opens) << line;
        if (decoder) {
            TheoraInfo info;
            GetTheoraInfo(decoder, &info);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.frameCount, 30);
            // The packets do not fit the size the header claims; stepping
            // through them still ends.
            WithinDeadline("steps", 60000, [&] {
                for (int i = 0; i < 3; i++) {
                    AdvanceTheoraFrame(decoder, 1);
                    FetchTheoraFrame(decoder, 1, 1, nullptr);
                }
            });
            Close(decoder);
        }
        EXPECT_EQ(TrackedBlockCount(), blocksBefore_);
    }
}

// Byte offsets of the pages of an Ogg file.
std::vector<size_t> PageOffsets(const std::string &file) {
    std::vector<size_t> offsets;
    for (size_t at = file.find("OggS"); at != std::string::npos && at + 27 <= file.size(); at = file.find("OggS", at + 1))
        offsets.push_back(at);
    return offsets;
}

TEST_F(TheoraTest, CutAndDamagedFilesAreRefusedOrEndEarly) {
    const std::string good = ReadFileBytes(MovieData("count_short.ogv"));
    const std::vector<size_t> pages = PageOffsets(good);
    ASSERT_GT(pages.size(), 10u);
    const size_t middlePage = pages[pages.size() / 2];
    struct Case {
        std::string name, bytes;
        bool opens;
        bool framesNumbered; // frame n of the index shows number n
    };
    std::vector<Case> cases = {
        {"cut_in_first_page", good.substr(0, 40), false, false},
        {"cut_after_first_page", good.substr(0, pages[1]), false, false},
        {"cut_in_headers", good.substr(0, pages[2] + 10), false, false},
        {"cut_in_the_middle", good.substr(0, middlePage + 50), true, true},
        {"cut_before_last_page", good.substr(0, pages.back()), true, true},
        {"cut_in_last_page", good.substr(0, good.size() - 7), true, true},
    };
    // A page whose checksum is wrong (a flipped body byte) is skipped.
    std::string badCrc = good;
    badCrc[middlePage + 40] ^= 0x55;
    cases.push_back({"bad_checksum", badCrc, true, false});
    // A page whose segment count runs past the data that follows.
    std::string badCount = good;
    badCount[middlePage + 26] = (char)255;
    cases.push_back({"bad_segment_count", badCount, true, false});
    // Garbage between pages.
    std::string garbage = good;
    garbage.insert(middlePage, std::string(3000, 'x') + "OggS" + std::string(40, '\xff'));
    cases.push_back({"garbage_between_pages", garbage, true, true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.name + ".ogv";
        WriteFileBytes(path, c.bytes);
        WithinDeadline(c.name.c_str(), 60000, [&] {
            TheoraDecoder *decoder = Open(path);
            EXPECT_EQ(decoder != nullptr, c.opens);
            if (!decoder) return;
            TheoraInfo info;
            GetTheoraInfo(decoder, &info);
            EXPECT_GE(info.frameCount, 1);
            EXPECT_LE(info.frameCount, 30);
            for (int frame = info.frameCount - 1; frame >= 0; frame -= 3) {
                SetTheoraFrame(decoder, frame);
                const int number = ReadNumber(decoder);
                if (c.framesNumbered) {
                    EXPECT_EQ(number, frame);
                }
            }
            for (int i = 0; i < 2 * info.frameCount; i++) {
                AdvanceTheoraFrame(decoder, 1);
                const int number = ReadNumber(decoder);
                if (c.framesNumbered) {
                    EXPECT_EQ(number, TheoraWantedFrame(decoder));
                }
            }
            Close(decoder);
        });
        EXPECT_EQ(TrackedBlockCount(), blocksBefore_);
    }
}

} // namespace

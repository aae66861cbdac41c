// Movies through DirectShow: AVI files made at set-up (numbered frames, four
// colour patches in the bottom half) played through the library's renderer
// into a movie record of the test's own, with the library started as a
// program starts it. The renderer's media checks and sample conversion are
// also driven directly with crafted types and samples.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/archive_format.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "movie/dshow_movie.h"
#include "movie/movie_renderer.h"
#include "quill.h"
#include "sound/sound_decoder.h"

using namespace quill;

namespace {

// Joins the folder that QUILL_MOVIE_DATA names and the file name with a forward slash, giving the
// path of a movie made at set-up.
std::string MovieData(const char *name) { return std::string(QUILL_MOVIE_DATA) + "/" + name; }

// Every made movie shares this size and length. The number bars and patch centres sampled below
// are placed from kWidth and kHeight.
const int kWidth = 160, kHeight = 128, kFrames = 30;
// 10000000 / 15 truncates to 666666, so 30 frames come to 19999980 units, about 2 s. The checks
// against it allow a unit or a frame of slack.
const int64_t kFrameTime = 10000000 / 15; // 100 ns units at 15 frames a second

struct Rgb {
    // Plain ints, so a wrong value, even one outside 0..255, shows in a failure message exactly as
    // it is.
    int r, g, b;
};

// The bottom patches, left to right, as the movies were made.
const Rgb kPatches[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};

// A colour through full-range BT.601 YUV and back, rounded as the movie maker
// rounds the YUV values: the colour a YUY2 frame of it should show.
Rgb ThroughYuv(Rgb c) {
    // Rounds half up and pins to 0..255. It serves both for the YUV values and for the colour on
    // the way back.
    auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : (int)floor(v + 0.5); };
    double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    // Red as a worked example: y = 76.245, so Y = 76, U = 85 and V = 255 after clamping. Back
    // again, R = 254.05 rounds to 254, G = 0.11 to 0 and B = -0.20 to 0, so a YUY2 movie should
    // show red as 254,0,0.
    int Y = clamp(y), U = clamp(128 + 0.564 * (c.b - y)), V = clamp(128 + 0.713 * (c.r - y));
    return {clamp(Y + 1.402 * (V - 128)), clamp(Y - 0.344 * (U - 128) - 0.714 * (V - 128)),
            clamp(Y + 1.772 * (U - 128))};
}

// One pixel of the frame the callback was handed, by its pixel format.
Rgb FramePixel(const RasterImage &frame, int x, int y) {
    // Rows lie pitch bytes apart and pixels pixelBytes apart, so the same code reads both 24-bit
    // and 32-bit frames.
    const uint8_t *p = frame.pixels + (size_t)y * frame.pitch + (size_t)x * frame.format.pixelBytes;
    uint32_t v = 0;
    // Gathers the pixel's bytes little-endian, with the first byte lowest, so the masks apply as
    // the format states them.
    for (int i = 0; i < frame.format.pixelBytes; i++) v |= (uint32_t)p[i] << (8 * i);
    const PixelFormatInfo &f = frame.format;
    // Each channel is its masked field shifted down. It is not rescaled, so the patch colours only
    // compare directly when the fields are 8 bits wide.
    return {(int)((v & f.redMask) >> f.redShift), (int)((v & f.greenMask) >> f.greenShift),
            (int)((v & f.blueMask) >> f.blueShift)};
}

// What the callback saw of one frame.
struct SeenFrame {
    // Read from eight bars with the leftmost as the highest bit. It stays 0 when the frame had the
    // wrong size or no pixels.
    int number; // from the bars of the top half
    Rgb patches[4];
    // Kept for every frame, so the test can check that each frame the callback got had the
    // expected size, pitch and depth, not only the first.
    int width, height, pitch, bitDepth;
};

// Global because the callback is a plain function with no pointer back to the test. The fixture
// clears it on set-up, and tests that play several movies clear it again before each one.
std::vector<SeenFrame> gSeen;

// The movie callback. It copies out at once what the checks need, since the pixels are only read
// here, and returns 0.
int RecordFrame(MovieRecord *movie, int data) {
    // 77 is the callbackData that TestMovie stores, so this proves the record's data reaches the
    // callback.
    EXPECT_EQ(data, 77);
    const RasterImage &frame = movie->frame;
    SeenFrame seen = {};
    seen.width = frame.width;
    seen.height = frame.height;
    seen.pitch = frame.pitch;
    seen.bitDepth = frame.format.bitDepth;
    // Only a frame of the made size is sampled. Any other frame is recorded with zeros, so the
    // size checks report it rather than the sampling reading outside the frame.
    if (frame.width == kWidth && frame.height == kHeight && frame.pixels) {
        // For 160 x 128, bar k is sampled at x = 20k + 10 on row 32, and a green level of 128 or
        // more sets bit 7 - k. For example, frame 5 has bars 5 and 7 lit, counting from 0 at the
        // left.
        for (int k = 0; k < 8; k++)
            if (FramePixel(frame, k * kWidth / 8 + kWidth / 16, kHeight / 4).g >= 128) seen.number |= 1 << (7 - k);
        // Patch i is sampled at its centre, x = 40i + 20, on row 96 in the bottom half.
        for (int i = 0; i < 4; i++) seen.patches[i] = FramePixel(frame, i * kWidth / 4 + kWidth / 8, kHeight * 3 / 4);
    }
    gSeen.push_back(seen);
    return 0;
}

// A movie record as a fresh handle starts, for the DirectShow calls alone.
struct TestMovie {
    // Zeroed first, so every field the DirectShow calls read starts empty, null or 0.
    MovieRecord record;
    TestMovie() {
        memset(&record, 0, sizeof record);
        record.sound = -1;
        // The first test expects a movie in playType 1 to pause at its end. The looping test
        // switches to 2 after opening.
        record.playType = 1;
        record.paused = 1;
        record.callback = RecordFrame;
        record.callbackData = 77;
    }
};

// Names of the temporary folder's files.
std::vector<std::string> TempFiles() {
    // GetTempPathA returns the folder with a trailing backslash, so appending * lists what lies
    // directly inside it.
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((std::string(folder) + "*").c_str(), &found);
    // A folder that cannot be listed gives an empty list, which then compares equal before and
    // after.
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        // Folders are left out, so only files count as leftovers.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    return names;
}

// Counts every line of the library log that contains text. Tests compare the count before and
// after a call, so lines from earlier calls cancel out.
int CountLogText(const std::string &text) {
    int n = 0;
    for (const LogLine &line : ReadLog())
        if (line.text.find(text) != std::string::npos) n++;
    return n;
}

class DirectShowMovie : public ::testing::Test {
  protected:
    // Each test starts the library windowed with its own caption, as a program would. gSeen is
    // emptied because it outlives each test.
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillMovieDirectShow");
        ASSERT_EQ(LibraryStartup(), 0);
        gSeen.clear();
    }
    // Shutting down after each test gives the next one a fresh library.
    void TearDown() override { LibraryShutdown(); }

    // Updates the movie as a program's loop would until `done` holds or the
    // deadline passes; true when it held.
    template <class Done> bool PlayUntil(MovieRecord *movie, Done done, DWORD ms = 40000) {
        // The unsigned subtraction keeps the elapsed time right even if the tick count wraps
        // during the loop.
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            // done is checked after each update, so a frame handed over by that very update
            // already counts.
            EXPECT_EQ(UpdateDirectShowMovie(movie), 0);
            if (done()) return true;
            // Messages are pumped between updates as a program's loop would. The 5 ms sleep keeps
            // the loop from spinning.
            PumpMessages();
            Sleep(5);
        }
        return false;
    }

    static void ExpectPatches(const SeenFrame &seen, bool viaYuv) {
        for (int i = 0; i < 4; i++) {
            // YUY2 movies are compared with the colour after the YUV round trip, within 1. RGB24
            // movies are compared with the colour as made, exactly.
            Rgb want = viaYuv ? ThroughYuv(kPatches[i]) : kPatches[i];
            const Rgb &got = seen.patches[i];
            int slack = viaYuv ? 1 : 0;
            EXPECT_TRUE(abs(got.r - want.r) <= slack && abs(got.g - want.g) <= slack && abs(got.b - want.b) <= slack)
                << "frame " << seen.number << " patch " << i << ": got " << got.r << "," << got.g << "," << got.b
                << " want " << want.r << "," << want.g << "," << want.b;
        }
    }
};

struct AviCase {
    const char *file;
    bool viaYuv;     // YUY2: colours within 1 of the full-range equations
    int bitDepth;    // of the frame handed to the callback
    int pitch;
};
// RGB24 frames reach the callback as 24-bit rows of 160 * 3 = 480 bytes. YUY2 frames arrive
// converted to 32-bit rows of 640 bytes.
const AviCase kAviCases[] = {
    {"count_rgb24.avi", false, 24, kWidth * 3},
    {"count_yuy2.avi", true, 32, kWidth * 4},
};

TEST_F(DirectShowMovie, PlaysFramesInOrderRightWayUpAndStopsAtTheEnd) {
    for (const AviCase &c : kAviCases) {
        SCOPED_TRACE(c.file);
        // Cleared for each movie, because the fixture clears it only once per test.
        gSeen.clear();
        TestMovie movie;
        MovieRecord *m = &movie.record;
        ASSERT_EQ(OpenDirectShowMovie(m, MovieData(c.file).c_str()), 0);
        EXPECT_EQ(m->width, kWidth);
        EXPECT_EQ(m->height, kHeight);
        // A movie on disk plays from its own file, with no temporary copy.
        EXPECT_EQ(m->tempFileUsed, 0);
        EXPECT_NEAR((double)DirectShowFrameTime(m), (double)kFrameTime, 1.0);
        // 30 frames at 15 a second is 2 s, or 20000000 units, allowed within one frame.
        EXPECT_NEAR((double)m->duration, (double)kFrames * kFrameTime, (double)kFrameTime);
        EXPECT_NEAR((double)m->stopPosition, (double)m->duration, (double)kFrameTime);

        // Paused, the graph shows its first frame and holds it.
        ASSERT_EQ(PauseDirectShowMovie(m), 0);
        // Pausing alone must hand over a frame, and that frame must be frame 0.
        ASSERT_TRUE(PlayUntil(m, [&] { return !gSeen.empty(); }));
        EXPECT_EQ(gSeen.front().number, 0) << "the movie starts at its beginning";
        DWORD runAt = GetTickCount();
        ASSERT_EQ(RunDirectShowMovie(m), 0);
        // The record is marked as playing by hand. Reaching the end must then set paused back to 1
        // and wasPlaying to 0, which the wait below and the checks after it look for.
        m->paused = 0;
        m->wasPlaying = 1;
        EXPECT_TRUE(PlayUntil(m, [&] { return m->paused == 1; })) << "frames seen: " << gSeen.size();
        // Frames are shown at their times: the 2 s movie cannot end sooner
        // (less a tick of the millisecond clock).
        EXPECT_GE(GetTickCount() - runAt, (DWORD)(kFrames * 1000 / 15 - 20));
        // The end comes once the last frame has been handed over.
        ASSERT_FALSE(gSeen.empty());
        // The last frame handed over is frame 29, so the end is not declared before the final
        // frame has been delivered.
        EXPECT_EQ(gSeen.back().number, kFrames - 1);
        EXPECT_EQ(m->wasPlaying, 0);
        // At the end the reported position has reached the stop position.
        EXPECT_GE(DirectShowPosition(m), m->stopPosition);

        // At least two frames are needed so the ordering check below compares something.
        ASSERT_GE(gSeen.size(), 2u);
        for (size_t i = 0; i < gSeen.size(); i++) {
            const SeenFrame &seen = gSeen[i];
            EXPECT_EQ(seen.width, kWidth);
            EXPECT_EQ(seen.height, kHeight);
            EXPECT_EQ(seen.bitDepth, c.bitDepth);
            EXPECT_EQ(seen.pitch, c.pitch);
            if (i > 0) {
                // Strictly increasing but not consecutive: a late frame may be dropped, but none
                // may come twice or out of order.
                EXPECT_GT(seen.number, gSeen[i - 1].number) << "frame " << i << " of those seen";
            }
            ExpectPatches(seen, c.viaYuv);
        }
        CloseDirectShowMovie(m);
        // After closing, the graph, the renderer and the frame buffer are all nulled, and no
        // filter the movie made is still counted.
        EXPECT_EQ(m->graph, nullptr);
        EXPECT_EQ(m->renderer, nullptr);
        EXPECT_EQ(m->frame.pixels, nullptr);
        EXPECT_EQ(CountDirectShowFilters(), 0) << "the renderer outlived its graph";
    }
}

TEST_F(DirectShowMovie, LoopingMovieStartsAgainFromItsBeginning) {
    TestMovie movie;
    MovieRecord *m = &movie.record;
    ASSERT_EQ(OpenDirectShowMovie(m, MovieData("count_rgb24.avi").c_str()), 0);
    // Set after opening and before running, so the movie loops instead of pausing at its end.
    m->playType = 2;
    ASSERT_EQ(RunDirectShowMovie(m), 0);
    m->paused = 0;
    m->wasPlaying = 1;
    // A late frame, then one from the start again.
    size_t wrapAt = 0;
    // The lambda finds the first drop in frame number once and keeps it. It then waits for three
    // frames from the drop on, so gSeen[wrapAt + 2] exists below.
    bool wrapped = PlayUntil(m, [&] {
        for (size_t i = 1; i < gSeen.size() && !wrapAt; i++)
            if (gSeen[i].number < gSeen[i - 1].number) wrapAt = i;
        return wrapAt != 0 && gSeen.size() >= wrapAt + 3;
    });
    ASSERT_TRUE(wrapped) << "frames seen: " << gSeen.size();
    // The frame just before the drop must be 29.
    EXPECT_EQ(gSeen[wrapAt - 1].number, kFrames - 1) << "the first pass ran to its last frame";
    // The second pass starts at the beginning (a busy machine may hand over
    // a later frame of it first).
    EXPECT_LT(gSeen[wrapAt].number, kFrames / 3);
    // Two frames later the number has grown, so the second pass is playing rather than stuck.
    EXPECT_GT(gSeen[wrapAt + 2].number, gSeen[wrapAt].number) << "and plays on";
    // Looping leaves the played state as the test set it; nothing pauses the movie.
    EXPECT_EQ(m->paused, 0);
    EXPECT_EQ(m->wasPlaying, 1);
    for (const SeenFrame &seen : gSeen) ExpectPatches(seen, false);
    CloseDirectShowMovie(m);
}

TEST_F(DirectShowMovie, PausedMovieShowsTheFrameItIsSoughtTo) {
    TestMovie movie;
    MovieRecord *m = &movie.record;
    ASSERT_EQ(OpenDirectShowMovie(m, MovieData("count_yuy2.avi").c_str()), 0);
    // Paused before seeking, so each seek shows a single frame without the movie running on.
    ASSERT_EQ(PauseDirectShowMovie(m), 0);
    // The position is the media time of the frame on show (paused, the end of
    // the stream waits for the run).
    struct Seek {
        // target is a frame number, and position is its expected media time at the exact rate. For
        // example, 17 expects 11333333.3, whereas 17 * kFrameTime would be 11333322. The seeks go
        // forward, then back to 4, then to the last frame.
        int target;
        double position;
    } seeks[] = {{17, 17 * 1e7 / 15}, {4, 4 * 1e7 / 15}, {kFrames - 1, (kFrames - 1) * 1e7 / 15}};
    for (const Seek &seek : seeks) {
        SCOPED_TRACE(seek.target);
        gSeen.clear();
        // Seeks to the middle of the target frame, half a frame past its start, so rounding either
        // way still lands inside it.
        ASSERT_EQ(SeekDirectShowMovie(m, seek.target * kFrameTime + kFrameTime / 2), 0);
        // Frames shown on the way to the target may come first, so the wait is for the last frame
        // seen to be the target.
        EXPECT_TRUE(PlayUntil(m, [&] { return !gSeen.empty() && gSeen.back().number == seek.target; }, 20000))
            << "last frame seen " << (gSeen.empty() ? -1 : gSeen.back().number);
        // Within one unit of the exact media time.
        EXPECT_NEAR((double)DirectShowPosition(m), seek.position, 1.0);
    }
    CloseDirectShowMovie(m);
}

TEST_F(DirectShowMovie, FileNoGraphCanRenderFailsAndLeavesNothing) {
    // junk.avi begins with a RIFF header but is no movie; missing.avi does not exist at all.
    std::string folder = MakeFolder("unplayable");
    WriteFileBytes(folder + "\\junk.avi", "RIFF\x10\x00\x00\x00" "AVI junk that is no movie at all");
    const std::string paths[] = {folder + "\\junk.avi", folder + "\\missing.avi"};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Temporary files, tracked blocks and matching log lines are counted before each open, to
        // prove that a failed open leaves none of them behind.
        std::vector<std::string> tempBefore = TempFiles();
        int blocks = TrackedBlockCount();
        // The log line expected for a failed open; it names the full path.
        const std::string failed = "ファイル:" + path + " が開けませんでした";
        int linesBefore = CountLogText(failed);
        TestMovie movie;
        // The open returns -1 and adds exactly one such log line.
        EXPECT_EQ(OpenDirectShowMovie(&movie.record, path.c_str()), -1);
        EXPECT_EQ(CountLogText(failed), linesBefore + 1);
        // Every interface pointer stays null and no temporary copy is flagged.
        EXPECT_EQ(movie.record.graph, nullptr);
        EXPECT_EQ(movie.record.control, nullptr);
        EXPECT_EQ(movie.record.seeking, nullptr);
        EXPECT_EQ(movie.record.basicAudio, nullptr);
        EXPECT_EQ(movie.record.renderer, nullptr);
        EXPECT_EQ(movie.record.tempFileUsed, 0);
        EXPECT_EQ(TempFiles(), tempBefore) << "a temporary copy was left behind";
        EXPECT_EQ(TrackedBlockCount(), blocks);
        EXPECT_EQ(CountDirectShowFilters(), 0);
    }
}

TEST_F(DirectShowMovie, MovieInsideAnArchivePlaysThroughATemporaryCopy) {
    std::string root = MakeFolder("archived");
    ArchiveBuildOptions options;
    options.pack = 0;
    // One item holding the made movie's bytes, built into an archive image with pack set to 0.
    std::vector<ArchiveSourceItem> items = {{"count_rgb24.avi", 0, 0x20, 0, 0, 0, ReadFileBytes(MovieData("count_rgb24.avi"))}};
    std::vector<unsigned char> image = BuildArchive(items, options);
    // There is no folder named movies under root, only the archive MOVIES.QLA beside it, so the
    // open below has to reach the movie through that archive.
    WriteFileBytes(root + "\\MOVIES.QLA", std::string(image.begin(), image.end()));
    // Listed before the open, to prove afterwards that the copy is gone once the movie is closed.
    std::vector<std::string> tempBefore = TempFiles();

    TestMovie movie;
    MovieRecord *m = &movie.record;
    ASSERT_EQ(OpenDirectShowMovie(m, (root + "\\movies\\count_rgb24.avi").c_str()), 0);
    // A movie from an archive plays from a temporary copy.
    EXPECT_EQ(m->tempFileUsed, 1);
    char tempName[MAX_PATH] = "";
    // tempFileName is wide. It is converted with code page 932 into the narrow path that
    // ReadFileBytes and GetFileAttributesA take.
    WideCharToMultiByte(932, 0, m->tempFileName, -1, tempName, sizeof tempName, nullptr, nullptr);
    EXPECT_EQ(ReadFileBytes(tempName), items[0].data) << "the copy holds the movie";
    EXPECT_EQ(m->width, kWidth);
    EXPECT_EQ(m->height, kHeight);
    ASSERT_EQ(RunDirectShowMovie(m), 0);
    EXPECT_TRUE(PlayUntil(m, [&] { return gSeen.size() >= 3; }));
    for (const SeenFrame &seen : gSeen) ExpectPatches(seen, false);
    CloseDirectShowMovie(m);
    // Closing clears the flag and deletes the copy, leaving the temporary folder as it was before.
    EXPECT_EQ(m->tempFileUsed, 0);
    EXPECT_EQ(GetFileAttributesA(tempName), INVALID_FILE_ATTRIBUTES) << tempName << " is still there";
    EXPECT_EQ(TempFiles(), tempBefore);
}

// ---- the renderer on its own ----

// A VIDEOINFOHEADER media type, its format block owned by the case.
struct CraftedType {
    // type.pbFormat points at info inside the same object. A copied CraftedType would still point
    // at the original's info, so each one is used where it was built.
    AM_MEDIA_TYPE type;
    VIDEOINFOHEADER info;
    CraftedType(const GUID &major, const GUID &subtype, const GUID &formatType, int width, int height, int bits) {
        memset(&type, 0, sizeof type);
        memset(&info, 0, sizeof info);
        // Width, height and bits are stored unchecked, so tests can hand over zero, negative and
        // huge sizes. A negative height means rows stored top first.
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = (WORD)bits;
        // The frame time every crafted type reports, which MovieRendererFrameTime must return.
        info.AvgTimePerFrame = 400000;
        type.majortype = major;
        type.subtype = subtype;
        type.formattype = formatType;
        type.cbFormat = sizeof info;
        type.pbFormat = reinterpret_cast<BYTE *>(&info);
    }
};

// Subtypes from their FOURCC codes, so that none comes from the code under test.
GUID FourCcSubtype(const char *code) {
    // The common base of FOURCC media GUIDs with Data1 left zero. Data1 then takes the four
    // characters.
    GUID g = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    // code[0] lands in the lowest byte, so "YUY2" gives Data1 = 'Y' | 'U' << 8 | 'Y' << 16 | '2'
    // << 24. The "vids" and "auds" major types are built the same way.
    g.Data1 = (uint32_t)(uint8_t)code[0] | (uint32_t)(uint8_t)code[1] << 8 | (uint32_t)(uint8_t)code[2] << 16 |
              (uint32_t)(uint8_t)code[3] << 24;
    return g;
}

TEST(MovieRendererChecks, TakesVideoInfoVideoOfTheKnownKindsOnly) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillMovieRendererChecks");
    const GUID rgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID rgb32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID rgb565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID video = FourCcSubtype("vids"), audio = FourCcSubtype("auds");
    const GUID videoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    const GUID videoInfo2 = {0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
    const GUID waveFormat = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    // kind is the number CheckMovieMediaType writes for an accepted subtype, or -1. Video-info
    // video of an unlisted subtype, or a non-video major type, gives E_FAIL. Any other format type
    // gives E_INVALIDARG.
    struct Case {
        const char *what;
        GUID major, subtype, format;
        HRESULT result;
        int kind;
    } cases[] = {
        {"NV11", video, FourCcSubtype("NV11"), videoInfo, S_OK, 7},
        {"YVYU", video, FourCcSubtype("YVYU"), videoInfo, S_OK, 6},
        {"UYVY", video, FourCcSubtype("UYVY"), videoInfo, S_OK, 5},
        {"YUY2", video, FourCcSubtype("YUY2"), videoInfo, S_OK, 4},
        {"NV12", video, FourCcSubtype("NV12"), videoInfo, S_OK, 3},
        {"YV12", video, FourCcSubtype("YV12"), videoInfo, S_OK, 2},
        {"RGB32", video, rgb32, videoInfo, S_OK, 1},
        {"RGB24", video, rgb24, videoInfo, S_OK, 0},
        {"RGB565", video, rgb565, videoInfo, E_FAIL, -1},
        {"I420", video, FourCcSubtype("I420"), videoInfo, E_FAIL, -1},
        {"audio", audio, rgb24, videoInfo, E_FAIL, -1},
        {"VideoInfo2", video, rgb24, videoInfo2, E_INVALIDARG, -1},
        {"audio in a wave format", audio, rgb24, waveFormat, E_INVALIDARG, -1},
    };
    ASSERT_EQ(LibraryStartup(), 0);
    MovieRenderer *renderer = NewMovieRenderer();
    ASSERT_NE(renderer, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is 16 x 8 at 24 bits, so only the major type, subtype and format type differ.
        CraftedType t(c.major, c.subtype, c.format, 16, 8, 24);
        // Starts at -1, so a refused case also proves kind is not set to a valid number.
        int kind = -1;
        EXPECT_EQ(CheckMovieMediaType(&t.type, &kind), c.result);
        EXPECT_EQ(kind, c.kind);
        // The pin answers S_FALSE for every refusal, whichever error the check itself returned.
        EXPECT_EQ(renderer->input.QueryAccept(&t.type), c.result == S_OK ? S_OK : S_FALSE);
    }
    // With the last reference released, no filter may stay counted.
    renderer->Release();
    EXPECT_EQ(CountDirectShowFilters(), 0);
    LibraryShutdown();
}

// One crafted sample through the renderer's input pin: the frame it keeps.
struct SampleCase {
    const char *what;
    GUID subtype;
    // Width, height (negative for rows stored top first) and bits go into the crafted type.
    int width, height, bits;
    // The sample bytes exactly as delivered, padding included.
    std::vector<uint8_t> sample;
    // The source kind and pitch the frame view must report.
    int kind, pitch;
    std::vector<uint8_t> frame; // the frame's bytes, rows top first
};

class CraftedSamples : public ::testing::Test {
  protected:
    void SetUp() override {
        ChangeWindowMode(1);
        SetWindowCaption("QuillMovieRenderer");
        ASSERT_EQ(LibraryStartup(), 0);
        // One allocator serves every sample in a test; it is created by the COM memory allocator
        // class.
        ASSERT_EQ(gSys.CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                   reinterpret_cast<void **>(&allocator)),
                  S_OK);
        // One buffer of 4096 bytes, alignment 1 and no prefix, which every crafted sample fits.
        // Commit makes GetBuffer usable.
        ALLOCATOR_PROPERTIES wanted = {1, 4096, 1, 0}, got;
        ASSERT_EQ(allocator->SetProperties(&wanted, &got), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    void TearDown() override {
        // The allocator is decommitted before it is released. The filter count is checked before
        // shutdown, so a renderer a test forgot to release shows up.
        allocator->Decommit();
        allocator->Release();
        EXPECT_EQ(CountDirectShowFilters(), 0);
        LibraryShutdown();
    }
    // Connects a fresh renderer with the type, pauses it and hands it the
    // bytes; the renderer (the caller releases it) or null when refused.
    MovieRenderer *Deliver(const AM_MEDIA_TYPE *type, const std::vector<uint8_t> &bytes, HRESULT *connected) {
        MovieRenderer *renderer = NewMovieRenderer();
        // The peer pin is another renderer's input pin, used only as the pin the connection names,
        // and released straight after.
        MovieRenderer *upstream = NewMovieRenderer(); // any pin does as the connecting one
        *connected = renderer->input.ReceiveConnection(&upstream->input, type);
        upstream->Release();
        // A refused connection returns before any sample is sent; the caller still releases the
        // renderer.
        if (FAILED(*connected)) return renderer;
        // Paused before Receive, as a graph is before samples flow.
        renderer->Pause();
        IMediaSample *sample = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        memcpy(data, bytes.data(), bytes.size());
        // The actual length is the crafted size rather than the buffer's 4096 bytes, so short
        // samples stay short.
        sample->SetActualDataLength((long)bytes.size());
        // Receive must answer S_OK even for a sample that becomes no frame; the short-sample tests
        // rely on this.
        EXPECT_EQ(renderer->input.Receive(sample), S_OK);
        sample->Release();
        return renderer;
    }
    IMemAllocator *allocator = nullptr;
};

// Y, U and V of a colour in full-range BT.601, and what a frame shows of it.
uint8_t FullY(Rgb c) { return (uint8_t)floor(0.299 * c.r + 0.587 * c.g + 0.114 * c.b + 0.5); }

TEST_F(CraftedSamples, EachKindGivesItsRowsTopFirst) {
    const GUID video = FourCcSubtype("vids");
    const GUID videoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    const GUID rgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID rgb32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    // Grey levels keep U = V = 128, so a YUV pixel shows R = G = B = Y.
    const std::vector<SampleCase> cases = {
        // 3 x 2 RGB24 stored bottom-up: rows of 9 bytes padded to 12, the bottom row first.
        {"RGB24 bottom-up", rgb24, 3, 2, 24,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE},
         0, 12,
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}},
        {"RGB24 top-down", rgb24, 3, -2, 24,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE},
         0, 12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE}},
        {"RGB32 bottom-up", rgb32, 2, 2, 32,
         {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18},
         1, 8,
         {11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8}},
        // YUY2 2 x 2 grey: Y0 U Y1 V per pair of pixels, the top row first whatever the height's sign.
        {"YUY2", FourCcSubtype("YUY2"), 2, 2, 16,
         {10, 128, 20, 128, 30, 128, 40, 128},
         4, 8,
         {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}},
        {"UYVY", FourCcSubtype("UYVY"), 2, 2, 16,
         {128, 10, 128, 20, 128, 30, 128, 40},
         5, 8,
         {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}},
        // YV12 2 x 2: the Y plane, then one V and one U.
        {"YV12", FourCcSubtype("YV12"), 2, 2, 12,
         {10, 20, 30, 40, 128, 128},
         2, 8,
         {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}},
    };
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedType t(video, c.subtype, videoInfo, c.width, c.height, c.bits);
        HRESULT connected;
        MovieRenderer *renderer = Deliver(&t.type, c.sample, &connected);
        ASSERT_EQ(connected, S_OK);
        int width = 0, height = 0;
        // The size comes from the crafted type, with a negative height reported as positive.
        MovieRendererSize(renderer, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, abs(c.height));
        EXPECT_EQ(MovieRendererFrameTime(renderer), 400000);
        MovieFrameView view;
        // Succeeds only for a frame not yet handed over.
        ASSERT_TRUE(LockNewMovieFrame(renderer, &view));
        EXPECT_EQ(view.sourceKind, c.kind);
        EXPECT_EQ(view.pitch, c.pitch);
        // pitch × height bytes are copied while the frame is locked, then compared after
        // unlocking.
        std::vector<uint8_t> frame(view.pixels, view.pixels + (size_t)view.pitch * view.height);
        UnlockMovieFrame(renderer);
        // For RGB24, bytes 9, 10 and 11 of each 12-byte row hold no pixel. They are set to the
        // 0xEE the expected frame carries there.
        if (c.kind == 0) {
            // The padding of a row is not a pixel.
            for (size_t at = 9; at < frame.size(); at += 12) frame[at] = frame[at + 1] = frame[at + 2] = 0xEE;
        }
        EXPECT_EQ(frame, c.frame);
        EXPECT_FALSE(LockNewMovieFrame(renderer, &view)) << "the same frame handed over twice";
        // The pin is disconnected before the last release.
        renderer->input.Disconnect();
        renderer->Release();
    }
}

TEST_F(CraftedSamples, YuvColoursFollowTheFullRangeEquations) {
    const GUID video = FourCcSubtype("vids");
    const GUID videoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    // Pairs of one colour each, as a YUY2 row: the colour back within 1.
    std::vector<uint8_t> row;
    // Each patch becomes one Y U Y V group, two pixels of the same colour. Red, for example, gives
    // 76, 85, 76, 255.
    for (const Rgb &c : kPatches) {
        double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        uint8_t Y = FullY(c);
        uint8_t U = (uint8_t)std::min(255.0, std::max(0.0, floor(128 + 0.564 * (c.b - y) + 0.5)));
        uint8_t V = (uint8_t)std::min(255.0, std::max(0.0, floor(128 + 0.713 * (c.r - y) + 0.5)));
        row.insert(row.end(), {Y, U, Y, V});
    }
    // 8 x 1 pixels: four groups, 16 bytes in all.
    CraftedType t(video, FourCcSubtype("YUY2"), videoInfo, 8, 1, 16);
    HRESULT connected;
    MovieRenderer *renderer = Deliver(&t.type, row, &connected);
    ASSERT_EQ(connected, S_OK);
    MovieFrameView view;
    ASSERT_TRUE(LockNewMovieFrame(renderer, &view));
    for (int i = 0; i < 4; i++) {
        Rgb want = ThroughYuv(kPatches[i]);
        // Output pixels are 4 bytes with blue, green, red in that order, so group i starts at
        // pixel 2i, which is byte 8i.
        const uint8_t *p = view.pixels + i * 8;
        EXPECT_NEAR(p[2], want.r, 1) << "patch " << i;
        EXPECT_NEAR(p[1], want.g, 1) << "patch " << i;
        EXPECT_NEAR(p[0], want.b, 1) << "patch " << i;
    }
    UnlockMovieFrame(renderer);
    renderer->input.Disconnect();
    renderer->Release();
}

TEST_F(CraftedSamples, ShortSamplesAndUnusableSizesAreRefused) {
    const GUID video = FourCcSubtype("vids");
    const GUID videoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    const GUID rgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    {
        // 3 x 2 RGB24 needs 24 bytes (rows padded to 12).
        CraftedType t(video, rgb24, videoInfo, 3, 2, 24);
        HRESULT connected;
        // 21 bytes, three short of the 24 a frame needs.
        MovieRenderer *renderer = Deliver(&t.type, std::vector<uint8_t>(21, 7), &connected);
        ASSERT_EQ(connected, S_OK);
        MovieFrameView view;
        // The sample is taken, since Deliver expects S_OK, but it must not make a frame.
        EXPECT_FALSE(LockNewMovieFrame(renderer, &view)) << "a short sample became a frame";
        renderer->input.Disconnect();
        renderer->Release();
    }
    struct Size {
        // Zero or negative widths, a zero height, and sizes whose frame passes 32 bits of bytes.
        // For example, 70000 x 70000 at 3 bytes a pixel is 14700000000 bytes.
        int width, height;
    } sizes[] = {{0, 2}, {-3, 2}, {3, 0}, {70000, 70000}, {0x7FFFFFFF, 1}};
    for (const Size &s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        // Tracked blocks are compared, so a refused type must leave no allocation behind.
        int blocks = TrackedBlockCount();
        CraftedType t(video, rgb24, videoInfo, s.width, s.height, 24);
        HRESULT connected;
        // An empty sample, since Deliver returns before delivering anything once the connection is
        // refused.
        MovieRenderer *renderer = Deliver(&t.type, {}, &connected);
        EXPECT_EQ(connected, VFW_E_TYPE_NOT_ACCEPTED);
        IPin *peer = nullptr;
        // The refused pin must be left unconnected.
        EXPECT_EQ(renderer->input.ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        renderer->Release();
        EXPECT_EQ(TrackedBlockCount(), blocks);
    }
}

TEST_F(CraftedSamples, EachKindTakesAWholeFrameAndNoLess) {
    const GUID video = FourCcSubtype("vids");
    const GUID videoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    const GUID rgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID rgb32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    // The bytes of one frame in each layout (odd sizes round the subsampled
    // planes up).
    struct Case {
        const char *what;
        GUID subtype;
        // bytes is the exact size of one frame. For YV12 at 3 x 3, that is 9 Y bytes plus 2 x 2
        // each for V and U, 17 in all. NV11 three wide rounds 3 / 4 up to one 2-byte UV pair per
        // row.
        int width, height, bits, bytes;
    } cases[] = {
        {"RGB24: rows of 9 bytes padded to 12", rgb24, 3, 3, 24, 36},
        {"RGB32", rgb32, 3, 3, 32, 36},
        {"YV12: Y, then 2 x 2 V and 2 x 2 U", FourCcSubtype("YV12"), 3, 3, 12, 9 + 4 + 4},
        {"NV12: Y, then 2 x 2 UV pairs", FourCcSubtype("NV12"), 3, 3, 12, 9 + 8},
        {"NV11: Y, then one UV pair per 4 pixels of each row", FourCcSubtype("NV11"), 3, 3, 12, 9 + 2 * 3},
        {"NV11 four wide", FourCcSubtype("NV11"), 4, 3, 12, 12 + 2 * 3},
        {"YUY2: two pixels in 4 bytes", FourCcSubtype("YUY2"), 3, 3, 16, 2 * 4 * 3},
        {"UYVY", FourCcSubtype("UYVY"), 3, 3, 16, 2 * 4 * 3},
        {"YVYU", FourCcSubtype("YVYU"), 3, 3, 16, 2 * 4 * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each layout is tried at its exact size and at one byte less, filled with 0x80; only the
        // exact size may give a frame.
        for (int bytes : {c.bytes, c.bytes - 1}) {
            CraftedType t(video, c.subtype, videoInfo, c.width, c.height, c.bits);
            HRESULT connected;
            MovieRenderer *renderer = Deliver(&t.type, std::vector<uint8_t>(bytes, 0x80), &connected);
            ASSERT_EQ(connected, S_OK);
            MovieFrameView view;
            bool framed = LockNewMovieFrame(renderer, &view);
            // Unlocked when locked, so every frame lock is paired before the pin is disconnected.
            if (framed) UnlockMovieFrame(renderer);
            EXPECT_EQ(framed, bytes == c.bytes) << bytes << " bytes";
            renderer->input.Disconnect();
            renderer->Release();
        }
    }
}

} // namespace

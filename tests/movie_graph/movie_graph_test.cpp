// Movies as a program meets them: a movie file loaded as a graph, played,
// paused, sought and drawn, read back from the device. Every test movie shows
// its frame number as eight black or white bars across its top half (the
// most significant bit on the left) and four constant patches, red, green,
// blue and grey, across its bottom half.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/archive_format.h"
#include "frame/memory.h"
#include "graphics/back_screen_fixture.h"
#include "movie/movie.h"
#include "sound/sound_device.h"
#include "window/window.h"
#include "quill.h"

using namespace quill;

namespace {

const int kWidth = 160, kHeight = 128;
const double kFps = 15;

std::string Data(const char *name) { return std::string(QUILL_MOVIE_DATA) + "/" + name; }

struct Rgb {
    int r, g, b;
};

Rgb Split(uint32_t c) { return {(int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255)}; }

bool Near(Rgb got, Rgb want, int tolerance) {
    return abs(got.r - want.r) <= tolerance && abs(got.g - want.g) <= tolerance && abs(got.b - want.b) <= tolerance;
}

// The frame number the bars of a movie drawn at (left, top) show, or -1 when
// no frame shows (the grey patch is the background, or the black of a graph
// no frame has reached) or a bar is neither black nor white (a broken frame).
int ReadFrameNumber(const std::vector<uint32_t> &screen, int left = 0, int top = 0) {
    const Rgb grey = Split(screen[(size_t)(top + kHeight * 3 / 4) * 640 + left + kWidth * 7 / 8]);
    if (Near(grey, Split(kGraphBackground), 8) || Near(grey, {0, 0, 0}, 8)) return -1;
    int number = 0;
    for (int bar = 0; bar < 8; bar++) {
        const Rgb c = Split(screen[(size_t)(top + kHeight / 4) * 640 + left + bar * (kWidth / 8) + kWidth / 16]);
        const bool white = c.r > 200 && c.g > 200 && c.b > 200, black = c.r < 55 && c.g < 55 && c.b < 55;
        if (!white && !black) return -1;
        number = number * 2 + (white ? 1 : 0);
    }
    return number;
}

// The colour of the four bottom patches, left to right.
std::vector<Rgb> Patches(const std::vector<uint32_t> &screen) {
    std::vector<Rgb> colours;
    for (int i = 0; i < 4; i++)
        colours.push_back(Split(screen[(size_t)(kHeight * 3 / 4) * 640 + i * (kWidth / 4) + kWidth / 8]));
    return colours;
}

const Rgb kPatchColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};

class MovieGraphs : public GraphScreenTest {
  protected:
    static int Load(const char *name) { return LoadGraphFromFile(Data(name).c_str(), 0); }
    static MovieRecord *Movie(int graph) { return MovieOf(GraphOf(graph)->movie); }
    // Draws the graph at the top left of a cleared back screen and reads the frame it shows.
    int DrawAndRead(int graph) {
        ClearScreen(nullptr);
        EXPECT_EQ(PaintGraph(0, 0, graph, 0), 0);
        return ReadFrameNumber(ReadBackScreen());
    }
    // Draws until `done` holds for the frame shown, pumping as a game loop would.
    bool DrawUntil(int graph, const std::function<bool(int)> &done, DWORD ms = 60000) {
        const DWORD start = GetTickCount();
        for (;;) {
            const int frame = DrawAndRead(graph);
            if (done(frame)) return true;
            if (GetTickCount() - start > ms) return false;
            PumpMessages();
        }
    }
};

TEST_F(MovieGraphs, EachKindOfFileShowsItsFramesRightWayUp) {
    const char *files[] = {"count_silent.ogv", "count_rgb24.avi", "count_yuy2.avi"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const int graph = Load(file);
        ASSERT_NE(graph, -1) << GetLastErrorText();
        int width = 0, height = 0;
        EXPECT_EQ(GraphSize(graph, &width, &height), 0);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        // Before it plays, the graph shows the first frame.
        EXPECT_TRUE(DrawUntil(graph, [](int frame) { return frame == 0; }, 20000));
        ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
        // Frames go forward and every one is whole.
        int last = -1, seen = 0;
        EXPECT_TRUE(DrawUntil(graph, [&](int frame) {
            if (frame == -1) return false;
            EXPECT_GE(frame, last);
            if (frame != last) seen++;
            last = frame;
            return seen >= 4;
        }));
        const std::vector<uint32_t> screen = ReadBackScreen();
        const std::vector<Rgb> patches = Patches(screen);
        for (int i = 0; i < 4; i++)
            EXPECT_TRUE(Near(patches[i], kPatchColours[i], 12))
                << "patch " << i << ": " << patches[i].r << "," << patches[i].g << "," << patches[i].b;
        EXPECT_EQ(FreeGraph(graph), 0);
    }
    EXPECT_EQ(gMovieTable.liveCount, 0);
}

// The frame shown is the one the sound track's play time asks for, within
// one frame: the mixer here runs faster or slower than the clock, so only the
// sound can say which frame is due.
TEST_F(MovieGraphs, FramesFollowTheSoundTrack) {
    const int graph = Load("count_sound.ogv");
    ASSERT_NE(graph, -1);
    const int sound = Movie(graph)->sound;
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    int checked = 0, distinct = 0, last = -1;
    const DWORD start = GetTickCount();
    while (GetSoundMemPlayTime(sound) < 4000 && GetTickCount() - start < 90000) {
        const int before = GetSoundMemPlayTime(sound);
        ClearScreen(nullptr);
        ASSERT_EQ(PaintGraph(0, 0, graph, 0), 0);
        const int after = GetSoundMemPlayTime(sound);
        const int frame = ReadFrameNumber(ReadBackScreen());
        EXPECT_GE(frame, (int)(before * kFps / 1000) - 1) << "at " << before << " ms";
        EXPECT_LE(frame, (int)(after * kFps / 1000) + 1) << "at " << after << " ms";
        if (frame != last) distinct++;
        last = frame;
        checked++;
        PumpMessages();
    }
    EXPECT_GE(GetSoundMemPlayTime(sound), 4000);
    EXPECT_GE(distinct, 10) << checked << " drawings";
    EXPECT_EQ(IsMovieGraphPlaying(graph), 1);
    EXPECT_EQ(IsSoundMemPlaying(sound), 1);
}

TEST_F(MovieGraphs, WithoutASoundTrackFramesFollowTheClock) {
    const int graph = Load("count_silent.ogv");
    ASSERT_NE(graph, -1);
    EXPECT_EQ(Movie(graph)->sound, -1);
    const int64_t first = ReadMicroClock(0);
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    const int64_t started = ReadMicroClock(0);
    int distinct = 0, last = -1;
    while (ReadMicroClock(0) - started < 3000000) {
        const int64_t before = ReadMicroClock(0);
        const int frame = DrawAndRead(graph);
        const int64_t after = ReadMicroClock(0);
        EXPECT_GE(frame, (int)((before - started) * kFps / 1000000) - 1);
        EXPECT_LE(frame, (int)((after - first) * kFps / 1000000) + 1);
        if (frame != last) distinct++;
        last = frame;
        PumpMessages();
    }
    EXPECT_GE(distinct, 10);
}

TEST_F(MovieGraphs, AMovieThatDoesNotLoopStopsOnItsLastFrame) {
    const int graph = Load("count_short.ogv");
    ASSERT_NE(graph, -1);
    int frames = 0, ms = 0;
    EXPECT_EQ(GetMovieGraphLength(graph, &frames, &ms), 0);
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(ms, 2000);
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    EXPECT_TRUE(DrawUntil(graph, [&](int) { return IsMovieGraphPlaying(graph) == 0; }));
    EXPECT_EQ(DrawAndRead(graph), 29);
    EXPECT_EQ(Movie(graph)->paused, 1);
    EXPECT_EQ(Movie(graph)->wasPlaying, 0);
    // It stays there: a later drawing shows the same frame.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 300) PumpMessages();
    EXPECT_EQ(DrawAndRead(graph), 29);
    EXPECT_EQ(GetMovieGraphFrame(graph), 29);
    // Played again, it starts from its first frame.
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    const int again = DrawAndRead(graph);
    EXPECT_GE(again, 0);
    EXPECT_LE(again, 5);
    EXPECT_EQ(IsMovieGraphPlaying(graph), 1);
}

TEST_F(MovieGraphs, ALoopingMovieGoesOnFromItsFirstFrame) {
    const int graph = Load("count_short.ogv");
    ASSERT_NE(graph, -1);
    ASSERT_EQ(PlayMovieGraph(graph, 1), 0);
    // Frames rise, except where the movie starts again, which happens near its end.
    int last = -1, wraps = 0;
    EXPECT_TRUE(DrawUntil(graph, [&](int frame) {
        EXPECT_NE(frame, -1);
        if (frame < last) {
            EXPECT_GE(last, 25) << "went back to " << frame;
            EXPECT_LE(frame, 4) << "after " << last;
            wraps++;
        }
        last = frame;
        return wraps == 2;
    }, 120000));
    EXPECT_EQ(IsMovieGraphPlaying(graph), 1);
}

TEST_F(MovieGraphs, SeekingShowsExactlyTheFrameAskedFor) {
    const int graph = Load("count_silent.ogv");
    ASSERT_NE(graph, -1);
    struct Case {
        int asked, shown;
    };
    // Keyframes are 0, 16, 32, ...: 37 and 15 decode on from the one before them.
    const Case cases[] = {{37, 37}, {0, 0}, {89, 89}, {15, 15}, {16, 16}, {200, 89}, {-5, 0}, {64, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(SeekMovieGraphFrame(graph, c.asked), 0);
        EXPECT_EQ(DrawAndRead(graph), c.shown);
        EXPECT_EQ(GetMovieGraphFrame(graph), c.shown);
    }
    ASSERT_EQ(SeekMovieGraphTime(graph, 2000), 0);
    EXPECT_EQ(DrawAndRead(graph), 30);
    // A playing movie plays on from where it was sent.
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    ASSERT_EQ(SeekMovieGraphFrame(graph, 70), 0);
    const int frame = DrawAndRead(graph);
    EXPECT_GE(frame, 70);
    EXPECT_LE(frame, 80);
}

TEST_F(MovieGraphs, SeekingAMovieWithSoundMovesItsSoundTrack) {
    const int graph = Load("count_sound.ogv");
    ASSERT_NE(graph, -1);
    const int sound = Movie(graph)->sound;
    ASSERT_NE(sound, -1);
    ASSERT_EQ(SeekMovieGraphFrame(graph, 60), 0);
    EXPECT_EQ(GetSoundMemPlayTime(sound), 4000);
    EXPECT_EQ(DrawAndRead(graph), 60);
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    EXPECT_TRUE(DrawUntil(graph, [&](int frame) { return frame >= 63; }));
    EXPECT_GE(GetSoundMemPlayTime(sound), 4000);
    // The sound track goes with the graph.
    EXPECT_EQ(FreeGraph(graph), 0);
    EXPECT_EQ(IsSoundMemPlaying(sound), -1);
    EXPECT_EQ(gMovieTable.liveCount, 0);
}

TEST_F(MovieGraphs, PausingHoldsTheFrameAndTheSoundTrackUntilPlayedAgain) {
    const int graph = Load("count_sound.ogv");
    ASSERT_NE(graph, -1);
    const int sound = Movie(graph)->sound;
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    ASSERT_TRUE(DrawUntil(graph, [](int frame) { return frame >= 5; }));
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    EXPECT_EQ(IsMovieGraphPlaying(graph), 0);
    EXPECT_EQ(IsSoundMemPlaying(sound), 0);
    const int pausedAt = DrawAndRead(graph);
    const int soundAt = GetSoundMemPlayTime(sound);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1000) PumpMessages();
    EXPECT_EQ(DrawAndRead(graph), pausedAt);
    EXPECT_EQ(GetSoundMemPlayTime(sound), soundAt);
    // Played again, it goes on from there with its sound track.
    ASSERT_EQ(PlayMovieGraph(graph, 0), 0);
    EXPECT_EQ(IsSoundMemPlaying(sound), 1);
    const int resumedAt = DrawAndRead(graph);
    EXPECT_GE(resumedAt, pausedAt);
    EXPECT_LE(resumedAt, pausedAt + 5);
}

TEST_F(MovieGraphs, DeactivationPausesPlayingMoviesAndActivationResumesOnlyThem) {
    const int withSound = Load("count_sound.ogv");
    const int byClock = Load("count_silent.ogv");
    const int idle = Load("count_short.ogv");
    ASSERT_NE(withSound, -1);
    ASSERT_NE(byClock, -1);
    ASSERT_NE(idle, -1);
    const int sound = Movie(withSound)->sound;
    ASSERT_EQ(PlayMovieGraph(withSound, 0), 0);
    ASSERT_EQ(PlayMovieGraph(byClock, 0), 0);
    ASSERT_TRUE(DrawUntil(byClock, [&](int frame) { return frame >= 5; }));

    HandleActivation(WA_INACTIVE, 0);
    EXPECT_EQ(Movie(withSound)->paused, 1);
    EXPECT_EQ(Movie(byClock)->paused, 1);
    EXPECT_EQ(IsSoundMemPlaying(sound), 0);
    const int pausedAt = GetMovieGraphFrame(byClock);
    const int soundAt = GetSoundMemPlayTime(sound);
    // A second goes by while the window is away: 15 frames, were the clock still running.
    const int64_t away = ReadMicroClock(0);
    while (ReadMicroClock(0) - away < 1000000) Sleep(10);
    EXPECT_EQ(GetSoundMemPlayTime(sound), soundAt);

    HandleActivation(WA_ACTIVE, 0);
    EXPECT_EQ(IsMovieGraphPlaying(withSound), 1);
    EXPECT_EQ(IsMovieGraphPlaying(byClock), 1);
    EXPECT_EQ(IsMovieGraphPlaying(idle), 0);
    EXPECT_EQ(IsSoundMemPlaying(sound), 1);
    const int resumedAt = DrawAndRead(byClock);
    EXPECT_GE(resumedAt, pausedAt);
    EXPECT_LE(resumedAt, pausedAt + 5) << "the clock ran on while the window was away";
}

TEST_F(MovieGraphs, MoviesInsideAnArchivePlayAndLeaveNoTemporaryFile) {
    const std::vector<unsigned char> archive =
        BuildArchive({{"short.ogv", 0, 0x20, 0, 0, 0, ReadFileBytes(Data("count_short.ogv"))},
                      {"frames.avi", 0, 0x20, 0, 0, 0, ReadFileBytes(Data("count_rgb24.avi"))}},
                     ArchiveBuildOptions());
    WriteFileBytes("movies.qla", std::string(archive.begin(), archive.end()));

    // Theora reads the archive itself.
    const int theora = LoadGraphFromFile("movies/short.ogv", 0);
    ASSERT_NE(theora, -1) << GetLastErrorText();
    EXPECT_EQ(Movie(theora)->tempFileUsed, 0);
    ASSERT_EQ(SeekMovieGraphFrame(theora, 21), 0);
    EXPECT_EQ(DrawAndRead(theora), 21);

    // DirectShow is given a copy on disk, which goes with the graph.
    const int other = LoadGraphFromFile("movies/frames.avi", 0);
    ASSERT_NE(other, -1) << GetLastErrorText();
    ASSERT_EQ(Movie(other)->tempFileUsed, 1);
    const std::wstring copy = Movie(other)->tempFileName;
    EXPECT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(PlayMovieGraph(other, 0), 0);
    EXPECT_TRUE(DrawUntil(other, [&](int frame) { return frame >= 2; }));
    EXPECT_EQ(FreeGraph(other), 0);
    EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FreeGraph(theora), 0);
}

// Noise, and an Ogg file with sound alone (which DirectShow renders, without
// a picture), are no movies; a missing file, and broken pictures (named as
// one, or starting as one), are not tried as movies.
TEST_F(MovieGraphs, FilesThatAreNeitherPictureNorMovieFailAndLeaveNothingBehind) {
    WriteFileBytes("noise.bin", std::string(5000, '\x5A'));
    WriteFileBytes("sound.ogg", ReadFileBytes(Data("vorbis_only.ogg")));
    WriteFileBytes("broken.PNG", std::string(5000, '\x5A'));
    WriteFileBytes("broken.dat", "BM" + std::string(5000, '\x5A'));
    const int32_t blocks = TrackedBlockCount();
    const size_t logBefore = ReadLog().size();
    EXPECT_EQ(LoadGraphFromFile("noise.bin", 0), -1);
    EXPECT_EQ(LoadGraphFromFile("sound.ogg", 0), -1);
    EXPECT_EQ(LoadGraphFromFile("missing.ogv", 0), -1);
    EXPECT_EQ(LoadGraphFromFile("broken.PNG", 0), -1);
    EXPECT_EQ(LoadGraphFromFile("broken.dat", 0), -1);
    const std::vector<LogLine> lines = ReadLog();
    const std::vector<LogLine> added(lines.begin() + (long)logBefore, lines.end());
    EXPECT_NE(FindLogLine(added, "右記のグラフィックファイルのロードに失敗しました：noise.bin "), -1);
    EXPECT_NE(FindLogLine(added, "右記のグラフィックファイルのロードに失敗しました：sound.ogg "), -1);
    EXPECT_NE(FindLogLine(added, "画像ファイル missing.ogv がありません"), -1);
    EXPECT_NE(FindLogLine(added, "右記のグラフィックファイルのロードに失敗しました：broken.PNG "), -1);
    EXPECT_NE(FindLogLine(added, "右記のグラフィックファイルのロードに失敗しました：broken.dat "), -1);
    int movieLines = 0;
    for (const LogLine &line : added) {
        movieLines += line.text == "ムービーファイルオープン処理時にエラーが発生しました";
        EXPECT_NE(line.text, "") << "an empty line in the log";
    }
    EXPECT_EQ(movieLines, 2);
    EXPECT_EQ(gMovieTable.liveCount, 0);
    EXPECT_EQ(TrackedBlockCount(), blocks);
}

TEST_F(MovieGraphs, AnAlphaPictureBesideTheFramesBecomesTheGraphsAlpha) {
    SetGraphMovieAlpha(1);
    const int graph = Load("alpha_side.ogv");
    SetGraphMovieAlpha(0);
    ASSERT_NE(graph, -1);
    int width = 0, height = 0;
    GraphSize(graph, &width, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    ASSERT_EQ(SeekMovieGraphFrame(graph, 5), 0);
    ClearScreen(nullptr);
    ASSERT_EQ(PaintGraph(0, 0, graph, 1), 0);
    const std::vector<uint32_t> screen = ReadBackScreen();
    // The top half is opaque: the bars read 5.
    EXPECT_EQ(ReadFrameNumber(screen), 5);
    // The bottom half has alpha 64 over the background (10, 20, 30).
    const std::vector<Rgb> patches = Patches(screen);
    const Rgb background = Split(kGraphBackground);
    for (int i = 0; i < 4; i++) {
        const Rgb want = {background.r + (kPatchColours[i].r - background.r) * 64 / 255,
                          background.g + (kPatchColours[i].g - background.g) * 64 / 255,
                          background.b + (kPatchColours[i].b - background.b) * 64 / 255};
        EXPECT_TRUE(Near(patches[i], want, 8))
            << "patch " << i << ": " << patches[i].r << "," << patches[i].g << "," << patches[i].b;
    }
}

// The device is made again (as after a lost device): a movie's graph shows
// its frame again at once, paused ones too.
TEST_F(MovieGraphs, AMoviesFrameComesBackAfterTheDeviceIsMadeAgain) {
    const int graph = Load("count_silent.ogv");
    ASSERT_NE(graph, -1);
    ASSERT_EQ(SeekMovieGraphFrame(graph, 37), 0);
    EXPECT_EQ(DrawAndRead(graph), 37);
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    ASSERT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
    EXPECT_EQ(DrawAndRead(graph), 37);
}

TEST_F(MovieGraphs, AMovieLoadedInTheBackgroundShowsItsFirstFrame) {
    SetUseAsyncLoad(1);
    const int graph = Load("count_silent.ogv");
    SetUseAsyncLoad(0);
    ASSERT_NE(graph, -1);
    const DWORD start = GetTickCount();
    while (GetAsyncLoadCount() > 0 && GetTickCount() - start < 60000) PumpMessages();
    ASSERT_EQ(GetAsyncLoadCount(), 0);
    EXPECT_EQ(DrawAndRead(graph), 0);
    ASSERT_EQ(SeekMovieGraphFrame(graph, 44), 0);
    EXPECT_EQ(DrawAndRead(graph), 44);
}

TEST_F(MovieGraphs, SoftwareModeShowsTheSameFrames) {
    LibraryShutdown();
    SetSoftwareRendering(1);
    ASSERT_EQ(LibraryStartup(), 0);
    ASSERT_EQ(SelectDrawTarget(QUILL_BACK_SCREEN), 0);
    const int graph = Load("count_silent.ogv");
    EXPECT_NE(graph, -1);
    if (graph != -1) {
        EXPECT_EQ(SeekMovieGraphFrame(graph, 53), 0);
        ClearScreen(nullptr);
        EXPECT_EQ(PaintGraph(0, 0, graph, 0), 0);
        RasterImage image;
        ASSERT_EQ(OpenDrawTargetPixels(nullptr, &image, QUILL_BACK_SCREEN, 1, 0), 0);
        std::vector<uint32_t> screen;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) screen.push_back(GetPixelArgb(&image, x, y) & 0xFFFFFF);
        CloseDrawTargetPixels();
        EXPECT_EQ(ReadFrameNumber(screen), 53);
        const std::vector<Rgb> patches = Patches(screen);
        for (int i = 0; i < 4; i++) EXPECT_TRUE(Near(patches[i], kPatchColours[i], 12)) << "patch " << i;
    }
    LibraryShutdown();
    SetSoftwareRendering(0);
    ASSERT_EQ(LibraryStartup(), 0);
}

} // namespace

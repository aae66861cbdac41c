// What the Theora decoder's tests share: the library started in a window (so
// that the device can give YUV surfaces), the test movies, a second decoder
// straight on libtheora as the judge of decoded planes, Ogg files re-paged or
// altered with libogg, and the frame number drawn in every test movie.
#ifndef QUILL_TESTS_MOVIE_THEORA_FIXTURE_H
#define QUILL_TESTS_MOVIE_THEORA_FIXTURE_H

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "file/file_layer.h"
#include "frame/memory.h"
#include "movie/theora_decoder.h"
#include "movie/theora_state.h"
#include "quill.h"

std::string MovieData(const char *name);

// One packet of an Ogg stream, as libogg gave it.
struct OggPacketCopy {
    std::string bytes;
    int64_t granulepos;
    int bos, eos;
};

// The packets of the first Theora stream of an Ogg file (headers included).
std::vector<OggPacketCopy> TheoraPackets(const std::string &file);
// The packets written again as an Ogg stream: `fill` is the body size at
// which a page is closed (0: every packet on a page of its own). Small fills
// make packets run across pages.
std::string PageAgain(const std::vector<OggPacketCopy> &packets, int fill);

// A frame decoded straight with libtheora: the stream header and the planes.
struct ReferenceFrame {
    th_info info;
    std::vector<uint8_t> plane[3];
    int width[3], height[3];
};
// Frames 0 .. last of the file's Theora stream decoded one after another;
// frames listed in `keep` are returned in that order.
std::vector<ReferenceFrame> ReferenceFrames(const std::string &file, const std::vector<int> &keep);

// The frame number drawn in a test movie's picture: eight bars across the top
// half of the `width` x `height` numbered picture, read at their centres.
int FrameNumberIn(const quill::RasterImage &image, int width, int height);

// Runs `work` on a thread of its own; if it has not ended after `ms` the test
// program ends (a decoder that hangs must not hang the test run).
void WithinDeadline(const char *what, DWORD ms, const std::function<void()> &work);

class TheoraTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a movie file through the current file-access table. Null when
    // OpenTheora refused it (the stream is closed then).
    quill::TheoraDecoder *Open(const std::string &path, int stockSize = 10);
    void Close(quill::TheoraDecoder *decoder);
    // The wanted frame converted to RGB; its number, or -1 when not available.
    int ReadNumber(quill::TheoraDecoder *decoder);

    int32_t blocksBefore_ = 0;
    std::vector<std::pair<quill::TheoraDecoder *, quill::StreamHandle>> open_;
};

#endif

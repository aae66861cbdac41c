// The Theora decoder's record and the routines its files share. The Ogg page
// walk, the header checks, the index and packet decoding (theora_ogg.cpp) and
// the colour conversion (theora_convert.cpp) use nothing of Windows, so that
// they also build for the host (the fuzzer); the thread and the stock live in
// theora_decoder.cpp, the Direct3D surface in theora_surface.cpp.
#ifndef QUILL_MOVIE_THEORA_STATE_H
#define QUILL_MOVIE_THEORA_STATE_H

#include <stdint.h>

#include <atomic>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "file/stream.h"
#include "image/raster_image.h"

struct IDirect3DSurface9;

namespace quill {

// The largest movie frame accepted: each side at most 16384 (the largest
// texture a device offers) and at most 8192 x 8192 pixels in all, so that the
// X8R8G8B8 picture (256 MB) and every plane of the stock stay far inside the
// library's 32-bit allocation sizes. Headers that claim more are refused
// before the decoder allocates anything for them.
const int kTheoraLargestSide = 16384;
const int64_t kTheoraLargestArea = (int64_t)8192 * 8192;

// The index grows by this many entries (pages) or bytes (keyframe flags).
const int kTheoraIndexStep = 1000;
// Pieces of the file handed to the Ogg sync state.
const int kTheoraReadPiece = 4096;

// One page of the video stream in which at least one video packet begins.
struct TheoraPageEntry {
    int64_t offset;   // of the page in the file
    int firstFrame;   // frame number of the first video packet beginning in it
    int hasKeyframe;  // one of the packets beginning in it is a keyframe
    int frameCount;   // video packets beginning in it
};

// One decoded frame of the stock: its three planes as rows without padding.
struct TheoraStockSlot {
    std::atomic<int> valid;
    int frame;
    uint8_t *plane[3]; // Y, U (Cb), V (Cr)
    int yWidth, yHeight, yStride;
    int chromaWidth, chromaHeight, chromaStride;
};

enum TheoraThreadState {
    kTheoraStockFull = 0,
    kTheoraDecoding = 1,
    kTheoraSeeking = 2,
    kTheoraEnded = 3,
    kTheoraHolding = 4,
};

struct TheoraDecoder {
    std::atomic<int> state;
    std::atomic<int> holdRequest, quitRequest;
    // The owner counts its hold requests; the thread answers with the count it
    // parked for, so that an owner never takes an earlier park for its own.
    std::atomic<int> holdSerial, parkedSerial;
    std::atomic<int> seekRequest;
    int seekTarget;
    std::atomic<int> wantedFrame;
    int decodePos;    // frame the decoder holds (-1: none yet)
    int heldDecoded;  // the decoder's picture is frame decodePos
    std::atomic<int> fileEnded;
    void *thread;
    unsigned long threadId;
    int fromWorker;

    // The movie's file (the stream operations of the file-access table).
    StreamOps fileOps;
    StreamHandle fileHandle;

    // Ogg state of the video stream.
    ogg_sync_state sync;
    ogg_stream_state stream;
    int streamOpen;
    int serial;
    ogg_page page;
    ogg_packet packet;
    // Theora state.
    th_info info;
    th_comment comment;
    th_setup_info *setup;
    th_dec_ctx *decoder;
    int headerPackets;

    // Index of the video stream's pages and frames.
    TheoraPageEntry *pageIndex;
    int pageCount, pageCapacity;
    uint8_t *keyframeFlags; // one byte per frame: 1 = keyframe
    int videoFrames, keyframeCapacity;

    TheoraStockSlot *stock;
    int stockSize;
    RasterImage rgbImage;
    std::atomic<int> rgbDone, yuvDone;
    IDirect3DSurface9 *yuvSurface;
    unsigned long yuvFormat; // D3DFORMAT of yuvSurface, 0 when there is none
};

// ---- theora_ogg.cpp: the file, the headers, the index and packets ----

enum TheoraOpenResult {
    kTheoraOk = 0,
    kTheoraNotTheora = -1,      // no Theora stream, or broken headers
    kTheoraTooLarge = -2,       // the headers claim a frame beyond the limits above
    kTheoraNoPageMemory = -3,   // the page index cannot grow
    kTheoraNoFlagMemory = -4,   // the keyframe flags cannot grow
    kTheoraNoFrames = -5,       // the stream holds no video packet
};

// Sets up the Ogg and Theora states of a zeroed decoder (released by
// ClearTheoraStreams).
void InitTheoraStreams(TheoraDecoder *d);
// Reads from the file's current position until the first Theora stream's
// three headers are in. kTheoraOk, kTheoraNotTheora or kTheoraTooLarge.
int ReadTheoraHeaders(TheoraDecoder *d);
// Makes the packet decoder from the headers. 0, or -1.
int StartTheoraDecoding(TheoraDecoder *d);
// Goes through the whole file from its start: the page index, the keyframe
// flags and the frame count. kTheoraOk or one of the failures above.
int IndexTheoraFile(TheoraDecoder *d);
// Forgets buffered data and moves the file to `offset`. 0, or -1.
int RewindTheora(TheoraDecoder *d, int64_t offset);
// The next video packet from the file into d->packet: 1, or 0 at the end of
// the file. Packets of other streams and header packets are passed over.
int NextTheoraPacket(TheoraDecoder *d);
// Reads the next n frames' packets, handing the decoder only those from the
// last keyframe among them on (all when there is none); decodePos counts
// every one. 1 when the last packet was a keyframe, 0 when not, -1 when the
// file ended first.
int DecodeTheoraPackets(TheoraDecoder *d, int n);
// Positions the decoder on frame `target` (0 .. videoFrames - 1): back to the
// nearest keyframe before it through the index, then forward. 0, or -1 when
// the file ended first (decodePos tells how far it came).
int SeekTheoraTo(TheoraDecoder *d, int target);
// Frees the index and every Ogg and Theora state.
void ClearTheoraStreams(TheoraDecoder *d);

// ---- theora_convert.cpp: colours ----

int BuildYuvTables();
// The picture of one stock slot (the movie's visible rectangle) as X8R8G8B8
// with alpha 255, into `image` (picture width x height).
void ConvertTheoraSlot(const th_info *info, const TheoraStockSlot *slot, RasterImage *image);

// ---- theora_surface.cpp: the Direct3D YUV surface ----

// Makes the surface (YV12, YUY2 or UYVY) when Direct3D is in use; none is not a failure.
void CreateTheoraSurface(TheoraDecoder *d);
void DestroyTheoraSurface(TheoraDecoder *d);
// Writes the slot into the surface (up to three tries). 1, or 0 on failure.
int WriteTheoraSurface(TheoraDecoder *d, const TheoraStockSlot *slot);

} // namespace quill

#endif

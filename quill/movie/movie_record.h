// The movie handle record, shared by the movie handle table, the Theora
// player and the DirectShow player.
#ifndef QUILL_MOVIE_MOVIE_RECORD_H
#define QUILL_MOVIE_MOVIE_RECORD_H

#include <windows.h>
#include <stdint.h>

#include "file/stream.h"
#include "frame/handle_table.h"
#include "image/raster_image.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IBasicAudio;

namespace quill {

struct TheoraDecoder;
struct MovieRenderer;
struct MovieRecord;

// Called when a frame is ready, with the record and the callback's data.
typedef int (*MovieFrameCallback)(MovieRecord *movie, int data);

struct MovieRecord {
    HandleRecordHeader header;
    int playType; // 1 once, 2 or 3 looping (bit 1 set loops)
    int isTheora;
    TheoraDecoder *theora;
    int64_t startTime; // microseconds: when frame 0 is due (Theora without sound)
    StreamHandle file; // Theora only
    int sound;         // the sound track, -1 when there is none
    // DirectShow.
    IGraphBuilder *graph;
    IMediaControl *control;
    IMediaSeeking *seeking;
    IBasicAudio *basicAudio;
    MovieRenderer *renderer;
    int64_t duration; // 100 ns units
    int64_t stopPosition;
    int tempFileUsed;
    wchar_t tempFileName[260];
    int lastFrameTime; // ms of the time base when the wanted frame last moved (Theora)
    int alphaMode;     // frames carry an alpha picture side by side
    int width, height;
    int paused;
    int wasPlaying;
    RasterImage frame;       // DirectShow: the renderer's latest frame
    RasterImage *frameImage; // what the graph reads
    MovieFrameCallback callback;
    int callbackData;
    int yuvRefused; // the device would not stretch the YUV surface into the graph
    int graphFrame; // Theora: the frame the graph holds, -1 none
};

extern HandleTable gMovieTable;

// The record of a live movie handle, or null.
MovieRecord *MovieOf(int handle);

} // namespace quill

#endif

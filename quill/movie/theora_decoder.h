// The library's own Ogg Theora decoder: an index of the file's pages and
// keyframes, a decode thread that keeps a stock of decoded frames ahead of
// the one wanted, and conversion of the wanted frame to X8R8G8B8 pixels or
// into a Direct3D YUV surface.
#ifndef QUILL_MOVIE_THEORA_DECODER_H
#define QUILL_MOVIE_THEORA_DECODER_H

#include <stdint.h>

#include "quill.h"
#include "file/stream.h"
#include "image/raster_image.h"

struct IDirect3DSurface9;

namespace quill {

struct TheoraDecoder; // defined in theora_state.h, private to the decoder's files

// Opens the Theora stream of an Ogg file already open as `handle` through
// `fileTable` (a copy is kept), with a stock of `stockSize` frames; frame 0 is
// decoded and converted before it returns. fromWorker: called on a loading
// thread (device work goes to the main thread). Null on failure: not an Ogg
// file or no Theora stream (no log line), or a failure that was logged. The
// caller keeps the stream and closes it.
TheoraDecoder *OpenTheora(const FileAccessTable *fileTable, StreamHandle handle, int stockSize, int fromWorker);
// Ends the thread and frees everything the decoder holds.
void CloseTheora(TheoraDecoder *decoder);

struct TheoraInfo {
    double framesPerSecond; // frame-rate numerator / denominator
    int frameCount;         // video frames in the file (from the index)
    int width, height;      // coded picture size of the stream header
};
void GetTheoraInfo(const TheoraDecoder *decoder, TheoraInfo *info);

// Makes `frame` (clamped to the movie) the wanted frame; the thread seeks to it.
void SetTheoraFrame(TheoraDecoder *decoder, int frame);
// Moves the wanted frame forward by delta frames, wrapping at the end.
void AdvanceTheoraFrame(TheoraDecoder *decoder, int delta);
// The frame the owner wants to show next.
int TheoraWantedFrame(const TheoraDecoder *decoder);
// Converts the wanted frame to RGB (into TheoraRgbImage) and/or into the YUV
// surface. 1 when it was converted, 0 when it is not available.
int FetchTheoraFrame(TheoraDecoder *decoder, int wantRgb, int wantYuv, void *context);
// The X8R8G8B8 picture of the frame size that FetchTheoraFrame fills.
RasterImage *TheoraRgbImage(TheoraDecoder *decoder);
// The Direct3D YUV surface, or null when there is none.
IDirect3DSurface9 *TheoraYuvSurface(TheoraDecoder *decoder);
// The device is going away (lost, or rebuilt): the YUV surface is released;
// RestoreTheoraSurface makes it again afterwards.
void ReleaseTheoraSurface(TheoraDecoder *decoder);
void RestoreTheoraSurface(TheoraDecoder *decoder);

// Fills the YUV-to-RGB tables; run once at library start-up.
int BuildYuvTables();

} // namespace quill

#endif

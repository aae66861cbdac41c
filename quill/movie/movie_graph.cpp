// Movies shown by graphs: the frame callback that copies a movie's current
// frame into the graph made from the movie file, into its textures (through
// the device's own YUV conversion when the decoder has a YUV surface) or into
// its software picture.
#include "movie/movie.h"

#include <string.h>

#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "image/soft_image.h"
#include "movie/theora_decoder.h"

namespace quill {

namespace {

// A view of the left (colour) or right (alpha) half of a side-by-side frame.
RasterImage FrameHalf(const RasterImage &frame, int right) {
    RasterImage half = frame;
    half.width = frame.width / 2;
    if (right) half.pixels = frame.pixels + (size_t)half.width * frame.format.pixelBytes;
    return half;
}

// Textures: the device converts the YUV surface when it can. 1 when done.
int StretchYuvIntoTexture(MovieRecord *m, const GraphImage *image) {
    IDirect3DSurface9 *yuv = TheoraYuvSurface(m->theora);
    if (!yuv || !gGraphics.device || image->textures.tileCount == 0) return 0;
    const TextureTile &tile = image->textures.tiles[0];
    if (!tile.texture) return 0;
    IDirect3DSurface9 *level = nullptr;
    if (FAILED(tile.texture->GetSurfaceLevel(0, &level))) return 0;
    RECT rect = {0, 0, tile.usedWidth, tile.usedHeight};
    const HRESULT hr = gGraphics.device->StretchRect(yuv, &rect, level, &rect, D3DTEXF_NONE);
    level->Release();
    return SUCCEEDED(hr);
}

// Theora: converts the wanted frame. 1 when the graph has yet to get it, 0
// when it holds it already. A frame the decoder cannot give (the file ended
// early) leaves the last one converted.
int TakeTheoraFrame(MovieRecord *m, int wantRgb, int wantYuv) {
    const int wanted = TheoraWantedFrame(m->theora);
    const int converted = FetchTheoraFrame(m->theora, wantRgb, wantYuv, nullptr);
    if (!converted && m->graphFrame == wanted) return 0;
    m->graphFrame = wanted;
    return 1;
}

int CopyIntoTextures(MovieRecord *m, int graph, const GraphImage *image) {
    if (m->isTheora && !m->alphaMode && !m->yuvRefused && TheoraYuvSurface(m->theora)) {
        if (!TakeTheoraFrame(m, 0, 1)) return 0;
        if (StretchYuvIntoTexture(m, image)) return 0;
        // The device does not stretch into textures that are no render
        // targets: this movie's frames go in as RGB from now on.
        m->yuvRefused = 1;
        m->graphFrame = -1;
    }
    if (m->isTheora && !TakeTheoraFrame(m, 1, 0)) return 0;
    const RasterImage *frame = m->frameImage;
    if (!frame || !frame->pixels) return 0;
    if (!m->alphaMode) return TransferToGraph(frame, nullptr, graph, 0, 0, 0);
    const RasterImage colour = FrameHalf(*frame, 0), alpha = FrameHalf(*frame, 1);
    return TransferToGraph(&colour, &alpha, graph, 0, 0, 0);
}

int CopyIntoSoftImage(MovieRecord *m, GraphRecord *g) {
    if (m->isTheora && !TakeTheoraFrame(m, 1, 0)) return 0;
    const RasterImage *frame = m->frameImage;
    if (!frame || !frame->pixels) return 0;
    SoftImage *soft = &g->image->soft;
    if (!m->alphaMode && frame->format.pixelBytes == SoftPixelBytes(soft) && frame->format.bitDepth >= 24) {
        // Same layout: the rows go straight across.
        const int rows = frame->height < g->height ? frame->height : g->height;
        const int width = frame->width < g->width ? frame->width : g->width;
        const size_t bytes = (size_t)width * frame->format.pixelBytes;
        for (int y = 0; y < rows; y++)
            memcpy(SoftRow(soft, g->imageY + y) + (size_t)g->imageX * frame->format.pixelBytes,
                   frame->pixels + (size_t)y * frame->pitch, bytes);
        BuildSoftRowInfo(soft);
        return 0;
    }
    if (!m->alphaMode)
        return LoadRasterIntoSoftImage(frame, nullptr, soft, 0, 0, g->width, g->height, g->imageX, g->imageY, 0);
    const RasterImage colour = FrameHalf(*frame, 0), alpha = FrameHalf(*frame, 1);
    return LoadRasterIntoSoftImage(&colour, &alpha, soft, 0, 0, g->width, g->height, g->imageX, g->imageY, 0);
}

} // namespace

int CopyMovieFrameToGraph(MovieRecord *movie, int graph) {
    // A graph still loading, or gone, takes nothing.
    GraphRecord *g = GraphOf(graph);
    if (!g || !g->image) return 0;
    if (IsSoftImage(&g->image->soft)) return CopyIntoSoftImage(movie, g);
    return CopyIntoTextures(movie, graph, g->image);
}

} // namespace quill

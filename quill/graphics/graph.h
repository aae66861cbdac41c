// Graphs as the graphics subsystem sees them: the record behind a graph
// handle, the shared picture (texture tiles) it shows a rectangle of, where
// that picture came from, and the planning that splits a picture into tiles
// the device can hold.
#ifndef QUILL_GRAPHICS_GRAPH_H
#define QUILL_GRAPHICS_GRAPH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "frame/handle_table.h"
#include "graphics/device_resources.h"
#include "image/image_decoders.h"
#include "image/raster_image.h"
#include "image/soft_image.h"

namespace quill {

// The settings that shape new graphs; each creating call copies them.
struct GraphCreateParams {
    uint32_t transparentColor; // 0x00RRGGBB
    int bitDepth;              // 0 = the screen's
    int alphaTest;             // pixels of the transparent colour are cut by the alpha test
    int alphaChannel;
    int blendGraph;
    int managedPool;
    int renderTarget, renderTargetAlpha;
    int renderTargetFloat;    // 0 integer, 1 16-bit float, 2 32-bit float channels
    int renderTargetChannels; // 0 = four
    int multisampleCount, multisampleQuality;
    int mipLevels;          // 0 = one level, -1 = the full chain
    int userMaxTextureSize; // 0 = the device's
    int noSplit;
    int movieAlpha; // movie frames carry an alpha picture beside the colour picture
};

// The settings new graphs are made with.
extern GraphCreateParams gGraphParams;
// A copy of the settings, for a graph made with settings of its own.
GraphCreateParams CurrentGraphParams();
void ResetGraphCreateParams();

struct TexturePlan {
    int hardware, alphaChannel, renderTarget, softwareOnly, managedPool;
    int formatKind; // 0 ordinary; 1-5 DXT1-DXT5; above 5 render-target float and channel kinds
    int mipLevels;
    int alphaTest;
    int bitDepth;
    int blendGraph;
    int paletteBits;
    int multisampleCount, multisampleQuality;
};

// The pixels, shared by a graph and the graphs derived from it.
struct GraphImage {
    int refCount;
    TexturePlan plan;
    int width, height;
    int oversize; // a render target with a tile larger than the screen
    uint32_t transparentColor; // 0x00RRGGBB
    int useTransparent;        // pixels of the transparent colour get alpha 0 where the format has alpha
    SoftImage soft;           // software mode: the pixels (no tiles then)
    GraphTextureSet textures; // format slot, levels and the tiles (allocated behind this record)
};

enum GraphSourceKind { SOURCE_FILE = 0, SOURCE_MEMORY = 1, SOURCE_RASTER = 2 };

// Where a graph's picture came from, so that it can be put back after a
// device rebuild. Shared by derived graphs.
struct GraphSource {
    int refCount;
    int kind;
    char *path; // full path of a file source
    uint8_t *memory, *alphaMemory;
    int memorySize, alphaMemorySize;
    RasterImage raster, alphaRaster; // copies; alphaRaster.pixels null when none
    int hasAlpha;
    int useTransparent;
};

// The part of a graph that one texture tile holds.
struct TileDrawInfo {
    TextureTile *tile;
    int graphX, graphY; // relative to the graph
    int tileX, tileY;   // inside the tile
    int width, height;
    // Corners top-left, top-right, bottom-left, bottom-right in graph
    // coordinates, with their texture coordinates.
    float x[4], y[4], u[4], v[4];
    // 1 when the corner lies on or above the diagonal from bottom-left to top-right.
    int aboveDiagonal[4];
};

const int kGraphInlineDrawInfo = 4;

struct GraphRecord {
    HandleRecordHeader header;
    int width, height;
    GraphImage *image;
    int imageX, imageY;
    GraphSource *source;
    int sourceX, sourceY;
    int movie; // -1 = none
    SoftImage softView; // software mode: the graph's rectangle of its image's SoftImage
    int drawCount;
    TileDrawInfo draw[kGraphInlineDrawInfo]; // more follow when the record has grown
};

inline TileDrawInfo *GraphDrawInfo(GraphRecord *graph) {
    return reinterpret_cast<TileDrawInfo *>(reinterpret_cast<uint8_t *>(graph) + offsetof(GraphRecord, draw));
}

// The record of a live graph handle, or null.
GraphRecord *GraphOf(int handle);
// The graph table's delete routine.
int32_t DeleteGraphHandleRecord(HandleRecordHeader *header);
// Fills the graph's draw information from its image and rectangle. 0 or -1 (logged).
int MakeTileDrawInfo(int handle);

// ---- Planning (no device calls) ----

// What the tiling needs to know about the device.
struct TilingCaps {
    int maxSize;            // the device's maximum square texture size
    int pow2Required;       // D3DPTEXTURECAPS_POW2
    int nonPow2Conditional; // D3DPTEXTURECAPS_NONPOW2CONDITIONAL
    int squareOnly;         // D3DPTEXTURECAPS_SQUAREONLY
    int screenWidth;
};

// What the picture brings to the plan.
struct GraphPictureInfo {
    int hasAlpha;     // alpha bits in the picture or a separate alpha image
    int paletteBits;  // 8 for a palette picture without alpha, else 0
    int blockFormat;  // 1-5 for DXT pictures
    int mipCount;     // levels the picture carries (DXT)
};

// The texture plan for a new graph image. picture may be null (empty graphs).
TexturePlan PlanGraphImage(const GraphCreateParams &params, const GraphPictureInfo *picture, int hardware,
                           int screenDepth, int width, int height);
// Levels of a full mipmap chain: halvings until both sides are 1, counting the first.
int FullMipChain(int width, int height);
// The SurfaceFormatTable slot for a plan.
int ChooseFormatSlot(const TexturePlan &plan);
// Tile lengths covering `length` along one side.
std::vector<int> SplitTextureLength(int length, const TilingCaps &caps, int userMax, int forcePow2, int allowSplit);
// The tiles covering a width x height picture, left to right and top to bottom.
std::vector<TextureTile> PlanTextureTiles(int width, int height, const TilingCaps &caps, const TexturePlan &plan,
                                          const GraphCreateParams &params);
// The device's tiling facts.
TilingCaps DeviceTilingCaps();

// ---- Graph life ----

// A new empty graph of the given size made with `params`. -1 on failure (logged).
int MakeGraphWithParams(const GraphCreateParams &params, int width, int height, int noVideoMemory);

// What CreateGraph makes a graph from.
struct GraphRequest {
    GraphCreateParams params;
    const char *path;                        // a file ...
    const void *memory, *alphaMemory;        // ... or a picture in memory (alpha optional) ...
    int memorySize, alphaMemorySize;
    const RasterImage *raster, *alphaRaster; // ... or raster images (alpha optional)
    int reuseHandle;                         // -1 = a new handle
    int keepSource;
    int useTransparent;
    int videoMemory;
    int async; // a file load may go to the loading threads
};
void InitGraphRequest(GraphRequest *request);
// A graph from the request: its handle, 0 when it reloaded into reuseHandle, or -1.
int CreateGraph(const GraphRequest &request);
// A graph from raster images (alpha optional). flags: bit 0 keeps no source. -1 on failure.
int CreateGraphFromRaster(const RasterImage *image, const RasterImage *alphaImage, int flags);
// A new graph handle with its record ready. -1 when graphics cannot take one.
int NewGraphHandle();
// Gives a reserved graph handle an empty picture of width x height. 0 or -1 (logged).
int FillEmptyGraph(int handle, const GraphCreateParams &params, int width, int height);
// Gives a reserved graph handle the decoded picture of a request and remembers its source. 0 or -1 (logged).
int FillGraphFromPicture(int handle, const GraphRequest &request, const RasterImage &image, const RasterImage *alpha);
// Logs why a picture file gave no picture. -1.
int FailGraphFileLoad(const char *path);
// A movie opened for a graph: its handle and frame size.
struct GraphMovie {
    int handle;
    int alphaMode;
    int width, height;
};
// Opens a file that is no picture as a movie. 0, or -1 when the file is
// missing or no movie (the caller logs which).
int OpenGraphMovie(const char *path, const GraphCreateParams &params, int fromWorker, GraphMovie *movie);
// Makes the graph's picture for the movie's frames and lets the movie fill
// it. On failure (logged) the movie and the graph handle are deleted.
int FillGraphFromMovie(int handle, const GraphCreateParams &params, const GraphMovie &movie, const char *path);

// ---- Graphs made on the loading threads (graph_async.cpp) ----

// Queues the load of a file into a new graph handle and returns the handle.
int QueueGraphFromFile(const GraphRequest &request);
// Queues a new empty graph and returns its handle.
int QueueMakeGraph(const GraphCreateParams &params, int width, int height, int noVideoMemory);
// Graph creation asked for on a loading thread, run by the main thread.
int CreateGraphOnMainThread(const GraphRequest &request);
int MakeGraphOnMainThread(const GraphCreateParams &params, int width, int height, int noVideoMemory);

// Writes a raster image (alpha optional) into a graph at (x, y). 0 or -1.
int TransferToGraph(const RasterImage *image, const RasterImage *alphaImage, int graph, int x, int y,
                    int useTransparent);
// The same into a graph image, whoever shows it: the picture's corner at (x, y)
// of the image, cut to the clip rectangle (image coordinates). 0 or -1.
int TransferToGraphImage(const RasterImage *image, const RasterImage *alphaImage, const GraphImage *graphImage, int x,
                         int y, int clipLeft, int clipTop, int clipRight, int clipBottom, int useTransparent);
// Levels of a block picture held whole in its data (each level whole blocks,
// at least one): the levels a compressed texture can take from it.
int BlockLevelsHeld(const RasterImage &image);

// Counts pictures decoded for graphs (loads and reloads).
extern long gGraphDecodeCount;

// Releases the system-memory textures that default-pool tiles are filled through.
void ReleaseStagingTextures();
// Releases the textures of every graph image (for a rebuild; the records stay).
void ReleaseGraphDeviceObjects();
// Makes them again, empty, before the pictures are reloaded.
int RecreateGraphDeviceObjects();

// The small white graph that untextured drawing of the brightening blend
// kinds samples (made once, kept as a graph handle).
int MakeStageLookupGraph();
// Its texture, or null while it does not exist.
IDirect3DBaseTexture9 *StageLookupTexture();

// Shader selection read by the shader drawing; 0 = none.
extern int gSelectedPixelShader, gSelectedVertexShader;

} // namespace quill

#endif

// Text benchmark: a line of 40 characters drawn 200 times per frame with
// PaintText and the default font (its glyphs already cached), against the
// same glyph rectangles of the font's cache texture sent straight through the
// graph drawing (PaintGraphRect) without the text layer, in a 640 x 480
// window presenting without waiting for the vertical blank. Prints the frames
// per second of both, their ratio, the GDI glyph renders during the
// measurement (0 with a warm cache), and whether both ways give the same pixels.
//   bench_text [seconds of each way per run]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "graphics/graph.h"
#include "text/font.h"
#include "quill.h"
#include "device_bench.h"

using namespace quill;

namespace {

// 20 half-width and 20 full-width characters.
const char kLine[] = "Score 12345 Stage 3 テキストの描画速度を測るための四十文字列";
const int kLines = 200;

struct GlyphQuad {
    int x, y, cellX, cellY, width, height;
};

// The quads one line makes, relative to the line's start.
std::vector<GlyphQuad> gQuads;
int gCacheGraph = -1;
unsigned gColour;

int LineX(int i) { return (i * 37) % 300; }
int LineY(int i) { return (i * 11) % 460; }

void LibraryDraw(int n) {
    ClearScreen(nullptr);
    for (int i = 0; i < n; i++) PaintText(LineX(i), LineY(i), kLine, gColour, 0);
}

void LibraryFrame(int n) {
    LibraryDraw(n);
    PresentScreen();
    PumpMessages();
}

// The same rectangles through the graph drawing, in the text colour.
void GraphDraw(int n) {
    ClearScreen(nullptr);
    int r, g, b;
    SplitColorCode(gColour, &r, &g, &b);
    SetBrightness(r, g, b);
    for (int i = 0; i < n; i++) {
        const int x = LineX(i), y = LineY(i);
        for (const GlyphQuad &q : gQuads)
            PaintGraphRect(x + q.x, y + q.y, q.cellX, q.cellY, q.width, q.height, gCacheGraph, 1, 0);
    }
    SetBrightness(255, 255, 255);
}

void GraphFrame(int n) {
    GraphDraw(n);
    PresentScreen();
    PumpMessages();
}

// Reads the quads of the line from the default font's cache, as the text layer places them.
bool CollectQuads() {
    const int font = CurrentDefaultFont();
    const FontRecord *f = FontOf(font);
    if (!f || !f->useTexture) return false;
    gCacheGraph = f->cacheGraph;
    uint8_t characters[sizeof kLine * 3];
    int count = 0;
    CollectGlyphs(font, kLine, -1, characters, &count);
    printf("line of %d characters, %d bytes\n", count, (int)strlen(kLine));
    int pen = 0;
    for (int i = 0; i < count; i++) {
        const GlyphIndexEntry &index = f->index[GlyphCode(characters + i * 3)];
        if (index.cached != 1) return false;
        const GlyphEntry &g = *index.entry;
        const bool space = characters[i * 3] == 0x20 && characters[i * 3 + 1] == 0;
        if (!space && g.boxWidth > 0 && g.boxHeight > 0) {
            int cellX, cellY;
            GlyphCellCorner(f, g.slot, &cellX, &cellY);
            gQuads.push_back({pen + g.originX, g.top - f->heightExtra / 2, cellX, cellY, g.boxWidth, g.boxHeight});
        }
        pen += g.advance + f->spacing;
    }
    printf("%zu glyph rectangles per line, %d per frame\n", gQuads.size(), (int)gQuads.size() * kLines);
    return true;
}

void ComparePictures() {
    std::vector<uint8_t> text, graph;
    int bytes = 0;
    LibraryDraw(kLines);
    bool ok = ReadBack(&text, &bytes);
    GraphDraw(kLines);
    ok = ok && ReadBack(&graph, &bytes);
    if (!ok) {
        printf("pixels: the back screen could not be read\n");
        return;
    }
    size_t differ = 0;
    for (size_t i = 0; i < text.size(); i += bytes) differ += memcmp(&text[i], &graph[i], bytes) != 0;
    printf("pixels: text and graph frames %s (%zu of %zu pixels differ)\n", differ ? "DIFFER" : "match", differ,
           text.size() / bytes);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (seconds <= 0) seconds = 2.0;
    if (int failed = StartDeviceBench()) return failed;
    gColour = MakeColorCode(255, 240, 200);
    NoteHowTheLibraryPresents(LibraryFrame); // also warms the glyph cache
    if (!CollectQuads()) {
        fprintf(stderr, "the default font has no texture cache\n");
        EndDeviceBench();
        return 1;
    }
    ComparePictures();
    printf("%.1f s of each way per run, in 0.5 s slices, %d lines per frame\n", seconds, kLines);

    Tally warm[2] = {};
    Measure(LibraryFrame, kLines, 0.5, &warm[0]);
    Measure(GraphFrame, kLines, 0.5, &warm[1]);
    for (int run = 0; run < 2; run++) {
        Tally tally[2] = {};
        const long rendersBefore = gGlyphRenderCount;
        for (double done = 0; done < seconds; done += 0.5) {
            Measure(LibraryFrame, kLines, 0.5, &tally[0]);
            Measure(GraphFrame, kLines, 0.5, &tally[1]);
        }
        const double text = tally[0].Fps(), graph = tally[1].Fps();
        printf("run %d: text %.1f fps (%.0f lines/s)  graph rectangles %.1f fps  ratio %.2f  (DrawPrimitiveUP per "
               "frame: text %.1f, graph %.1f; GDI glyph renders %ld)\n",
               run + 1, text, text * kLines, graph, text / graph, (double)tally[0].calls / (double)tally[0].frames,
               (double)tally[1].calls / (double)tally[1].frames, gGlyphRenderCount - rendersBefore);
        fflush(stdout);
    }
    EndDeviceBench();
    return 0;
}

// Key edges: every keyboard refresh notes which keys went down and which came
// up, and each note is handed out once, to the first query of that key.
#include <string.h>

#include "input/input.h"
#include "quill.h"
#include "window/window.h"

namespace quill {

namespace {

struct KeyEdges {
    uint8_t pressed[256];  // 1: went down since the last IsKeyPressed of the key
    uint8_t released[256]; // 1: came up since the last IsKeyReleased of the key
};

KeyEdges gEdges;

// 1 when input is up (and the table refreshed), 0 before start-up.
bool RefreshForQuery() {
    HoldWhileDeactivated();
    if (!gInput.directInput) return false;
    UpdateKeyboardState(1);
    return true;
}

int TakeEdge(uint8_t *edges, int code) {
    if (!RefreshForQuery()) return 0;
    uint8_t &edge = edges[(uint8_t)code];
    int seen = edge;
    edge = 0;
    return seen;
}

} // namespace

void NoteKeyEdges(const uint8_t *before, const uint8_t *after) {
    for (int i = 0; i < 256; i++) {
        bool was = (before[i] & 0x80) != 0, is = (after[i] & 0x80) != 0;
        if (!was && is) gEdges.pressed[i] = 1;
        if (was && !is) gEdges.released[i] = 1;
    }
}

} // namespace quill

using namespace quill;

int IsKeyPressed(int keyCode) { return TakeEdge(gEdges.pressed, keyCode); }

int IsKeyReleased(int keyCode) { return TakeEdge(gEdges.released, keyCode); }

int ReadKeyTable(char *table) {
    if (!table) return -1;
    if (!RefreshForQuery()) return -1;
    for (int i = 0; i < 256; i++) table[i] = (gInput.keyTable[i] & 0x80) ? 1 : 0;
    return 0;
}

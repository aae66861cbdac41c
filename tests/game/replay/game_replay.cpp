// Replays the keys a run of the game reported (QUILL_GAME_REPORT) through the
// world's rules and prints what chosen frames drew, one shape per line, so
// that a screenshot of the run can be checked against the frame it shows.
//
// usage: quill_game_replay REPORT FIRST LAST
// Prints "frame N" and the frame's shapes for each frame from FIRST to LAST
// that the report holds, then "end point P stage S power W frames F" for the
// state after the last reported frame.
#include <stdio.h>
#include <stdlib.h>

#include "world.h"
#include "world_recorder.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: quill_game_replay REPORT FIRST LAST\n");
        return 2;
    }
    FILE *report = fopen(argv[1], "r");
    if (!report) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    const int first = atoi(argv[2]), last = atoi(argv[3]);
    GameState g = kInitialGameState;
    WorldRecorder out;
    char line[128];
    int frames = 0;
    while (fgets(line, sizeof line, report)) {
        int frame;
        char bits[5];
        if (sscanf(line, "frame %d keys %4s", &frame, bits) != 2) continue;
        if (frame != g.frameCount) {
            fprintf(stderr, "the report skips from frame %d to %d\n", g.frameCount, frame);
            return 1;
        }
        const FrameKeys keys = {bits[0] == '1', bits[1] == '1', bits[2] == '1', bits[3] == '1'};
        out.Clear();
        if (RunFrame(g, keys, out)) {
            fprintf(stderr, "the game would have ended before frame %d\n", frame);
            return 1;
        }
        if (frame >= first && frame <= last) {
            printf("frame %d\n", frame);
            for (const DrawnShape &s : out.shapes) printf("%s\n", s.Describe().c_str());
        }
        g.frameCount += 1;
        frames++;
    }
    fclose(report);
    printf("end point %d stage %d power %d frames %d\n", g.point, g.stage, g.spentPower, frames);
    return 0;
}

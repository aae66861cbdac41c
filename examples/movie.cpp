// Quill example: a movie shown by a graph.
//
// A movie file loaded with LoadGraphFromFile becomes a graph that shows the
// movie's current frame each time it is drawn; here it is drawn twice its
// size. The movie loops; its sound track plays with it and sets its pace.
// Space pauses and continues it, the cursor keys Left and Right go back and
// forward a second, Enter goes back to the start. Escape ends the program.
// The program's working folder must hold resources/count.ogv (an Ogg Theora
// movie that counts its frames, with a tone as its sound track).
#include <quill/quill.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32);
    SetWindowCaption("Quill example: movie");
    if (LibraryStartup() == -1) return 1;

    int movie = LoadGraphFromFile("resources/count.ogv", 0);
    if (movie == -1) {
        LibraryShutdown();
        return 2;                          // the file is missing or no movie (see Log.txt)
    }
    int width, height, frames, length;
    GraphSize(movie, &width, &height);
    GetMovieGraphLength(movie, &frames, &length);
    PlayMovieGraph(movie, 1);              // 1: start again at the end

    const unsigned int white = MakeColorCode(255, 255, 255);
    const unsigned int black = MakeColorCode(0, 0, 0);
    const unsigned int green = MakeColorCode(0, 200, 80);
    const unsigned int grey = MakeColorCode(100, 100, 100);
    SelectDrawTarget(QUILL_BACK_SCREEN);
    while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
        if (IsKeyPressed(QUILL_KEY_SPACE)) {
            if (IsMovieGraphPlaying(movie) == 1)
                PauseMovieGraph(movie);
            else
                PlayMovieGraph(movie, 1);  // on from the frame it showed
        }
        // A second back or forward, from the frame shown (the length is in milliseconds).
        int second = frames * 1000 / length;
        if (IsKeyPressed(QUILL_KEY_LEFT)) SeekMovieGraphFrame(movie, GetMovieGraphFrame(movie) - second);
        if (IsKeyPressed(QUILL_KEY_RIGHT)) SeekMovieGraphFrame(movie, GetMovieGraphFrame(movie) + second);
        if (IsKeyPressed(QUILL_KEY_ENTER)) SeekMovieGraphFrame(movie, 0);

        ClearScreen(NULL);
        // Drawing the graph shows the frame due now.
        PaintGraphStretched(160, 80, 160 + width * 2, 80 + height * 2, movie, 0);
        PaintText(40, 30, "Space: pause / play   Left, Right: a second   Enter: start   Escape: end", white,
                  black);
        PaintFormattedText(160, 360, white, "frame %d of %d", GetMovieGraphFrame(movie) + 1, frames);
        PaintBox(40, 80, 100, 140, IsMovieGraphPlaying(movie) == 1 ? green : grey, 1);
        PresentScreen();
        SleepFor(16);
    }
    FreeGraph(movie);                      // the movie and its sound track go with it
    LibraryShutdown();
    return 0;
}

/*
 * Quill: a 2D game library for Windows.
 *
 * This is the one header a program includes. Every call returns 0 (or a handle)
 * on success and -1 on failure; failures are written to "Log.txt" in the folder
 * that was current when the library started (Japanese text in Shift-JIS; on
 * another system read it with `iconv -f CP932 -t UTF-8 Log.txt`).
 *
 * Order of a program:
 *   1. settings (window mode, caption, screen mode, log switch, graph, font,
 *      sound and archive settings): made before LibraryStartup, which reads them;
 *   2. LibraryStartup;
 *   3. everything else: graphics, text, sound and input calls need a started
 *      library and fail with -1 (or do nothing) before it;
 *   4. LibraryShutdown, which frees every handle still open.
 *
 *     #include <quill/quill.h>
 *     int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
 *         ChangeWindowMode(1);
 *         if (LibraryStartup() == -1) return -1;
 *         SelectDrawTarget(QUILL_BACK_SCREEN);
 *         unsigned int red = MakeColorCode(255, 0, 0);   // after start-up
 *         while (PumpMessages() == 0 && !IsKeyDown(QUILL_KEY_ESCAPE)) {
 *             ClearScreen(NULL);
 *             PaintBox(10, 10, 110, 60, red, 1);
 *             PresentScreen();
 *             SleepFor(16);
 *         }
 *         LibraryShutdown();
 *         return 0;
 *     }
 *
 * Coordinates are pixels of the screen (or of the graph drawn on), with (0, 0)
 * at the top-left corner. Text passed to the library is in the program's
 * multibyte character set (Shift-JIS on a Japanese system); a program built
 * with Quill's CMake target has its string literals compiled to Shift-JIS.
 * Calls are made from the thread that called LibraryStartup.
 */
#ifndef QUILL_QUILL_H
#define QUILL_QUILL_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILL_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define QUILL_PRINTF(f, a)
#endif

/* ---- Library lifecycle ------------------------------------------------ */

/* Starts every subsystem with the settings made so far and opens the main
   window. 0 (also when already started), or -1 when start-up fails: no
   window, no graphics device nor software screen, another copy of the
   program with the same caption running, ...; the log says which step
   failed, and whatever had started is shut down again. */
int LibraryStartup(void);
/* Closes the window, frees every graph, font, sound and other handle and
   ends every subsystem. 0 (also when not started). The settings are kept,
   and the library can be started again afterwards. */
int LibraryShutdown(void);
/* One pass over the window messages: dispatches them, refreshes the keyboard
   and runs work that loading threads handed to the main thread. 0, or -1 once
   the program must end (the window was closed). Call it once per frame; a
   window that is not pumped stops answering. */
int PumpMessages(void);

/* ---- Log ---------------------------------------------------------------- */

/* The log is the file "Log.txt" in the folder that is current at start-up,
   made anew by each start. Its lines are Japanese text in Shift-JIS (code
   page 932) with Windows line ends; each begins with the milliseconds since
   start-up and a colon, and nested steps are indented with tabs. Nothing is
   written before LibraryStartup. */

/* 0 switches the log file off, 1 on (the default). Set before start-up it
   decides whether "Log.txt" is made at all. Returns 0. */
int SetLogFileEnabled(int enabled);
/* Appends text (in the program's character set) to the log; a "\n" ends the
   line, text without one leaves it open. Always returns -1, so that a failing
   routine can log and fail in one statement:
       if (!ok) return LogWrite("セーブデータが壊れています\n");  */
int LogWrite(const char *text);
/* printf-style line: the formatted text and a "\n". Always returns -1. */
int LogPrintf(const char *format, ...) QUILL_PRINTF(1, 2);

/* ---- Window ------------------------------------------------------------- */

/* 1 = run in a window, 0 = full screen (the default). Before start-up it only
   records the mode. Afterwards the window is restyled and the screen made
   again in the other mode; -1 when full screen is asked for and the display
   has no mode of the screen's size and depth, or the screen cannot be made
   again. */
int ChangeWindowMode(int windowed);
/* The window title (at most 255 bytes; NULL is ""). Set before start-up it
   also names the window class, so that a second copy of the same program
   refuses to start. Returns 0. */
int SetWindowCaption(const char *caption);

/* ---- Clock and waits ---------------------------------------------------- */

typedef struct DateTimeRecord {
    int year, month, day, hour, minute, second;
} DateTimeRecord;

/* Microseconds since an arbitrary origin (the performance counter, else the
   millisecond clock); useTsc 1 reads the processor's time-stamp counter instead
   when the library measured it usable at start-up. -1 when no clock is
   available. Use differences of two readings. */
int64_t ReadMicroClock(int useTsc);
/* Milliseconds since an arbitrary origin, in 31 bits (it wraps after about
   25 days); -1 when the system's timer is not loaded (before start-up). */
int ReadMilliClock(void);
/* Waits ms milliseconds. A wait over 4 ms pumps the window's messages while
   it waits, so the window stays alive, and ends early when the window is
   closed. Before start-up it is a plain sleep. Returns 0. */
int SleepFor(int ms);
/* The local date and time into *out (year with the century, month 1-12,
   day 1-31, hour 0-23). -1 when out is NULL. */
int ReadDateTime(DateTimeRecord *out);

/* ---- Input -------------------------------------------------------------- */

/* Key codes for IsKeyDown: the keyboard's scan codes, as DirectInput numbers
   them. A key's code names its place on the keyboard, not the character it
   types, so QUILL_KEY_Z is the key left of X on every layout. */
#define QUILL_KEY_ESCAPE 1
#define QUILL_KEY_1 2
#define QUILL_KEY_2 3
#define QUILL_KEY_3 4
#define QUILL_KEY_4 5
#define QUILL_KEY_5 6
#define QUILL_KEY_6 7
#define QUILL_KEY_7 8
#define QUILL_KEY_8 9
#define QUILL_KEY_9 10
#define QUILL_KEY_0 11
#define QUILL_KEY_MINUS 12
#define QUILL_KEY_BACKSPACE 14
#define QUILL_KEY_TAB 15
#define QUILL_KEY_Q 16
#define QUILL_KEY_W 17
#define QUILL_KEY_E 18
#define QUILL_KEY_R 19
#define QUILL_KEY_T 20
#define QUILL_KEY_Y 21
#define QUILL_KEY_U 22
#define QUILL_KEY_I 23
#define QUILL_KEY_O 24
#define QUILL_KEY_P 25
#define QUILL_KEY_LEFT_BRACKET 26
#define QUILL_KEY_RIGHT_BRACKET 27
#define QUILL_KEY_ENTER 28 /* the main Enter key */
#define QUILL_KEY_LEFT_CONTROL 29
#define QUILL_KEY_A 30
#define QUILL_KEY_S 31
#define QUILL_KEY_D 32
#define QUILL_KEY_F 33
#define QUILL_KEY_G 34
#define QUILL_KEY_H 35
#define QUILL_KEY_J 36
#define QUILL_KEY_K 37
#define QUILL_KEY_L 38
#define QUILL_KEY_SEMICOLON 39
#define QUILL_KEY_LEFT_SHIFT 42
#define QUILL_KEY_BACKSLASH 43
#define QUILL_KEY_Z 44
#define QUILL_KEY_X 45
#define QUILL_KEY_C 46
#define QUILL_KEY_V 47
#define QUILL_KEY_B 48
#define QUILL_KEY_N 49
#define QUILL_KEY_M 50
#define QUILL_KEY_COMMA 51
#define QUILL_KEY_PERIOD 52
#define QUILL_KEY_SLASH 53
#define QUILL_KEY_RIGHT_SHIFT 54
#define QUILL_KEY_KP_MULTIPLY 55
#define QUILL_KEY_LEFT_ALT 56
#define QUILL_KEY_SPACE 57
#define QUILL_KEY_CAPS_LOCK 58
#define QUILL_KEY_F1 59
#define QUILL_KEY_F2 60
#define QUILL_KEY_F3 61
#define QUILL_KEY_F4 62
#define QUILL_KEY_F5 63
#define QUILL_KEY_F6 64
#define QUILL_KEY_F7 65
#define QUILL_KEY_F8 66
#define QUILL_KEY_F9 67
#define QUILL_KEY_F10 68
#define QUILL_KEY_SCROLL_LOCK 70
#define QUILL_KEY_KP_7 71
#define QUILL_KEY_KP_8 72
#define QUILL_KEY_KP_9 73
#define QUILL_KEY_KP_SUBTRACT 74
#define QUILL_KEY_KP_4 75
#define QUILL_KEY_KP_5 76
#define QUILL_KEY_KP_6 77
#define QUILL_KEY_KP_ADD 78
#define QUILL_KEY_KP_1 79
#define QUILL_KEY_KP_2 80
#define QUILL_KEY_KP_3 81
#define QUILL_KEY_KP_0 82
#define QUILL_KEY_KP_DECIMAL 83
#define QUILL_KEY_F11 87
#define QUILL_KEY_F12 88
#define QUILL_KEY_YEN 125        /* Japanese keyboards */
#define QUILL_KEY_CIRCUMFLEX 144 /* Japanese keyboards: ^ */
#define QUILL_KEY_AT 145         /* Japanese keyboards: @ */
#define QUILL_KEY_COLON 146      /* Japanese keyboards: : */
#define QUILL_KEY_KP_ENTER 156   /* also set by the main Enter key when the keyboard is read through Windows */
#define QUILL_KEY_RIGHT_CONTROL 157
#define QUILL_KEY_KP_DIVIDE 181
#define QUILL_KEY_RIGHT_ALT 184
#define QUILL_KEY_PAUSE 197
#define QUILL_KEY_HOME 199
#define QUILL_KEY_UP 200
#define QUILL_KEY_PAGE_UP 201
#define QUILL_KEY_LEFT 203
#define QUILL_KEY_RIGHT 205
#define QUILL_KEY_END 207
#define QUILL_KEY_DOWN 208
#define QUILL_KEY_PAGE_DOWN 209
#define QUILL_KEY_INSERT 210
#define QUILL_KEY_DELETE 211

/* 1 while the key is down, else 0; keyCode is one of the QUILL_KEY_ codes
   (any scan code 0-255). The keyboard is read at most once per millisecond,
   so two calls within one millisecond see the same state, and a key pressed
   and released between two frames may be missed: ask every frame. While the
   window is inactive the call waits until it is active again. Call it after
   LibraryStartup. */
int IsKeyDown(int keyCode);
/* 1 shows the mouse cursor over the window, 0 hides it, -1 applies the last
   choice again. Returns 0. */
int SetMouseVisible(int visible);
/* The cursor position in screen pixels of the game: in a window, relative to
   the client area's top-left corner (it may be negative or beyond the screen
   when the cursor is outside the window); either pointer may be NULL.
   Returns 0. */
int ReadMousePosition(int *x, int *y);

/* Key edges. Each keyboard refresh (every PumpMessages, and the key queries
   at most once per millisecond) notes the keys that went down and the keys
   that came up since the refresh before it; a note is handed out once, to
   the first query of that key, so ask once per frame. A key pressed and
   released between two refreshes leaves no note. */
/* 1 when the key went down since the last IsKeyPressed for it, else 0 (also
   before start-up). keyCode: a QUILL_KEY_ code (0-255). */
int IsKeyPressed(int keyCode);
/* 1 when the key came up since the last IsKeyReleased for it, else 0. */
int IsKeyReleased(int keyCode);
/* The whole key table: table[code] = 1 for every key down, else 0, for the
   256 scan codes (table holds at least 256 bytes). -1 when table is NULL or
   before start-up. */
int ReadKeyTable(char *table);

/* Mouse buttons, as bits of GetMouseButtons and as the button of a click. */
#define QUILL_MOUSE_LEFT 1
#define QUILL_MOUSE_RIGHT 2
#define QUILL_MOUSE_MIDDLE 4
/* The buttons held now: QUILL_MOUSE_ bits, 0 when none (and before
   start-up). Read with the keyboard, so at most once per millisecond. */
int GetMouseButtons(void);
/* The wheel's notches turned since the last call: positive away from the
   user, negative toward; 0 when it did not turn. */
int ReadMouseWheel(void);
/* The same for a horizontal wheel (tilting): positive to the right. */
int ReadMouseHorizontalWheel(void);
/* The clicks (button presses over the window) logged and not yet read; the
   window keeps the first 32 and drops later ones until they are read. */
int CountMouseClicks(void);
/* The oldest unread click: its button (a QUILL_MOUSE_ value) and where it
   was, in screen pixels of the game as ReadMousePosition; any pointer may be
   NULL. 1 when a click was read and taken off the log, 0 when there is none. */
int ReadMouseClick(int *button, int *x, int *y);

/* Pads: the game controllers found at start-up, numbered 1 to 16 in the
   order the system lists them. Keys stand in for pad inputs through a key
   map: by default, for pad 1, the arrow keys and the numeric pad's 2, 4, 6, 8
   are the directions and Z, X, C, A, S, D, Q, W, Escape and Space buttons 1
   to 10; every other pad has no keys. Calls with a pad number outside 1-16
   return -1 (logged). */
#define QUILL_PAD_DOWN 0x1
#define QUILL_PAD_LEFT 0x2
#define QUILL_PAD_RIGHT 0x4
#define QUILL_PAD_UP 0x8
#define QUILL_PAD_BUTTON(n) (0x10u << ((n) - 1)) /* buttons 1 to 28 */
/* The number of controllers found at start-up (0 when none, or without
   DirectInput). */
int CountPads(void);
/* Directions and buttons 1-28 of a pad as bits (QUILL_PAD_ values): its
   controller's (an axis past half way, or the first hat, is a direction) and
   the keys of its key map. A pad without a controller answers with its keys
   alone (0 when none is down). */
int ReadPadState(int pad);
/* All 32 buttons of a pad: buttons[i] = 1 while button i + 1 is down (from
   the controller or, for buttons 1-28, the key map), else 0; buttons holds
   32 bytes. 0, or -1 for a NULL buttons (logged). */
int ReadPadButtons(int pad, char *buttons);
/* The controller's X, Y and Z axes, -1000 to 1000 (0 in the middle, within a
   dead zone of 35 %); any pointer may be NULL. A pad without a controller
   reads 0 on each. Returns 0. */
int ReadPadAxes(int pad, int *x, int *y, int *z);
/* The keys standing in for input `input` of a pad: 0 down, 1 left, 2 right,
   3 up, 4-31 buttons 1-28; key1 and key2 are QUILL_KEY_ codes or -1 for
   none. The map is kept across restarts. -1 for an input outside 0-31 or a
   key outside -1 .. 255 (logged). */
int SetPadKeyMap(int pad, int input, int key1, int key2);
/* Vibration of a controller with force feedback: power 1 to 10000 (clamped;
   above 5000 adds a shaking effect to the steady push). It starts at the
   next PumpMessages while the window is active, pauses while it is inactive,
   and lasts until StopPadVibration. -1 for a pad without a controller or
   without force feedback (logged). */
int StartPadVibration(int pad, int power);
/* Stops a pad's vibration. -1 as StartPadVibration. */
int StopPadVibration(int pad);

/* ---- Graphics ----------------------------------------------------------- */

/* Drawing goes through Direct3D 9. When no device can be had (or the program
   asks for it) the library runs in software mode: its own renderer draws
   shapes, graphs and text into pictures in system memory, and the screen is
   shown through GDI. The same calls give the same picture in both modes,
   within a step of rounding where colours are blended. The log says which
   mode start-up chose. */
/* 1: the next start-up draws in software mode without trying Direct3D; 0
   (the default) uses Direct3D when it can. Call before LibraryStartup; kept
   across restarts. Returns 0. */
int SetSoftwareRendering(int on);
/* 1 while the library draws in software mode, 0 while it draws through
   Direct3D or before start-up. */
int GetSoftwareRendering(void);

/* Draw targets: the front screen is what the window shows (drawing there is
   shown by a timer, at most every 32 ms); the back screen is drawn unseen and
   shown by PresentScreen, which is what a frame loop wants. */
#define QUILL_FRONT_SCREEN (-4)
#define QUILL_BACK_SCREEN (-2)

/* The screen mode: width and height in pixels (the window's client size),
   colour depth 16, 24 or 32 bits. Before start-up it only records the mode
   (default 640 x 480 x 16); afterwards the screen is made again in the new
   mode, which loses what was drawn (graphs survive, see below). -1 for sizes
   of 0 or less, another depth, or when the new screen cannot be made. */
int SetScreenMode(int width, int height, int depth);
/* Full-screen refresh rate in Hz; 0 = the driver's default. Before start-up
   it is recorded; afterwards the screen is made again. -1 for a negative rate. */
int SetScreenRefreshRate(int hz);
/* The colour ClearScreen fills with, each channel 0-255 (black by default).
   -1 for a channel outside 0-255. Any time. */
int SetBackgroundColor(int red, int green, int blue);
/* 1 (the default) waits for the vertical blank when presenting, so a frame
   loop runs at the display's rate; 0 presents at once. Takes effect at the
   next device creation or software present. Returns 0. */
int SetVSyncWait(int on);
/* The vertical-blank setting: 1 or 0. */
int GetVSyncWait(void);

/* The desktop's display modes of 16 or more bits per pixel (for full screen). */
typedef struct DisplayMode {
    int width, height, bits, refresh;
} DisplayMode;
/* The number of display modes (listed once, on the first call). */
int CountDisplayModes(void);
/* One display mode; all four fields are -1 for an index outside 0 .. count - 1. */
DisplayMode DisplayModeAt(int index);

/* A colour code for the shape and text calls from red, green and blue (0-255;
   only the low 8 bits are used). The code is in the screen's pixel layout at
   the time of the call: 0xFFRRGGBB on a 32-bit screen, R5G6B5 on a 16-bit
   one. Make colour codes after LibraryStartup (before it the recorded depth
   is used, 16 by default) and again after a change of the screen's depth. */
unsigned int MakeColorCode(int red, int green, int blue);
/* Where drawing goes: QUILL_FRONT_SCREEN (the target after start-up),
   QUILL_BACK_SCREEN, or a drawable graph (see SetDrawableGraphs). 0, or -1
   before start-up and for anything else. Drawing on the front screen shows
   in the window about every 32 ms without a present (while the program waits
   or pumps messages, never in the middle of a drawing call). */
int SelectDrawTarget(int target);
/* Shows the back screen in the window (waiting for the vertical blank when
   that setting is on) and ends the frame. Until the next present, the window
   shows this frame whenever it is repainted, however far the next one has
   been drawn. 0, or -1 before start-up, once the window has been closed, or
   when the device refuses. */
int PresentScreen(void);
/* Fills the draw target with the background colour (SetBackgroundColor):
   rect NULL, or a rect with a negative left or top, clears all of it;
   otherwise the rectangle from (left, top) to (right, bottom), right and
   bottom exclusive. Returns 0 (also before start-up, when nothing is
   cleared). */
int ClearScreen(const RECT *rect);

#define QUILL_IMAGE_BMP 0 /* 24-bit BMP */
#define QUILL_IMAGE_PNG 1 /* 8-bit RGB PNG */
/* Saves the back screen as it is now (what the next PresentScreen shows),
   rect NULL for all of it or the rectangle (left, top, right, bottom; right
   and bottom exclusive) inside it, into a new file at path, overwriting one
   that exists: format QUILL_IMAGE_BMP or QUILL_IMAGE_PNG. Flushes what was
   drawn first. 0, or -1 before start-up, for a NULL or empty path, another
   format, a rectangle not inside the screen, or when the file cannot be
   written (all logged). */
int SaveScreenToFile(const char *path, const RECT *rect, int format);
/* Microseconds between the last two PresentScreen calls that reached the
   window (the time the last frame took), 0 before the second. */
int64_t ReadFrameTime(void);
/* Frame pacing: waits (pumping the window's messages, as SleepFor) until
   1 / fps seconds have passed since the previous call returned, so that a
   loop calling it once per frame runs at fps frames per second; a frame that
   took longer is not waited for, and the next is timed from now. Returns 0
   (also when the window was closed while waiting), -1 for fps of 0 or less
   or above 1000 (logged). */
int WaitNextFrame(int fps);

/* Shapes, in a colour code from MakeColorCode, on the draw target and clipped
   to it. Each returns 0 (also when nothing is left to draw) or -1 before
   start-up. */
/* The box with corners (x1, y1) and (x2, y2): the pixels x1 .. x2 - 1 and
   y1 .. y2 - 1 (right and bottom exclusive; corners in either order).
   filled 0 draws the one-pixel outline of that area, 1 fills it. */
int PaintBox(int x1, int y1, int x2, int y2, unsigned int color, int filled);
/* The circle of the pixels within `radius` of (x, y): 2 * radius + 1 pixels
   across. radius 0 is the pixel (x, y); a negative radius draws nothing and
   returns 0. filled 0 draws the outline only. */
int PaintCircle(int x, int y, int radius, unsigned int color, int filled);
/* The ellipse centred on (x, y) with half-axes radiusX and radiusY (pixels;
   2 * radius + 1 across). A half-axis of 0 draws nothing and returns -1;
   negative ones draw nothing and return 0. filled 0 draws the outline only. */
int PaintOval(int x, int y, int radiusX, int radiusY, unsigned int color, int filled);
/* The single pixel (x, y). */
int PaintPixel(int x, int y, unsigned int color);

/* Draw settings: how the shapes, graphs and text drawn from now on mix with
   the draw target. Start-up resets them (no blending, full brightness, the
   whole target, nearest filtering); the setters return -1 before start-up. */

/* Blend kinds for SetDrawBlendKind. "parameter" is its 0-255 argument
   (a = parameter / 255); src is the drawn colour, dst what is there. */
#define QUILL_BLEND_NONE 0            /* src (the parameter is ignored) */
#define QUILL_BLEND_ALPHA 1           /* src * a + dst * (1 - a) */
#define QUILL_BLEND_ADD 2             /* dst + src * a */
#define QUILL_BLEND_SUBTRACT 3        /* dst - src * a */
#define QUILL_BLEND_MULTIPLY 4        /* dst * src / 255 */
#define QUILL_BLEND_ADD_STEP 5        /* dst + src * a, as QUILL_BLEND_ADD */
#define QUILL_BLEND_NONE_FADING 6     /* src, blending off */
#define QUILL_BLEND_DEVICE 7          /* blending on with whatever factors the device last had */
#define QUILL_BLEND_DESTINATION 8     /* dst: the source counts for nothing */
#define QUILL_BLEND_INVERT 9          /* src * (1 - dst / 255) */
#define QUILL_BLEND_ALPHA_INVERTED 10 /* (255 - src) * a + dst * (1 - a) */
#define QUILL_BLEND_MULTIPLY_FADING 11 /* dst * (src * a + 255 * (1 - a)) / 255 */
#define QUILL_BLEND_ALPHA_BRIGHT 12   /* QUILL_BLEND_ALPHA of four times the source colour */
#define QUILL_BLEND_ADD_BRIGHT 13     /* QUILL_BLEND_ADD of four times the source colour */
#define QUILL_BLEND_SOURCE 14         /* src, blending on */
#define QUILL_BLEND_SUBTRACT_DEVICE 15 /* dst - src * a by the device's own subtraction */

/* The blend kind (0-15, one of the QUILL_BLEND_ kinds) and its parameter
   (values outside 0-255 are clamped). -1 before start-up and for a kind
   outside 0-15 (logged), the settings then unchanged. */
int SetDrawBlendKind(int kind, int parameter);
/* The blend kind and parameter in effect; either pointer may be NULL.
   Returns 0. */
int GetDrawBlendKind(int *kind, int *parameter);
/* Brightness per channel, 0-255 (255 each by default; values outside are
   clamped): every drawn colour is multiplied by brightness / 255, channel by
   channel. -1 before start-up. */
int SetDrawBrightness(int red, int green, int blue);
/* The brightness in effect; any pointer may be NULL. Returns 0. */
int GetDrawBrightness(int *red, int *green, int *blue);
/* The draw region: drawing is clipped to the rectangle from (x1, y1) to
   (x2, y2), right and bottom exclusive, corners in either order and cut to
   the draw target. An empty region draws nothing (the calls return 0).
   Selecting a draw target of another size resets it to the whole target.
   -1 before start-up or when the device refuses it (logged). */
int SetDrawArea(int x1, int y1, int x2, int y2);
/* The draw region back to the whole draw target. -1 before start-up. */
int ResetDrawArea(void);
/* The draw region as left, top, right, bottom (right and bottom exclusive).
   -1 before start-up or when area is NULL. */
int GetDrawArea(RECT *area);

#define QUILL_FILTER_NEAREST 0     /* each pixel takes the nearest texel (the default) */
#define QUILL_FILTER_BILINEAR 1    /* the four nearest texels mixed */
#define QUILL_FILTER_ANISOTROPIC 2 /* bilinear, sharper when squeezed */
/* How scaled and turned graphs are filtered: a QUILL_FILTER_ mode. -1
   before start-up and for another value (logged). */
int SetDrawFilter(int mode);
/* The filter mode in effect (QUILL_FILTER_NEAREST after start-up). */
int GetDrawFilter(void);

/* More shapes; they return 0 or -1 as the shapes above, are drawn with the
   same rule (a pixel is drawn when its centre lies inside the shape, a centre
   on a left or top edge counting as inside, on a right or bottom edge as
   outside) and each pixel at most once, so blended shapes show no seams.
   A coordinate beyond -1048576 .. 1048576 draws nothing and returns -1
   (logged). */
/* The line from pixel (x1, y1) toward pixel (x2, y2), the end pixel (x2, y2)
   itself left out, so that joined lines draw their shared corner once. One
   pixel per step along the longer axis: the i-th pixel (i = 0 .. n - 1, n the
   longer distance) lies i steps from (x1, y1) along it and
   floor(i * d / n + 1 / 2) along the other (d the signed distance there).
   A line from a pixel to itself draws nothing. */
int PaintLine(int x1, int y1, int x2, int y2, unsigned int color);
/* A line `thickness` pixels wide: the rectangle around the segment between
   the centres of pixels (x1, y1) and (x2, y2), thickness / 2 to each side and
   ending flat at the two centres. thickness 1 or less draws PaintLine.
   Corners of the rectangle lie between pixels, so its slanted edges are cut
   by the centre rule. */
int PaintThickLine(int x1, int y1, int x2, int y2, unsigned int color, int thickness);
/* The triangle with corners at the points (x1, y1), (x2, y2), (x3, y3) (in
   pixel corners: the point (x, y) is the top-left corner of pixel (x, y)),
   corners in any order. filled 1 draws the pixels whose centres lie inside
   (the rule above); filled 0 draws the three PaintLine lines between the
   pixels at the corners. A triangle of no area draws nothing when filled. */
int PaintTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int color, int filled);
/* ---- Graphs (pictures) ---------------------------------------------- */

/* A graph is a picture held by the device (in software mode, in system
   memory), named by a handle. Graphs need a started library: the calls below
   that make or use a graph return -1 before start-up. New graphs
   take the graph settings below as they are at the time of the creating call.
   Graphs survive a rebuild of the device: pictures loaded from files or memory
   are loaded again, drawable graphs come back cleared. */

/* A graph of the picture in the file (BMP, JPEG, PNG, TGA, DDS or the raw BGRA
   layout; a picture "NAME_a.EXT" beside it is taken as its alpha image).
   notInVideoMemory is accepted and has no effect. -1 when the file is missing
   ("画像ファイル %s がありません" in the log), is not a picture, or the
   device cannot hold it. A file that is no picture but a movie (an Ogg
   Theora file, or anything DirectShow can play) gives a graph that shows the
   movie's frames; see "Movies" below. A file named as a picture (.bmp, .png,
   .jpg, .tga, .dds, ...) or starting as one is never taken for a movie. */
int LoadGraphFromFile(const char *path, int notInVideoMemory);
/* A graph of a picture file's bytes in memory; alphaImage (may be NULL) is a
   second picture whose red channel becomes the alpha. The bytes are copied.
   -1 on failure. */
int CreateGraphFromMemory(const void *image, int size, const void *alphaImage, int alphaSize);
/* An empty graph of width x height (cleared to black; drawable when the
   drawable setting is on). -1 for sizes of 0 or less or too large. */
int MakeGraph(int width, int height, int notInVideoMemory);
/* A graph showing the rectangle (x, y, width, height) of another graph; it
   shares the picture. The rectangle is cut to the source graph; -1 when x or
   y lies outside it or the size is 0 or less. */
int DeriveGraph(int x, int y, int width, int height, int sourceGraph);
/* Deletes a graph (a graph being drawn on hands the draw target back to the
   front screen). -1 for a handle that is not a live graph. */
int FreeGraph(int graph);
/* The graph's width and height (either pointer may be NULL). -1 for a handle
   that is not a live graph. */
int GraphSize(int graph, int *width, int *height);

/* Graph settings, kept across restarts of the library. */
/* The colour that becomes transparent in new graphs (default black). */
int SetGraphTransparentColor(int red, int green, int blue);
/* 1 (default): pixels of the transparent colour are cut when drawn with the
   transparent flag. */
int SetGraphAlphaTest(int on);
/* 1: new graphs get an alpha channel and blend their edges (default 0;
   pictures with alpha always get one). */
int SetGraphAlphaChannel(int on);
/* 16 or 32 bits per pixel for new graphs; 0 (default) follows the screen.
   -1 for other values. */
int SetGraphBitDepth(int depth);
/* Mipmap levels of new graphs: 0 or 1 (default) one level, -1 the full
   chain, n that many. -1 for values below -1. */
int SetGraphMipLevels(int levels);
/* Largest texture side new graphs are cut into (a power of two of at least
   8); 0 (default) uses the device's. -1 for other values. */
int SetGraphMaxTextureSize(int size);
/* 1: a picture is not cut into several textures below the device's maximum. */
int SetGraphNoSplit(int on);
/* 1 (default): textures live in the managed pool when the device has one. */
int SetGraphManagedPool(int on);
/* 1: graphs made with MakeGraph can be drawn on (SelectDrawTarget); withAlpha
   gives them an alpha channel. */
int SetDrawableGraphs(int on, int withAlpha);
/* Largest picture, in pixels (width x height), that the picture loaders
   decode; larger files are refused before any memory is taken for them.
   Default 67108864 (8192 x 8192). -1 for 0 or less. */
int SetImagePixelLimit(int pixels);

/* Drawing graphs. Each returns 0 (also when the draw region is empty) or -1
   for a handle that is not a live graph and before start-up. transparent 1 cuts (or blends) pixels of the transparent colour and
   uses the picture's alpha; brightness and blend settings apply. */
/* The whole graph, unscaled, its top-left corner at (x, y). */
int PaintGraph(int x, int y, int graph, int transparent);
/* The width x height rectangle of the graph starting at (srcX, srcY), its
   top-left corner at (x, y); turned 1 mirrors it left to right. -1 when width
   or height is 0 or less. */
int PaintGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph,
                   int transparent, int turned);
/* The whole graph stretched onto the rectangle from (x1, y1) to (x2, y2),
   right and bottom exclusive; x2 < x1 mirrors left to right, y2 < y1 top to
   bottom. -1 when x1 = x2 or y1 = y2. */
int PaintGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
/* The rectangle (srcX, srcY, srcWidth, srcHeight) of the graph stretched onto
   float corners. -1 as PaintGraphStretched, or when the rectangle lies
   outside the graph. */
int PaintGraphStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int srcWidth,
                         int srcHeight, int graph, int transparent);
/* The graph's top-left, top-right, bottom-left and bottom-right corners
   placed on the four points (x1, y1) .. (x4, y4), in that order. */
int PaintGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int graph, int transparent);
/* The graph turned by `angle` (radians, clockwise on the screen) and scaled
   by `scale` about its point (centreX, centreY) (graph pixels from its
   top-left corner), which lands on the screen point (x, y); turned 1 mirrors
   the graph left to right about that point before it is turned. A graph
   pixel's corner (gx, gy) goes to
       x + (m (gx - centreX) cos(angle) - (gy - centreY) sin(angle)) scale,
       y + (m (gx - centreX) sin(angle) + (gy - centreY) cos(angle)) scale
   with m = -1 when turned, else 1; so angle 0, scale 1 and the centre (0, 0)
   draw as PaintGraph at (x, y). The four corners are drawn as by
   PaintGraphQuad; the texture filter (SetDrawFilter) decides how the turned
   pixels are sampled. -1 as PaintGraph, and for a scale of 0. */
int PaintGraphRotated(float x, float y, float centreX, float centreY, double scale, double angle, int graph,
                      int transparent, int turned);

/* ---- Shaders ---------------------------------------------------------- */

/* A shader handle from Direct3D 9 shader byte code (vs_2_0 / ps_2_0 or
   later); the code is copied. -1 when the device has no shader model 2, the
   code is malformed, or the device refuses it (logged). */
int CreateShader(int isVertexShader, const void *code, int size);
/* A shader from the library's built-in shader archive, by file name (the
   image filters' pixel shaders, such as "Invert.pso"). -1 when graphics are
   not started, the archive has no such file (logged) or CreateShader fails. */
int CreateShaderFromArchive(const char *name, int isVertexShader);
/* Selects the pixel shader the shader drawing uses; 0 or less clears the
   selection. -1 when the handle is not a live pixel shader. */
int SelectPixelShader(int shader);
/* Selects the vertex shader the shader drawing uses; 0 or less clears the
   selection. -1 when the handle is not a live vertex shader. */
int SelectVertexShader(int shader);
/* Deletes a shader handle. -1 for a handle that is not a live shader. */
int FreeShader(int shader);

/* ---- Image filters ------------------------------------------------------- */

/* Every filter reads the rectangle (left, top)-(right, bottom) of sourceGraph
   and writes the result into destGraph with its top-left corner at (destX,
   destY); destGraph may be sourceGraph. Alpha is kept unless a filter says
   otherwise. A rectangle reaching outside the source graph, or a result
   reaching outside the destination, is clipped (negative coordinates move
   both together); when nothing is left the call returns 0 and changes
   nothing. Returns 0, or -1 (logged) for a graph handle that is not live, a
   rectangle with left >= right or top >= bottom, software rendering mode, or
   a pass that failed. Parameters outside their ranges are brought into them.
   With programmable shaders a filter is a shader pass into a drawable graph
   (SetDrawableGraphs); otherwise, or for another destination, the pixels are
   worked out in memory with the same results (within one level where the
   device rounds differently). Sources must be drawable graphs or graphs the
   device keeps a copy of (managed pool, the default). */

/* 255 - red, green and blue. */
int FilterInvert(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY);
/* Grey (0.299 R + 0.587 G + 0.114 B) times the tint / 255 (each 0-255;
   255, 255, 255 gives plain grey). */
int FilterMonochrome(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                     int tintRed, int tintGreen, int tintBlue);
/* Gaussian blur over radius pixels each way (0-7; sigma = radius / 3), alpha
   blurred too; pixels beyond the rectangle count as its edge pixels. */
int FilterGaussianBlur(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                       int radius);
/* Shrinks by factor 2, 4 or 8 (others: 2 below 4, 4 below 8, else 8): each
   result pixel is the mean of a 2 x 2 block, once per halving, rounded each
   time. The result is (width / factor) x (height / factor). */
int FilterDownScale(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                    int factor);
/* Pixels whose grey value (as FilterMonochrome, 0-255) is above threshold
   (fillAbove 1) or below it (fillAbove 0) take the colour fillRgb
   (0xRRGGBB). */
int FilterBrightClip(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                     int fillAbove, int threshold, unsigned int fillRgb);
/* Hue, saturation and brightness (HSB / HSV): the hue turned by hueDegrees
   (any value, taken modulo 360), saturation and brightness multiplied by
   their percentages (0-1000; results above full are held at full). */
int FilterHsb(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
              int hueDegrees, int saturationPercent, int brightnessPercent);
/* Levels: inBlack-inWhite (0-254, inBlack+1-255) stretched to 0-1, raised to
   100 / gammaPercent (10-1000; 100 = straight), then mapped to
   outBlack-outWhite (0-255 each; outBlack above outWhite inverts). */
int FilterLevels(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                 int inBlack, int inWhite, int gammaPercent, int outBlack, int outWhite);
/* lightRgb where the grey value is threshold (0-255) or more, darkRgb
   elsewhere (0xRRGGBB). */
int FilterTwoColor(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                   int threshold, unsigned int darkRgb, unsigned int lightRgb);
/* Replaces each colour by the pixel of the gradient graph's top row that its
   grey value picks: grey 0 the first pixel, 255 the last. -1 (logged) when
   gradientGraph is not a live graph. */
int FilterGradientMap(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX, int destY,
                      int gradientGraph);
/* toStraight 0: colour times alpha (straight to premultiplied alpha);
   1: colour divided by alpha, at most full (pixels of alpha 0 become black). */
int FilterPremultipliedAlpha(int sourceGraph, int destGraph, int left, int top, int right, int bottom, int destX,
                             int destY, int toStraight);

/* Blend kinds of FilterBlend; s is the base colour, b the blend colour (0-1). */
#define QUILL_FILTER_BLEND_NORMAL 0        /* b */
#define QUILL_FILTER_BLEND_ADD 1           /* s + b, at most 1 */
#define QUILL_FILTER_BLEND_SUBTRACT 2      /* s - b, at least 0 */
#define QUILL_FILTER_BLEND_MULTIPLY 3      /* s b */
#define QUILL_FILTER_BLEND_SCREEN 4        /* s + b - s b */
#define QUILL_FILTER_BLEND_OVERLAY 5       /* s < 0.5: 2 s b, else 1 - 2 (1 - s)(1 - b) */
#define QUILL_FILTER_BLEND_DIFFERENCE 6    /* |s - b| */
#define QUILL_FILTER_BLEND_DARKEN 7        /* min(s, b) */
#define QUILL_FILTER_BLEND_LIGHTEN 8       /* max(s, b) */
#define QUILL_FILTER_BLEND_DODGE 9         /* s / (1 - b), at most 1; 0 where s is 0 */
#define QUILL_FILTER_BLEND_BURN 10         /* 1 - (1 - s) / b, at least 0; 1 where s is 1 */
#define QUILL_FILTER_BLEND_SOFT_LIGHT 11   /* b <= 0.5: s - (1 - 2 b) s (1 - s); else s + (2 b - 1)(D - s),
                                              D = ((16 s - 12) s + 4) s for s <= 0.25, else sqrt(s) */
#define QUILL_FILTER_BLEND_HARD_LIGHT 12   /* OVERLAY with s and b swapped in the test: b < 0.5: 2 s b, ... */
#define QUILL_FILTER_BLEND_EXCLUSION 13    /* s + b - 2 s b */
#define QUILL_FILTER_BLEND_LINEAR_LIGHT 14 /* s + 2 b - 1, within 0-1 */
#define QUILL_FILTER_BLEND_PIN_LIGHT 15    /* b < 0.5: min(s, 2 b), else max(s, 2 b - 1) */

/* Blends the rectangle of baseGraph with the same-sized rectangle of
   blendGraph whose corner is at (blendX, blendY), by one of the
   QUILL_FILTER_BLEND_ kinds: result = s + f (kind(s, b) - s) per colour
   channel, f = blend alpha x ratio / 255 (ratio 0-255); the base's alpha is
   kept. -1 (logged) also for a kind outside 0-15 or a blend graph too small
   for the clipped rectangle. */
int FilterBlend(int baseGraph, int blendGraph, int destGraph, int left, int top, int right, int bottom, int blendX,
                int blendY, int destX, int destY, int kind, int ratio);
/* Channel mix of two graphs (rectangles as FilterBlend): each result channel
   takes the channel its *From names (0-3 the base's red, green, blue, alpha;
   4-7 the blend graph's; outside 0-7 held to it), mixed into the base by
   ratio / 255 (0-255), alpha included. */
int FilterRgbaMix(int baseGraph, int blendGraph, int destGraph, int left, int top, int right, int bottom, int blendX,
                  int blendY, int destX, int destY, int ratio, int redFrom, int greenFrom, int blueFrom,
                  int alphaFrom);

/* ---- Text --------------------------------------------------------------- */

/* Text is drawn from glyphs that GDI renders once per character into a cache
   kept with each font (a texture, or system memory). Strings are multibyte
   text in the font's character set and are drawn on one line; every byte,
   control characters included, is a glyph. Colours are MakeColorCode values. */

#define QUILL_FONT_EDGED 1       /* fontType bit: letters outlined in the edge colour */
#define QUILL_FONT_ANTIALIASED 2 /* fontType bit: grey-level edges (off on 8-bit screens) */

/* A font handle (at most 40 fonts at a time). faceName NULL or "" takes the
   default Gothic face; a named face that cannot be had falls back to another
   character set. -1 for size (pixels of the letters, default 16), thickness
   (GDI weight / 100, default 6), fontType (default 0), charSet (0-4: 0/1
   Shift-JIS, 2 Korean, 3 traditional and 4 simplified Chinese; default the
   system's) and edgeSize (outline pixels, default 1; above 1 makes the font
   edged) chooses the default. handle -1 makes a new handle; a font handle
   given instead is made again under the same number. -1 before start-up and
   on failure (logged). */
int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int handle);
/* Deletes a font. -1 for a handle that is not a live font. */
int ReleaseFontHandle(int font);
/* 1 when the handle names a usable font, else 0. */
int ValidFontHandle(int font);
/* Cache of fonts created from now on: noTextureCache 1 keeps glyphs in
   system memory instead of a texture; glyphCount is the number of glyphs the
   cache holds (0 = chosen from the size; at most 2024). -1 for negative values. */
int SetFontCacheSettings(int noTextureCache, int glyphCount);
/* Extra pixels between the characters of a font (0 when created). -1 for a
   handle that is not a live font. */
int SetGlyphSpacing(int spacing, int font);
/* *flag is set to 0 now and to 1 when the font is deleted (NULL: no flag).
   -1 for a handle that is not a live font. */
int SetFontDeleteNotify(int font, int *flag);
/* The face name ("" for the default face; 256 bytes), size and thickness of
   a font; any pointer may be NULL. -1 for a handle that is not a live font. */
int QueryFontFace(char *faceName, int *size, int *thickness, int font);
/* The size a font was made with, or -1 for a handle that is not a live font. */
int FontSizeOf(int font);
/* The font PaintText draws with, or -1 when there is none. */
int CurrentDefaultFont(void);
/* Face (NULL or "" for the default face), size and thickness of the default
   font (-1: 16 and 6); it is made again before the next text is drawn. -1 when
   the new default font cannot be created (logged). */
int ApplyDefaultFont(const char *faceName, int size, int thickness);

/* Draws text with a font, its top-left corner at (x, y); vertical 1 writes
   top to bottom with the letters turned a quarter clockwise. edgeColor is used
   by edged fonts only. 0 (also for NULL or "" and an empty draw region), or
   -1 for a handle that is not a live font ("フォントハンドル値が異常です" in
   the log) and before start-up. */
int DrawStringWithFont(int x, int y, const char *text, unsigned int color, int font, unsigned int edgeColor,
                       int vertical);
/* The width in pixels of the first `length` bytes of text (-1: all of it)
   drawn with a font, or -1 for a handle that is not a live font. */
int MeasureStringWithFont(const char *text, int length, int font);
/* The height of one line of text of a font in pixels: the font's cell as
   GDI gives it (ascent plus descent, which includes the extra height the
   font was made with for its leading), plus twice the edge for edged fonts;
   lines drawn this far apart do not overlap. -1 for a handle that is not a
   live font (logged). */
int FontLineHeight(int font);
/* Pixels from the top of a drawn string (the y given to DrawStringWithFont)
   down to its baseline, the edge included. -1 for a handle that is not a
   live font (logged). */
int FontAscent(int font);
/* Makes the fonts of a TrueType or OpenType file (a collection too) usable
   by this process only, read through the file table (so the file may sit
   in an archive), and puts the family name of its (first) font, in the
   program's character set, into faceName (faceNameSize bytes, cut to fit;
   NULL when not wanted): pass that name to CreateFontToHandle. The fonts
   stay usable until the program ends. 0, or -1 when the file cannot be
   read, names no family, or the system refuses it (all logged). */
int LoadFontFile(const char *path, char *faceName, int faceNameSize);
/* DrawStringWithFont with the default font, horizontally. */
int PaintText(int x, int y, const char *text, unsigned int color, unsigned int edgeColor);
/* printf-style text with the default font, without an edge colour. Output
   beyond 2047 bytes is cut (at a whole character). */
int PaintFormattedText(int x, int y, unsigned int color, const char *format, ...) QUILL_PRINTF(4, 5);

/* ---- Sound -------------------------------------------------------------- */

#define QUILL_PLAY_NORMAL 0 /* play and wait for the end */
#define QUILL_PLAY_BACK 1   /* start and return at once */
#define QUILL_PLAY_LOOP 3   /* start looping and return at once */

/* Every sound call returns -1 before start-up, when the library runs without
   a sound device (start-up still succeeds; the log says why) and when the
   handle is not a live sound. */

/* Largest sound, in bytes of decoded PCM, that OpenSoundMem loads; a sound
   that decodes to more is refused (logged), whatever length its file states.
   Default 268435456 (256 MiB, about 25 minutes of 44.1 kHz 16-bit stereo).
   Can be called at any time; it holds for later loads. -1 for 0 or less. */
int SetSoundDecodeLimit(int bytes);
/* Loads a WAVE (PCM or compressed), Ogg Vorbis or MP3 file, decoded whole into
   bufferCount DirectSound buffers (at most 10; more are cut to 10), so that the
   sound can be started that many times over itself. 0 buffers makes a handle
   that cannot play. A sound longer than 180 seconds, or one whose buffers
   DirectSound cannot make, becomes a stream sound instead (see Stream sounds
   below), keeping the file in memory; so does every load after
   SetCreateSoundDataType(2 or 3). shareHandle: -1, or, for a load made a
   stream by SetCreateSoundDataType, a stream sound whose ring buffer the new
   sound plays through. Returns the sound handle, or -1 when the file cannot be
   opened or decoded, decodes to more than SetSoundDecodeLimit allows, or
   memory runs out (logged). */
int OpenSoundMem(const char *path, int bufferCount, int shareHandle);
/* Starts the sound in its next buffer. playType: QUILL_PLAY_NORMAL waits until
   it ends (or the window is closed), QUILL_PLAY_BACK returns at once,
   QUILL_PLAY_LOOP loops. fromStart 1 plays from the beginning; 0 leaves a
   buffer that is playing alone and otherwise continues where it was halted.
   -1 when the sound has no buffer or DirectSound refuses to play. */
int StartSoundMem(int sound, int playType, int fromStart);
/* Stops every voice of the sound. -1 for a bad handle. */
int HaltSoundMem(int sound);
/* Pan in hundredths of a decibel, -10000 (left only) to 10000 (right only);
   values outside are clamped. Kept for later starts too. */
int SetSoundMemPan(int pan, int sound);
/* 1 while any voice of the sound plays, 0 when none does, -1 for a bad handle. */
int IsSoundMemPlaying(int sound);
/* Play position of the sound's latest voice in milliseconds, or -1. */
int GetSoundMemPlayTime(int sound);
/* Deletes the sound handle, stopping it first. -1 for a bad handle. */
int FreeSoundMem(int sound);
/* Volume of every voice of the sound, now and at later starts: 0 (silent)
   to 255 (as recorded, the default), a scale of the amplitude. It is applied
   as 2000 * log10(volume / 255) hundredths of a decibel, rounded (128 is
   -599, about half the amplitude; 0 is -10000, silence); values outside
   0-255 are clamped. 0, or -1 for a bad handle. */
int SetSoundMemVolume(int volume, int sound);
/* The sound's volume in the same 0-255 units, or -1 for a bad handle. */
int GetSoundMemVolume(int sound);
/* Playback rate in samples per second (100 to 200000) for every voice, now
   and at later starts: twice the recorded rate plays an octave higher in
   half the time; 0 puts back the recorded rate. -1 for a bad handle, a rate
   outside the range, and a sound whose buffers cannot change their rate (the
   sound card refused that control at load) (both logged). */
int SetSoundMemFrequency(int hz, int sound);
/* The playback rate in effect (the recorded rate unless changed), or -1 for a
   bad handle. */
int GetSoundMemFrequency(int sound);

/* ---- Stream sounds ------------------------------------------------------ */

/* A stream sound plays from a one-second ring buffer that the library refills
   while it plays (from its sound thread, or from PumpMessages on a machine
   with one processor), so a sound of any length takes little memory. It is
   made of up to three segments of one PCM format that play one after another.
   StartSoundMem, HaltSoundMem, SetSoundMemPan, IsSoundMemPlaying,
   GetSoundMemPlayTime and FreeSoundMem work on stream sounds too, with these
   differences: QUILL_PLAY_BACK plays the segments once and the sound stops
   with silence after the last; QUILL_PLAY_LOOP goes back to the first segment
   without a gap; StartSoundMem with fromStart 0 continues a halted stream
   where it stopped (and returns -1 while it plays), with fromStart 1 it starts
   from the beginning; GetSoundMemPlayTime counts from the start of the latest
   loop and never exceeds the sound's length. Of several stream sounds that
   share one ring, only the one started last plays. */

/* How segments are read: */
#define QUILL_STREAM_DECODED 0 /* decoded whole when added, kept as PCM */
#define QUILL_STREAM_MEMORY 2  /* the file kept in memory, decoded while playing */
#define QUILL_STREAM_FILE 3    /* read from the open file while playing */

/* What later OpenSoundMem loads make: 0 normal sounds (the default, set again
   at every start-up), QUILL_STREAM_MEMORY or QUILL_STREAM_FILE stream sounds
   of one segment read that way. Call after LibraryStartup. -1 (logged) for any
   other value or without a sound device. */
int SetCreateSoundDataType(int dataType);
/* A new, empty sound handle to add stream segments to, or -1 (logged when the
   table is full). It cannot play before its first segment. */
int CreateStreamSoundMem(void);
/* Appends the sound file at `path` (WAVE, Ogg Vorbis or MP3) as a segment of
   the stream sound `sound`, read as sourceKind says (QUILL_STREAM_...).
   loopCount: n >= 0 plays the segment n + 1 times, -1 loops it for ever (the
   segments after it are not reached); values above 127 count as 127.
   shareHandle, used with the first segment only: a stream sound with a ring
   of its own whose format equals this sound's, to play through its ring
   (deleting that sound then waits until every sound sharing its ring is
   deleted), or -1; a sound of another format gets a ring of its own.
   Returns 0, or -1 (logged) when the handle is bad, the file cannot be
   opened or decoded, the sound is a normal sound or plays now, it has three
   segments already, or the file's PCM format differs from the first
   segment's. */
int AddStreamSegment(int sound, const char *path, int loopCount, int sourceKind, int shareHandle);
/* The same from a sound file's bytes in memory; the bytes are copied
   (QUILL_STREAM_FILE is taken as QUILL_STREAM_MEMORY), so the caller may free
   them on return. */
int AddStreamSegmentMem(int sound, const void *image, int size, int loopCount, int sourceKind, int shareHandle);
/* 1 while the stream sound plays, 0 when it does not (also while another
   sound holds the ring it shares), -1 for a bad handle or a normal sound. */
int IsStreamPlaying(int sound);

/* ---- Movies ------------------------------------------------------------- */

/* LoadGraphFromFile opens a file that is no picture as a movie: an Ogg file
   with a Theora video stream is decoded by the library (its Ogg Vorbis sound
   track, if any, plays with it and sets the pace; without one the clock
   does), any other file is played through DirectShow. The graph has the
   movie's frame size and shows the frame due at the time it is drawn; the
   movie starts paused at its first frame. Movies inside archives play too
   (DirectShow ones through a temporary file, deleted with the graph).
   Movies pause while the window is inactive and go on when it is active
   again. FreeGraph deletes the movie. The calls below take that graph; each
   returns -1 (with a line in the log) for a graph that shows no movie. */

/* 1: a movie loaded from now on carries an alpha picture beside its colour
   picture (the right half of each frame); its graph is half as wide, with an
   alpha channel. Default 0. Returns 0. */
int SetGraphMovieAlpha(int on);
/* Starts or continues the movie; one that stands at its end starts again
   from its first frame. loop 1 plays it from the start again at its end; 0
   stops on the last frame. 0 or -1. */
int PlayMovieGraph(int graph, int loop);
/* Pauses the movie (and its sound track) on the frame shown. 0 or -1. */
int PauseMovieGraph(int graph);
/* Moves the movie to a frame (0 is the first; values outside the movie are
   clamped) or to a time in milliseconds from its start. The graph shows that
   frame at its next drawing; a playing movie plays on from there. 0 or -1. */
int SeekMovieGraphFrame(int graph, int frame);
int SeekMovieGraphTime(int graph, int milliseconds);
/* 1 while the movie plays, 0 when it is paused or has ended, -1 when the
   graph shows no movie. */
int IsMovieGraphPlaying(int graph);
/* The number of the frame the graph shows (0 is the first), or -1. */
int GetMovieGraphFrame(int graph);
/* The movie's frame count and length in milliseconds (either pointer may be
   NULL). 0 or -1. */
int GetMovieGraphLength(int graph, int *frameCount, int *milliseconds);

/* ---- Files ------------------------------------------------------------- */

/* Every file the library reads is opened and read through one table of twelve
   operations. The built-in table looks for the path inside the library's
   archives first and then on disk; a program may install its own. */

/* An open stream; 0 means failure. Give a handle back only to the table that
   made it, and close each stream once. */
typedef uintptr_t StreamHandle;

/* Calendar fields in local time. */
typedef struct DateStamp {
    int year, month, day, hour, minute, second;
} DateStamp;

/* One entry of a directory listing. */
typedef struct DirEntryInfo {
    char name[260];         /* without the directory */
    int isDirectory;        /* 1 for a directory */
    uint64_t size;          /* bytes */
    DateStamp creationTime;
    DateStamp lastWriteTime;
} DirEntryInfo;

typedef struct FileAccessTable {
    /* 0 on failure. blockRead is ignored by the built-in tables. */
    StreamHandle (*open)(const char *path, int useCache, int blockRead, int async);
    int (*close)(StreamHandle stream);
    int (*tell)(StreamHandle stream);
    /* origin: 0 from the start, 1 from the current position, 2 from the end */
    int (*seek)(StreamHandle stream, int offset, int origin);
    /* whole elements read */
    int (*read)(void *buffer, size_t elementSize, size_t count, StreamHandle stream);
    int (*atEnd)(StreamHandle stream);
    int (*isIdle)(StreamHandle stream);
    int (*setWorkDir)(const char *path);
    int (*getWorkDir)(char *buffer);
    /* -1 when nothing matches */
    intptr_t (*findFirst)(const char *pattern, DirEntryInfo *info);
    int (*findNext)(intptr_t listing, DirEntryInfo *info);
    int (*findEnd)(intptr_t listing);
} FileAccessTable;

/* Copies all twelve operations of `table` over the current ones (every slot
   must be filled); NULL puts the built-in table back. */
int SetFileAccessTable(const FileAccessTable *table);

/* The twelve operations of the current table; they work before start-up too.
   Paths are relative to the current folder, with "\\" or "/" between names;
   with archives on (the default) a path is looked for inside an archive
   named after one of its folders first (see SetUseArchives).

   Opens a file for reading: a stream handle, or 0 when the file is in no
   archive and not on disk (the log says so). useCache gives the file a
   worker thread with a 128 KB read-ahead cache; async makes reads return at
   once (wait until StreamIsIdle gives 1 before using the data); blockRead is
   ignored by the built-in table. */
StreamHandle StreamOpen(const char *path, int useCache, int blockRead, int async);
/* Closes the stream and frees it; 0. The handle is invalid afterwards. */
int StreamClose(StreamHandle stream);
/* The position in bytes from the start of the file. */
int StreamTell(StreamHandle stream);
/* Moves the position: origin 0 from the start, 1 from the current position,
   2 from the end, by offset bytes (negative moves back). 0, or -1 when the
   system refuses the position. A file on disk may be moved beyond its end
   (the next read then gives 0); a file in an archive or memory stops at its
   size. Clears the end flag. */
int StreamSeek(StreamHandle stream, int offset, int origin);
/* Reads up to count elements of elementSize bytes into buffer; the number of
   whole elements read, 0 at the end of the file. */
int StreamRead(void *buffer, size_t elementSize, size_t count, StreamHandle stream);
/* Nonzero once a read has found no more data; 0 before and after a seek. */
int StreamAtEnd(StreamHandle stream);
/* 1 when no asynchronous work is pending on the stream, 0 while a read is
   still under way. */
int StreamIsIdle(StreamHandle stream);
/* Changes the current folder, from which relative paths start. 0, or -1 when
   the folder does not exist. */
int SetWorkDir(const char *path);
/* The current folder into buffer (at least 260 bytes); 0, or -1 on failure. */
int GetWorkDir(char *buffer);
/* Starts a listing of a folder's entries matching a pattern ("image\\*.png";
   "*" any run of characters, "?" any one), on disk or inside an archive, and
   fills info with the first. A listing handle, or -1 when nothing matches.
   Inside an archive a listing gives "." and ".." (not for the archive's top)
   before the entries. End every listing with FindEnd. */
intptr_t FindFirstEntry(const char *pattern, DirEntryInfo *info);
/* The next matching entry into info: 0, or -1 when there is none left. */
int FindNextEntry(intptr_t listing, DirEntryInfo *info);
/* Ends a listing and frees it; 0. */
int FindEnd(intptr_t listing);

/* Settings, kept across restarts of the library; they do not affect files
   already open. */
/* Archives: a file made by the qla tool stands in for the folder it is named
   after. With the program in C:\\GAME, "image/title.png" is read from the
   entry IMAGE\\TITLE.PNG of C:\\GAME.QLA when that archive exists, else from
   the entry TITLE.PNG of C:\\GAME\\IMAGE.QLA, else from the disk: the shortest
   folder path with an archive wins, and names match without regard to the
   case of a-z. */
/* 1 (default): look inside archives; 0: disk only. Read when the built-in
   table is installed (at start-up). Returns 0. */
int SetUseArchives(int useArchives);
/* 1: try the disk before archives (default 0). Returns 0. */
int SetPreferDiskFiles(int preferDisk);
/* The text archive keys are made from, as given to qla --key; NULL or "" for
   none (the default), which reads archives packed without --key. Set it
   before the first file is read. The key only scrambles the archive: the text
   is inside the program, so it hides files from casual copying, not from a
   determined reader. Returns 0, or -1 for a text of 256 bytes or more. */
int SetArchiveKeyText(const char *keyText);
/* Extension of archive files without the dot (default "QLA"; case does not
   matter); NULL restores it. Returns 0, or -1 for "" or 64 bytes or more. */
int SetArchiveExtension(const char *extension);

/* ---- Background loading ----
   With asynchronous loading on, LoadGraphFromFile, MakeGraph, CreateShader,
   CreateFontToHandle and OpenSoundMem return a handle at once; files are read
   and decoded on loading threads, and the device work they need runs on the
   main thread inside PumpMessages (and the library's waits). Until its load is
   done a handle is refused by every call except its delete; a load that fails
   deletes its handle (the log says why). Deleting a handle whose load has not
   started cancels the load; deleting one whose load runs waits for it. */
/* 1: loads go to the loading threads; 0 (default): every load is done inside
   its call. Returns 0. */
int SetUseAsyncLoad(int on);
/* The loads queued or running: 0 once every handle handed out is whole. Pump
   messages until it is 0 to wait for them. */
int GetAsyncLoadCount(void);

/* ---- Typed characters ----
   Characters typed into the main window are kept (up to 1024 bytes; more are
   dropped while nobody reads) in the library's code page (Shift-JIS on a
   Japanese system; characters made with the IME arrive as double-byte
   characters). The editing keys arrive as control codes: Enter 13, Delete 16,
   Left 29, Right 28, Up 30, Down 31, Home 26, End 25, Page Up 23, Page Down 21;
   Backspace 8, Tab 9 and Escape 27 as typed. */
/* The next character into out (up to 2 bytes and a terminating zero).
   take 1 removes it, 0 leaves it to be read again. Returns 0 when none has
   been typed (or out is NULL), 1 for a one-byte character or control code, 2
   for a double-byte character. */
int GetInputChar(char *out, int take);
/* Forgets every typed character not yet read. Returns 0. */
int ClearInputCharBuffer(void);

/* ---- Why a call failed ---------------------------------------------- */

/* Every call that returns -1 leaves the reason with the calling thread: the
   line it wrote to the log (without its time stamp and line end), or, where
   the log stays silent, one of these short English reasons:
     "called before LibraryStartup"  graphics, text, graph, shader and sound
                                     calls, and any call naming a handle,
                                     made before start-up or after shut-down;
     "bad graph handle" (or sound, font, shader, soft image, file, ...)
                                     a handle that was never made, was freed
                                     already (a second FreeGraph), or is of
                                     another kind;
     "graph handle still loading" (or another kind)
                                     a handle whose background load has not
                                     finished;
     "no sound device"               sound calls on a machine without one;
     "file name is NULL"             LoadGraphFromFile, OpenSoundMem;
     "size not positive"             PaintGraphRect with width or height <= 0;
     "part outside the source graph or size not positive"   DeriveGraph.
   A call that succeeds does not clear the text, and lines the library logs
   while working (start-up's steps) replace it too: read it right after a
   call returned -1. Nothing is ever added to the log for it. */

/* The reason, in the program's string encoding: Shift-JIS (the log's own
   text), or UTF-8 after SetUtf8Strings(1). Never NULL ("" when nothing has
   failed on this thread); valid until the thread's next call. A longer line
   is cut to its first 511 bytes (never inside a double-byte character). */
const char *GetLastErrorText(void);
/* The same reason in UTF-8, whichever encoding the program uses. */
const char *GetLastErrorTextUtf8(void);

/* ---- Strings in UTF-8 ----------------------------------------------- */

/* 1: every string the program passes (file and folder names, archive paths
   and keys, text to draw or measure, captions, font names) is UTF-8; 0 (the
   default): it is in the system's multibyte set (Shift-JIS on a Japanese
   system). Only before LibraryStartup: 0, or -1 (logged) once started. The
   log stays Shift-JIS either way. */
int SetUtf8Strings(int on);

#ifdef __cplusplus
}
#endif

#endif /* QUILL_QUILL_H */

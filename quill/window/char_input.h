// Typed characters and the IME: the characters the window receives are kept
// in a small ring, with control codes for the editing keys, and the IME's
// messages are answered here.
#ifndef QUILL_WINDOW_CHAR_INPUT_H
#define QUILL_WINDOW_CHAR_INPUT_H

#include <windows.h>

namespace quill {

const int kCharBufferSize = 1024; // bytes the ring holds at most

int StartCharBuffer();
// Drops every key-input record and its work memory.
int ClearKeyInput();
// Stores one byte. 0, or -1 when the ring is full.
int StockChar(unsigned char code);
// The next character into out (2 bytes and a terminator): 0 none, 1 one byte,
// 2 a double-byte character. With take 0 it stays in the ring.
int ReadChar(char *out, int take);
// WM_KEYDOWN: stores the control code of an editing key.
int StoreKeyDownCode(WPARAM virtualKey);
LRESULT ImeMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The pump's update of the text cursor and IME state.
int UpdateImeState();

} // namespace quill

#endif

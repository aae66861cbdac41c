// Typed characters and the IME.
#ifndef QUILL_WINDOW_CHAR_INPUT_H
#define QUILL_WINDOW_CHAR_INPUT_H

#include <windows.h>

namespace quill {

int StartCharBuffer();
int ClearCharInput();
// A character from WM_CHAR (already filtered) or the control code for a key.
int StoreInputChar(unsigned char code);
int StoreKeyDownCode(WPARAM virtualKey);
LRESULT ImeMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int UpdateImeState();

} // namespace quill

#endif

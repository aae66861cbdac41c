// Typed characters and the IME.
//
// Not built yet: typed characters are not kept and IME messages get the
// system's default handling.
#include "window/char_input.h"

namespace quill {

int StartCharBuffer() { return 0; }

int ClearCharInput() { return 0; }

int StoreInputChar(unsigned char) { return 0; }

int StoreKeyDownCode(WPARAM) { return 0; }

LRESULT ImeMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

int UpdateImeState() { return 0; }

} // namespace quill

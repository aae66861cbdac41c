// Small text helpers shared by the whole library: the character-set code of
// the program's multibyte text and bounded, double-byte-aware copies.
#ifndef QUILL_FRAME_TEXT_UTIL_H
#define QUILL_FRAME_TEXT_UTIL_H

#include <stddef.h>

namespace quill {

// Character-set codes: 0 or 1 Shift-JIS, 2 Korean, 3 traditional Chinese,
// 4 simplified Chinese.
enum CharSetCode { CHARSET_SHIFTJIS = 0, CHARSET_SHIFTJIS_ALT = 1, CHARSET_KOREAN = 2,
                   CHARSET_BIG5 = 3, CHARSET_GB = 4 };

// The library's own character set; taken from the OEM code page at window start-up.
int LibraryCharSet();
void SetLibraryCharSet(int charset);

// 1 when the byte starts a double-byte character in the given set.
inline int IsLeadByte(unsigned char c, int charSet) {
    if (charSet == CHARSET_SHIFTJIS || charSet == CHARSET_SHIFTJIS_ALT)
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return c >= 0x80;
}

// Copies at most maxBytes bytes of src (never half a double-byte character) and
// terminates the copy; dest must hold maxBytes + 1 bytes. Returns the length copied.
size_t CopyTextBounded(char *dest, const char *src, size_t maxBytes, int charSet);

// 1 when the text's last character (not a trail byte) is the given single byte.
int TextEndsWithChar(const char *text, char c, int charSet);

// Character set for a code page: 932 Shift-JIS, 936 GB, 949 Korean, 950 Big5.
int CharSetFromCodePage(unsigned codePage);
// And the other way round.
unsigned CodePageOfCharSet(int charSet);

// 1 when the program's strings (file names, text to draw, captions) are UTF-8
// rather than the library's multibyte set; chosen before start-up.
int ProgramTextIsUtf8();

} // namespace quill

#endif

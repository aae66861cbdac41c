// Double-byte-aware text helpers.
#include "frame/text_util.h"

#include <string.h>

namespace quill {

namespace {

int gLibraryCharSet = CHARSET_SHIFTJIS;

} // namespace

int LibraryCharSet() { return gLibraryCharSet; }
void SetLibraryCharSet(int charset) { gLibraryCharSet = charset; }

size_t CopyTextBounded(char *dest, const char *src, size_t maxBytes, int charSet) {
    size_t i = 0;
    while (src[i] && i < maxBytes) {
        if (IsLeadByte((unsigned char)src[i], charSet) && src[i + 1]) {
            if (i + 2 > maxBytes) break;
            dest[i] = src[i];
            dest[i + 1] = src[i + 1];
            i += 2;
        } else {
            dest[i] = src[i];
            i++;
        }
    }
    dest[i] = 0;
    return i;
}

int TextEndsWithChar(const char *text, char c, int charSet) {
    const char *last = nullptr;
    for (size_t i = 0; text[i];) {
        last = text + i;
        i += (IsLeadByte((unsigned char)text[i], charSet) && text[i + 1]) ? 2 : 1;
    }
    return last && last[0] == c && last[1] == 0;
}

int CharSetFromCodePage(unsigned codePage) {
    switch (codePage) {
    case 936: return CHARSET_GB;
    case 949: return CHARSET_KOREAN;
    case 950: return CHARSET_BIG5;
    default: return CHARSET_SHIFTJIS;
    }
}

} // namespace quill

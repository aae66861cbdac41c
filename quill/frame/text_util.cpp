// Double-byte-aware text helpers.
#include "frame/text_util.h"

#include <string.h>

#include "frame/library_state.h"
#include "quill.h"

namespace quill {

namespace {

// Shift-JIS until SetLibraryCharSet changes it.
int gLibraryCharSet = CHARSET_SHIFTJIS;
int gProgramTextUtf8 = 0;

} // namespace

int LibraryCharSet() { return gLibraryCharSet; }
void SetLibraryCharSet(int charset) { gLibraryCharSet = charset; }

size_t CopyTextBounded(char *dest, const char *src, size_t maxBytes, int charSet) {
    size_t i = 0;
    while (src[i] && i < maxBytes) {
        // A lead byte directly before the terminator is copied as a single byte, so the terminator
        // is never stepped over.
        if (IsLeadByte((unsigned char)src[i], charSet) && src[i + 1]) {
            // A pair that would pass maxBytes ends the copy: for "ab" followed by a pair, with
            // maxBytes 3, it returns 2.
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
        // Stepping over whole pairs keeps a trail byte equal to c from being taken as the last
        // character.
        i += (IsLeadByte((unsigned char)text[i], charSet) && text[i + 1]) ? 2 : 1;
    }
    // last[1] == 0 makes a final double-byte character fail even when its lead byte equals c.
    return last && last[0] == c && last[1] == 0;
}

int CharSetFromCodePage(unsigned codePage) {
    switch (codePage) {
    case 936: return CHARSET_GB;
    case 949: return CHARSET_KOREAN;
    case 950: return CHARSET_BIG5;
    // 932 and any other code page fall back to Shift-JIS.
    default: return CHARSET_SHIFTJIS;
    }
}

unsigned CodePageOfCharSet(int charSet) {
    switch (charSet) {
    case CHARSET_GB: return 936;
    case CHARSET_KOREAN: return 949;
    case CHARSET_BIG5: return 950;
    default: return 932;
    }
}

int ProgramTextIsUtf8() { return gProgramTextUtf8; }

} // namespace quill

using namespace quill;

int SetUtf8Strings(int on) {
    // Every string already handed over was read the old way.
    if (LibraryReady() || LibraryStarting()) return LogWrite("SetUtf8Strings は LibraryStartup の前に呼んでください\n");
    // Any nonzero value is stored as 1.
    gProgramTextUtf8 = on != 0;
    return 0;
}

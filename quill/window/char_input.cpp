// Typed characters and the IME.
//
// WM_CHAR bytes and the control codes of the editing keys go into CharBuffer,
// a ring of 1025 bytes that holds at most 1024: it is full when the write
// index is one behind the read index. Nothing reads it unless the program
// does, so once full every further byte is dropped. The IME is switched off
// for the main window; the messages it still sends are answered here, and a
// finished composition arrives in the ring as its bytes.
#include "window/char_input.h"

#include <imm.h>
#include <string.h>

#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"
#include "frame/text_util.h"
#include "quill.h"

namespace quill {

namespace {

// One slot of data always stays unused so that equal indices can mean empty; both indices run from
// 0 to kCharBufferSize and wrap through Advance.
struct CharBuffer {
    unsigned char data[kCharBufferSize + 1];
    int writeIndex, readIndex;
};

// Virtual key to control code; ends with a 0.
const unsigned char kCtrlKeyTable[][2] = {
    {VK_DELETE, 16}, {VK_LEFT, 29}, {VK_RIGHT, 28}, {VK_UP, 30}, {VK_DOWN, 31},
    {VK_HOME, 26},   {VK_END, 25},  {VK_PRIOR, 23}, {VK_NEXT, 21}, {0, 0},
};

const int kKeyInputRecords = 256;
const int kCompositionBytes = 1024;

// A key input slot; ClearKeyInput frees work only for slots whose inUse is exactly 1, then zeroes
// the whole slot.
struct KeyInputRecord {
    int32_t inUse;
    char *work; // the text being edited
};

// All IME and key input state, zeroed as one block by StartCharBuffer; candidates is a tracked
// allocation held here and released through FreeCandidates.
struct KeyInputState {
    KeyInputRecord records[kKeyInputRecords];
    int activeHandle; // -1 none
    void *candidates;
    int candidateSize;
    char composition[kCompositionBytes];
    char lastComposition[kCompositionBytes];
    int cursorPosition;
    char clauses[4096];
    char attributes[kCompositionBytes];
    int imeEnabled;
    int composing;
    int openStatus;
    int inOpenStatusChange;
    // Fifteen colours kept as 0xRRGGBB, filled by StartCharBuffer.
    unsigned int colors[15];
    int cursorBlinkTime;
    int cursorShown;
    int cursorClock;
};

CharBuffer gChars;
KeyInputState gKeyInput;

typedef HIMC(WINAPI *ImmGetContextFn)(HWND);
typedef BOOL(WINAPI *ImmReleaseContextFn)(HWND, HIMC);
typedef BOOL(WINAPI *ImmGetOpenStatusFn)(HIMC);
typedef DWORD(WINAPI *ImmGetCandidateListAFn)(HIMC, DWORD, LPCANDIDATELIST, DWORD);
typedef LONG(WINAPI *ImmGetCompositionStringAFn)(HIMC, DWORD, LPVOID, DWORD);

enum { kImmGetContext = 0, kImmReleaseContext = 1, kImmGetOpenStatus = 2, kImmGetCandidateList = 6,
       kImmGetCompositionString = 7 };

// Takes a function pointer from the gSys.imm table by its position and casts it to the given
// signature; each caller checks that the entry is nonzero before calling through it.
template <typename F> F Imm(int entry) { return reinterpret_cast<F>(reinterpret_cast<void *>(gSys.imm[entry])); }

// Full means one more write would make the indices equal, which already means empty: either write
// sits just behind read, or write is at the last slot and read at 0, the wrapped form of the same
// rule. For example readIndex 5 and writeIndex 4 is full, so the ring holds at most
// kCharBufferSize bytes.
bool BufferFull() {
    return gChars.writeIndex == gChars.readIndex - 1 ||
           (gChars.writeIndex == kCharBufferSize && gChars.readIndex == 0);
}

// Scans the control-code column up to the zero entry; ReadChar uses it so that a control code is
// never taken as the lead byte of a double-byte character.
bool IsControlCode(unsigned char c) {
    for (int i = 0; kCtrlKeyTable[i][0]; i++)
        if (kCtrlKeyTable[i][1] == c) return true;
    return false;
}

// The next slot, wrapping from kCharBufferSize, the last index of data, back to 0.
int Advance(int index) { return index == kCharBufferSize ? 0 : index + 1; }

// Reads one of the IME's strings into a buffer of `size` bytes (terminated). The byte count.
int ReadCompositionString(HIMC context, DWORD which, char *out, int size) {
    // Asks for at most size - 1 bytes so the terminator always fits; a negative error result
    // counts as 0 bytes, leaving an empty string.
    LONG got = Imm<ImmGetCompositionStringAFn>(kImmGetCompositionString)(context, which, out, (DWORD)(size - 1));
    if (got < 0) got = 0;
    if (got > size - 1) got = size - 1;
    out[got] = 0;
    return (int)got;
}

LRESULT OnComposition(HWND window, LPARAM lParam) {
    if (!gSys.imm[kImmGetContext] || !gSys.imm[kImmGetCompositionString]) return 0;
    HIMC context = Imm<ImmGetContextFn>(kImmGetContext)(window);
    if (!context) return 0;
    if (lParam & GCS_COMPSTR)
        ReadCompositionString(context, GCS_COMPSTR, gKeyInput.composition, kCompositionBytes);
    if (lParam & GCS_RESULTSTR) {
        char result[kCompositionBytes];
        int length = ReadCompositionString(context, GCS_RESULTSTR, result, kCompositionBytes);
        // Finished text enters the ring byte by byte; bytes that find it full are dropped, since
        // the result of StockChar is not checked.
        for (int i = 0; i < length; i++) StockChar((unsigned char)result[i]);
        // The composition is read again after a result, so whatever the IME still holds unfinished
        // replaces the committed text.
        ReadCompositionString(context, GCS_COMPSTR, gKeyInput.composition, kCompositionBytes);
    }
    if (lParam & GCS_CURSORPOS)
        gKeyInput.cursorPosition =
            (int)Imm<ImmGetCompositionStringAFn>(kImmGetCompositionString)(context, GCS_CURSORPOS, nullptr, 0);
    if (lParam & GCS_COMPCLAUSE)
        Imm<ImmGetCompositionStringAFn>(kImmGetCompositionString)(context, GCS_COMPCLAUSE, gKeyInput.clauses,
                                                                  sizeof gKeyInput.clauses);
    if (lParam & GCS_COMPATTR)
        Imm<ImmGetCompositionStringAFn>(kImmGetCompositionString)(context, GCS_COMPATTR, gKeyInput.attributes,
                                                                  sizeof gKeyInput.attributes);
    // The context is released on every path after it was obtained.
    Imm<ImmReleaseContextFn>(kImmReleaseContext)(window, context);
    return 0;
}

void FreeCandidates() {
    if (gKeyInput.candidates) TrackedFree(gKeyInput.candidates);
    gKeyInput.candidates = nullptr;
    gKeyInput.candidateSize = 0;
}

void FetchCandidates(HWND window) {
    if (!gSys.imm[kImmGetContext] || !gSys.imm[kImmGetCandidateList]) return;
    HIMC context = Imm<ImmGetContextFn>(kImmGetContext)(window);
    if (!context) return;
    // The old list goes first, so when the new one cannot be read no stale candidates remain.
    FreeCandidates();
    // A null buffer with size 0 asks only for the number of bytes the list needs.
    DWORD size = Imm<ImmGetCandidateListAFn>(kImmGetCandidateList)(context, 0, nullptr, 0);
    if (size == 0) {
        LogPrintf("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x", (unsigned)(uintptr_t)window,
                  (unsigned)(uintptr_t)context);
    } else {
        void *list = TrackedAlloc((int32_t)size, nullptr, 0);
        if (!list) {
            // The context is released before the abort call.
            Imm<ImmReleaseContextFn>(kImmReleaseContext)(window, context);
            AbortWithFormat("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                            (int)size);
        }
        // A zero result means the copy failed; the block is then freed rather than kept.
        if (Imm<ImmGetCandidateListAFn>(kImmGetCandidateList)(context, 0, static_cast<LPCANDIDATELIST>(list),
                                                              size) == 0) {
            TrackedFree(list);
            LogPrintf("漢字変換候補の取得に失敗しました  BufSize:%d", (int)size);
        } else {
            gKeyInput.candidates = list;
            gKeyInput.candidateSize = (int)size;
        }
    }
    Imm<ImmReleaseContextFn>(kImmReleaseContext)(window, context);
}

void OnOpenStatusChange(HWND window, WPARAM wParam, LPARAM lParam) {
    // Dispatching messages below can bring IME notifications back here; the flag makes such nested
    // calls return at once.
    if (gKeyInput.inOpenStatusChange) return;
    gKeyInput.inOpenStatusChange = 1;
    // Default processing comes first, so the IME carries out the change before its status is read
    // back.
    DefWindowProcA(window, WM_IME_NOTIFY, wParam, lParam);
    int64_t start = ReadMicroClock(0);
    MSG msg;
    // Messages are pumped until ReadMicroClock has moved 2000 past the start, so the IME's
    // follow-up messages are handled before the open status is read.
    while (ReadMicroClock(0) - start < 2000) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (gSys.imm[kImmGetContext] && gSys.imm[kImmGetOpenStatus]) {
        HIMC context = Imm<ImmGetContextFn>(kImmGetContext)(window);
        if (context) {
            // openStatus is stored as 0 or 1 whatever nonzero value the call returns.
            gKeyInput.openStatus = Imm<ImmGetOpenStatusFn>(kImmGetOpenStatus)(context) ? 1 : 0;
            Imm<ImmReleaseContextFn>(kImmReleaseContext)(window, context);
        }
    }
    gKeyInput.inOpenStatusChange = 0;
}

} // namespace

int StockChar(unsigned char code) {
    // A full ring returns -1 and drops the byte; nothing stored is overwritten.
    if (BufferFull()) return -1;
    gChars.data[gChars.writeIndex] = code;
    gChars.writeIndex = Advance(gChars.writeIndex);
    return 0;
}

// Copies one character into out, which needs room for three bytes: one byte or a lead and trail
// byte, then a terminator. With take 0 it only peeks. Returns the byte count, or 0 when the ring
// is empty.
int ReadChar(char *out, int take) {
    if (gChars.writeIndex == gChars.readIndex) return 0;
    int start = gChars.readIndex;
    unsigned char first = gChars.data[start];
    int next = Advance(start);
    int result = 1;
    out[0] = (char)first;
    out[1] = 0;
    // A lead byte whose trail is still missing gives 0 and leaves the lead in place, so the pair
    // is read whole on a later call.
    if (!IsControlCode(first) && IsLeadByte(first, LibraryCharSet())) {
        // The trail byte has not arrived yet.
        if (next == gChars.writeIndex) return 0;
        out[1] = (char)gChars.data[next];
        out[2] = 0;
        next = Advance(next);
        result = 2;
    }
    // The read index moves only when the character is taken, past one or two bytes.
    if (take) gChars.readIndex = next;
    return result;
}

// Only keys in the table are stored, as their control codes; any other key stores nothing and
// returns 0, as does a full ring.
int StoreKeyDownCode(WPARAM virtualKey) {
    if (BufferFull()) return 0;
    for (int i = 0; kCtrlKeyTable[i][0]; i++)
        if (kCtrlKeyTable[i][0] == virtualKey) return StockChar(kCtrlKeyTable[i][1]);
    return 0;
}

int StartCharBuffer() {
    LogWrite("文字コードバッファの初期化を行います... ");
    memset(&gChars, 0, sizeof gChars);
    // Candidates are freed before the memset, which would otherwise drop the only pointer to the
    // tracked block.
    FreeCandidates();
    memset(&gKeyInput, 0, sizeof gKeyInput);
    const int colors[15][3] = {{255, 255, 255}, {255, 255, 0}, {255, 255, 255}, {0, 255, 255}, {255, 255, 255},
                               {255, 0, 0},     {255, 255, 20}, {0, 0, 0},      {0, 0, 0},     {0, 0, 0},
                               {255, 255, 0},   {0, 0, 0},      {255, 255, 255}, {0, 0, 0},    {128, 128, 128}};
    // Kept as 0xRRGGBB: the window sits below graphics, so whoever draws the
    // input line makes colour codes of them for the screen it draws on.
    for (int i = 0; i < 15; i++) gKeyInput.colors[i] = (unsigned)(colors[i][0] << 16 | colors[i][1] << 8 | colors[i][2]);
    // -1 marks no active key input; the memset left it 0.
    gKeyInput.activeHandle = -1;
    gKeyInput.cursorBlinkTime = 500;
    gKeyInput.cursorShown = 1;
    LogWrite("完了しました\n");
    return 0;
}

int ClearKeyInput() {
    for (KeyInputRecord &r : gKeyInput.records) {
        // Only slots marked exactly 1 are freed and cleared.
        if (r.inUse != 1) continue;
        if (r.work) TrackedFree(r.work);
        memset(&r, 0, sizeof r);
    }
    FreeCandidates();
    gKeyInput.activeHandle = -1;
    return 0;
}

LRESULT ImeMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message routed here restarts the cursor clock and shows the cursor, so the cursor
    // stays lit while the IME is in use.
    gKeyInput.cursorClock = ReadMilliClock();
    gKeyInput.cursorShown = 1;
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        gKeyInput.composing = 1;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        gKeyInput.composition[0] = 0;
        gKeyInput.composing = 0;
        return 0;
    case WM_IME_COMPOSITION:
        return OnComposition(window, lParam);
    // Passing 0 as lParam clears the flags that ask for the IME's own windows.
    case WM_IME_SETCONTEXT:
        // No IME windows are shown.
        return DefWindowProcA(window, message, wParam, 0);
    case WM_IME_NOTIFY:
        switch (wParam) {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
        case IMN_SETCANDIDATEPOS:
            FetchCandidates(window);
            return 0;
        case IMN_CLOSECANDIDATE:
            FreeCandidates();
            return 0;
        case IMN_SETOPENSTATUS:
            // OnOpenStatusChange does the default processing itself, so this returns without
            // reaching DefWindowProcA a second time.
            OnOpenStatusChange(window, wParam, lParam);
            return 0;
        default:
            break;
        }
        // Other notifications fall through to default processing.
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The text cursor and the IME follow the active key input; with none active
// (no key input is ever made) there is nothing to update.
int UpdateImeState() { return 0; }

} // namespace quill

using namespace quill;

int GetInputChar(char *out, int take) {
    // A null buffer reads nothing and returns 0.
    if (!out) return 0;
    return ReadChar(out, take);
}

int ClearInputCharBuffer(void) {
    // Setting both indices equal empties the ring, discarding every stored byte, a lead byte still
    // waiting for its trail included.
    gChars.readIndex = gChars.writeIndex = 0;
    return 0;
}

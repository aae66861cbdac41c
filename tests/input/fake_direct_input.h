// A DirectInput 8 object for tests: the system mouse and keyboard are the
// real devices (with failures injected on request), and the game controllers
// are made up, so that pads can be tried on a machine that has none.
#ifndef QUILL_TESTS_INPUT_FAKE_DIRECT_INPUT_H
#define QUILL_TESTS_INPUT_FAKE_DIRECT_INPUT_H

#include "input/direct_input.h"

#include <string>
#include <vector>

using namespace quill;

// How one made-up pad behaves.
struct FakePadKind {
    bool failCreate = false;
    bool failFormat = false;
    bool failXRange = false;
    bool failYRange = false;
    bool failEvent = false;
    bool noForceFeedback = false;
};

// What happened to one made-up pad.
struct FakePadRecord {
    std::vector<DWORD> levels;     // cooperative levels in the order set
    int acquires = 0, unacquires = 0;
    std::vector<std::pair<LONG, LONG>> ranges; // X, Y, Z
    std::vector<DWORD> deadZones;
    std::vector<GUID> effectKinds;
    std::vector<LONG> effectMagnitudes;
    int constantStarts = 0, constantStops = 0, periodicStarts = 0, periodicStops = 0;
    bool eventSet = false;
};

// A failure to inject into the real mouse or keyboard device.
enum class SystemFailure {
    None,
    MouseCreate, MouseFormat, MouseLevel,
    KeyboardCreate, KeyboardFormat, KeyboardLevel, KeyboardEvent, KeyboardAcquire,
};

struct FakeInputSetup {
    std::vector<FakePadKind> pads;
    SystemFailure failure = SystemFailure::None;
};

extern FakeInputSetup gFakeSetup;
extern std::vector<FakePadRecord> gFakePads; // one per entry of gFakeSetup.pads
extern int gFakeEnumeratedPads;             // pads offered before the enumeration stopped
extern int gFakeLiveObjects;                // fake objects not yet released

// Resets the setup and the records.
void ResetFakeInput();
// A creation routine for gCreateDirectInputObject: version 7 is missing, version 8 is the fake.
HRESULT CreateFakeDirectInput(REFCLSID classId, REFIID interfaceId, void **object);
// Creation routines that make one or both versions missing.
HRESULT CreateWithoutVersion7(REFCLSID classId, REFIID interfaceId, void **object);
HRESULT CreateNothing(REFCLSID classId, REFIID interfaceId, void **object);

#endif

// The start-up description of the machine.
//
// Not built yet: nothing is measured or written.
#include "window/system_report.h"

SystemFacts gSystemFacts = {0, 0};

void WriteSystemReport() {}

void WriteMemoryReport() {}

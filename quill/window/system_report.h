// Facts about the machine, learnt at start-up.
#ifndef QUILL_WINDOW_SYSTEM_REPORT_H
#define QUILL_WINDOW_SYSTEM_REPORT_H

struct SystemFacts {
    int processors; // logical processors
    int osCode;     // 263 Windows XP, 264 Vista, 265 7, ...
};

extern SystemFacts gSystemFacts;

void WriteSystemReport();
void WriteMemoryReport();

#endif

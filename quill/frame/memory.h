// Tracked memory.
#ifndef QUILL_FRAME_MEMORY_H
#define QUILL_FRAME_MEMORY_H

// Writes every allocation still held to the log.
int DumpTrackedMemory();

#endif

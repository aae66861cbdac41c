// What the file-layer tests share: a started log, a check that no tracked
// block is left behind, and files with deterministic bytes.
#ifndef QUILL_TESTS_FILE_FIXTURE_H
#define QUILL_TESTS_FILE_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>

#include "common/test_util.h"
#include "file/archive_link.h"
#include "file/file_layer.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/system_dll.h"

using namespace quill;

class FileLayerTest : public testing::Test {
protected:
    int32_t liveBlocks = 0;
    void SetUp() override {
        StartLogHere();
        SetFileAccessTable(nullptr);
        liveBlocks = TrackedBlockCount();
    }
    void TearDown() override {
        SetFileAccessTable(nullptr);
        // The blocks closed archive entries keep for the next ones are no leak.
        FreeKeptEntryBlocks();
        EXPECT_EQ(TrackedBlockCount(), liveBlocks) << "tracked blocks left behind";
    }
};

// Bytes that differ from position to position and from file to file.
inline std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = (char)(x >> 24);
    }
    return bytes;
}

#endif

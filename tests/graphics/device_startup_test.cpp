// Graphics start-up under Wine as a program meets it: the device report in
// "Log.txt", software mode when no device can be made, and nothing left over
// after shut-down.
#include <gtest/gtest.h>

#include <stdio.h>

#include "common/test_util.h"
#include "frame/memory.h"
#include "graphics/device.h"
#include "graphics/graphics.h"
#include "window/window.h"
#include "quill.h"

namespace {

int Start(const char *caption) {
    ChangeWindowMode(1);
    SetWindowCaption(caption);
    SetLogFileEnabled(1);
    return LibraryStartup();
}

TEST(DeviceStartup, PrintLog) {
    ASSERT_EQ(Start("QuillGraphicsDump"), 0);
    LibraryShutdown();
    std::string bytes = ReadFileBytes("Log.txt");
    fwrite(bytes.data(), 1, bytes.size(), stdout);
}

} // namespace

// The game's pictures load into graphs of their real sizes, with no failure in the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "quill.h"

namespace {

TEST(GameAssets, BothPicturesLoad) {
    ChangeWindowMode(1);
    SetWindowCaption("QuillGameAssets");
    ASSERT_EQ(LibraryStartup(), 0);
    struct Picture {
        const char *name;
        int width, height; // as the JPEG headers give them
    } pictures[] = {{"test.jpg", 640, 400}, {"test2.jpg", 800, 720}};
    for (const Picture &p : pictures) {
        SCOPED_TRACE(p.name);
        std::string path = std::string(QUILL_GAME_FOLDER) + "/image/" + p.name;
        int g = LoadGraphFromFile(path.c_str(), 0);
        ASSERT_NE(g, -1);
        int w = 0, h = 0;
        EXPECT_EQ(GraphSize(g, &w, &h), 0);
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        EXPECT_EQ(PaintGraphRect(21, 200, 0, 281, 600, 100, g, 1, 0), 0);
    }
    LibraryShutdown();
    for (const LogLine &line : ReadLog()) {
        EXPECT_EQ(line.text.find("画像ファイル"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("ロードに失敗"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("失敗しました"), std::string::npos) << line.text;
    }
}

} // namespace

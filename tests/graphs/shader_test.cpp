// Shader handles with the library started: byte code assembled here by the
// system's shader assembler, handles of the right and the wrong kind, the
// selection, byte code the library or the device refuses, and shaders made
// again after a device rebuild.
#include <gtest/gtest.h>

#include <d3dcommon.h>
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "graphics/back_screen_fixture.h"
#include "graphics/device.h"
#include "graphics/device_resources.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "quill.h"

using namespace quill;

namespace {


// Assembly text that SetUp turns into byte code: the pixel shader defines constant c0 as 1, 0, 0,
// 1 and writes it to the colour output.
const char kRedPixelShader[] = "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";
// The vertex shader copies its position and colour inputs straight to the outputs.
const char kPassVertexShader[] = "vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n";

// Every test on this fixture needs both pieces of byte code and shader model 2 support; when
// either is missing, SetUp skips the test instead of failing it.
class ShaderHandles : public BackScreenTest {
  protected:
    void SetUp() override {
        BackScreenTest::SetUp();
        // Assembling and reading the device's capabilities both need the library that the base
        // SetUp starts, so a fatal failure there ends SetUp.
        if (HasFatalFailure()) return;
        pixelCode = AssembleWithSystem(kRedPixelShader);
        vertexCode = AssembleWithSystem(kPassVertexShader);
        // An empty vector means the assembler could not be loaded or refused the text.
        if (pixelCode.empty() || vertexCode.empty())
            GTEST_SKIP() << "no shader assembler (d3dcompiler_43.dll with D3DAssemble)";
        if (!gGraphics.capability.pixelShader2 || !gGraphics.capability.vertexShader2)
            GTEST_SKIP() << "the device has no shader model 2";
    }
    // Passes 0 for a pixel shader and 1 for a vertex shader, with the fixture's byte code and its
    // size in bytes; returns the new handle, or -1.
    int Create(int vertex) {
        const std::vector<uint8_t> &code = vertex ? vertexCode : pixelCode;
        return CreateShader(vertex, code.data(), (int)code.size());
    }
    std::vector<uint8_t> pixelCode, vertexCode;
};

// Looks the handle up in the shader table so the tests can read the record behind it; the rebuild
// test checks the result for null before using it.
const ShaderRecord *RecordOf(int handle) {
    return reinterpret_cast<const ShaderRecord *>(LookupHandle(&gShaderTable, handle));
}

TEST_F(ShaderHandles, SelectionTakesOnlyLiveShadersOfItsKind) {
    // A baseline, because shaders from earlier tests may still be counted; every later count is
    // relative to it.
    const int live = gShaderTable.liveCount;
    const int pixel = Create(0), vertex = Create(1), spare = Create(0);
    ASSERT_NE(pixel, -1);
    ASSERT_NE(vertex, -1);
    ASSERT_NE(spare, -1);
    EXPECT_EQ(gShaderTable.liveCount, live + 3);
    // Freeing spare at once gives a handle that was valid and is now dead, which the steps below
    // use.
    ASSERT_EQ(FreeShader(spare), 0);
    const int graph = MakeGraph(8, 8, 0);
    ASSERT_NE(graph, -1);

    struct Step {
        const char *what;
        int vertexSide; // which selection the call makes
        int handle;
        int result;
        int selectedAfter; // -1: unchanged
    } steps[] = {
        {"a pixel shader as the pixel shader", 0, pixel, 0, pixel},
        {"a vertex shader as the pixel shader", 0, vertex, -1, -1},
        {"a freed shader", 0, spare, -1, -1},
        {"a graph handle", 0, graph, -1, -1},
        {"a made-up number", 0, 0x1234567, -1, -1},
        {"the pixel shader's slot with another check value", 0, pixel ^ 0x10000, -1, -1},
        {"0 clears the pixel shader", 0, 0, 0, 0},
        {"a pixel shader again", 0, pixel, 0, pixel},
        {"less than 0 clears it too", 0, -1, 0, 0},
        {"a pixel shader as the vertex shader", 1, pixel, -1, -1},
        {"a vertex shader as the vertex shader", 1, vertex, 0, vertex},
        {"a freed shader as the vertex shader", 1, spare, -1, -1},
        {"0 clears the vertex shader", 1, 0, 0, 0},
    };
    // Each step calls the selection for its side and checks the result. The selection must then
    // hold either the expected handle or its value from before the call. For example, "a vertex
    // shader as the pixel shader" returns -1 and leaves the pixel selection at pixel, set by the
    // step before.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // This is a reference to the global, so reading it after the call sees any change the call
        // made.
        int &selection = s.vertexSide ? gSelectedVertexShader : gSelectedPixelShader;
        const int before = selection;
        EXPECT_EQ(s.vertexSide ? SelectVertexShader(s.handle) : SelectPixelShader(s.handle), s.result);
        EXPECT_EQ(selection, s.selectedAfter == -1 ? before : s.selectedAfter);
    }

    // Handles of one kind are nothing to the calls of the other.
    EXPECT_EQ(FreeGraph(pixel), -1);
    // Passing null for both size outputs still has to fail on the kind check before either is
    // used.
    EXPECT_EQ(GraphSize(vertex, nullptr, nullptr), -1);
    EXPECT_EQ(FreeShader(graph), -1);
    // Three shaders were created and one freed; the wrong-kind calls above must free nothing.
    EXPECT_EQ(gShaderTable.liveCount, live + 2);

    // Freeing a selected shader ends its selection; the handle is dead afterwards.
    ASSERT_EQ(SelectPixelShader(pixel), 0);
    ASSERT_EQ(SelectVertexShader(vertex), 0);
    EXPECT_EQ(FreeShader(pixel), 0);
    EXPECT_EQ(gSelectedPixelShader, 0);
    // Freeing the pixel shader clears only the pixel selection.
    EXPECT_EQ(gSelectedVertexShader, vertex);
    EXPECT_EQ(FreeShader(vertex), 0);
    EXPECT_EQ(gSelectedVertexShader, 0);
    // A second free of the same handle fails, and so does selecting it.
    EXPECT_EQ(FreeShader(pixel), -1);
    EXPECT_EQ(SelectPixelShader(pixel), -1);
    EXPECT_EQ(gShaderTable.liveCount, live);
    EXPECT_EQ(FreeGraph(graph), 0);
}

TEST_F(ShaderHandles, RefusedByteCodeLeavesNoHandle) {
    // Sixteen words that are no shader: the first is no version token; no-ops
    // and the end token follow.
    std::vector<uint32_t> words(16, 0);
    words[0] = 0x12340300u;
    words[15] = 0x0000FFFFu;
    // References to the fixture's byte code, so the case table can use their data and sizes.
    const std::vector<uint8_t> &pixel = pixelCode;
    const std::vector<uint8_t> &vertex = vertexCode;
    struct Case {
        const char *what;
        int vertex;
        const void *code;
        int size;
        const char *line;
    } cases[] = {
        {"random words as a pixel shader", 0, words.data(), 64, "ピクセルシェーダーの作成に失敗しました"},
        {"random words as a vertex shader", 1, words.data(), 64, "頂点シェーダーの作成に失敗しました"},
        {"a pixel shader as a vertex shader", 1, pixel.data(), (int)pixel.size(), "頂点シェーダーの作成に失敗しました"},
        // The device would read on past the copy looking for the end.
        {"a pixel shader without its end token", 0, pixel.data(), (int)pixel.size() - 4,
         "シェーダーのバイトコードが不正です"},
        {"a vertex shader without its end token", 1, vertex.data(), (int)vertex.size() - 4,
         "シェーダーのバイトコードが不正です"},
        {"a pixel shader cut inside its last instruction", 0, pixel.data(), (int)pixel.size() - 8,
         "シェーダーのバイトコードが不正です"},
        {"a size that is no whole number of words", 0, pixel.data(), (int)pixel.size() - 2,
         "シェーダーのバイトコードが不正です"},
        {"one word", 0, pixel.data(), 4, "シェーダーのバイトコードが不正です"},
        {"no bytes", 0, pixel.data(), 0, "シェーダーのバイトコードが不正です"},
        {"a negative size", 0, pixel.data(), -8, "シェーダーのバイトコードが不正です"},
        {"no code", 0, nullptr, 64, "シェーダーのバイトコードが不正です"},
    };
    // For each case, the log length is recorded before the call so that FindLogLine searches only
    // the lines this call added. Creation must fail without changing the live count.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int live = gShaderTable.liveCount;
        const int before = (int)ReadLog().size();
        EXPECT_EQ(CreateShader(c.vertex, c.code, c.size), -1);
        EXPECT_EQ(gShaderTable.liveCount, live);
        EXPECT_NE(FindLogLine(ReadLog(), c.line, before), -1) << "missing log line: " << c.line;
    }
}

TEST_F(ShaderHandles, ShadersComeBackAfterADeviceRebuild) {
    const int pixel = Create(0), vertex = Create(1);
    ASSERT_NE(pixel, -1);
    ASSERT_NE(vertex, -1);
    // After the rebuild, each record must hold a new shader object made on the new device.
    ASSERT_EQ(RebuildGraphicsDevice(), 0);
    for (int handle : {pixel, vertex}) {
        const ShaderRecord *r = RecordOf(handle);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->object, nullptr);
        // The object belongs to the new device.
        IDirect3DDevice9 *owner = nullptr;
        // GetDevice adds a reference to the device it returns; that reference is released below.
        if (r->vertex) static_cast<IDirect3DVertexShader9 *>(r->object)->GetDevice(&owner);
        else static_cast<IDirect3DPixelShader9 *>(r->object)->GetDevice(&owner);
        EXPECT_EQ(owner, static_cast<IDirect3DDevice9 *>(gGraphics.device));
        if (owner) owner->Release();
    }
    EXPECT_EQ(SelectPixelShader(pixel), 0);
    EXPECT_EQ(SelectVertexShader(vertex), 0);
    // The kind check still holds for shaders made again after the rebuild.
    EXPECT_EQ(SelectPixelShader(vertex), -1);
    EXPECT_EQ(FreeShader(pixel), 0);
    EXPECT_EQ(FreeShader(vertex), 0);
}

// No assembled byte code is needed here, so this fixture has no extra SetUp.
class ShaderArchive : public BackScreenTest {};

TEST_F(ShaderArchive, NamesTheBuiltInArchiveLacksGiveNoShader) {
    const int live = gShaderTable.liveCount;
    const size_t lines = ReadLog().size();
    // The name "x" is looked up for both kinds; each call must fail without creating a handle.
    EXPECT_EQ(CreateShaderFromArchive("x", 0), -1);
    EXPECT_EQ(CreateShaderFromArchive("x", 1), -1);
    EXPECT_EQ(gShaderTable.liveCount, live);
    // Each of the two failed calls is expected to log at least one line.
    EXPECT_GE(ReadLog().size(), lines + 2) << "nothing logged";
}

// Byte code with a comment block after the version token: `fourCC`, a
// constant-table header declaring `declared` constants and `entries` entries.
std::vector<uint8_t> WithComment(const std::vector<uint8_t> &code, const char *fourCC, uint32_t declared,
                                 uint32_t entries) {
    // The block is built as words: the tag, the seven header words, then five zero words per
    // entry. The word inserted at the front carries the block's length in words in its upper half.
    // For two entries that is 1 + 7 + 10 = 18 words.
    std::vector<uint32_t> comment;
    uint32_t tag;
    memcpy(&tag, fourCC, 4);
    const uint32_t header[7] = {28, 0, 0xFFFF0200u, declared, 28, 0, 0};
    comment.push_back(tag);
    comment.insert(comment.end(), header, header + 7);
    comment.insert(comment.end(), 5 * entries, 0);
    comment.insert(comment.begin(), (uint32_t)comment.size() << 16 | 0xFFFE);
    // The original version token goes first, then the comment block, then the rest of the original
    // code.
    std::vector<uint8_t> out(code.begin(), code.begin() + 4);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(comment.data());
    out.insert(out.end(), bytes, bytes + comment.size() * 4);
    out.insert(out.end(), code.begin() + 4, code.end());
    return out;
}

// The constant table is read only from a comment that is one, and only as far
// as the comment reaches.
TEST_F(ShaderHandles, ConstantTableComesFromItsOwnComment) {
    struct Case {
        const char *what;
        const char *fourCC;
        uint32_t declared, entries;
        int count;
    } cases[] = {
        {"a table of two", "CTAB", 2, 2, 2},
        {"another kind of comment", "TEXT", 2, 2, 0},
        {"a count beyond the comment", "CTAB", 3, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> code = WithComment(pixelCode, c.fourCC, c.declared, c.entries);
        int shader = CreateShader(0, code.data(), (int)code.size());
        // Every case must still create a shader; a table that cannot be read only leaves the count
        // at 0.
        ASSERT_NE(shader, -1);
        const ShaderRecord *r = RecordOf(shader);
        EXPECT_EQ(r->constantCount, c.count);
        // 40 bytes are the version token, the comment word and the tag (12), plus the seven-word
        // header (28), so the pointer lands on the first entry.
        EXPECT_EQ(r->constants, c.count ? r->code + 40 : nullptr);
        // The result is not checked; the live count is not tested here.
        FreeShader(shader);
    }
}

} // namespace

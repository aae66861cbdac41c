// Writes a fuzzer's seed corpus of crafted inputs:
//   make_seeds images DIR    small TGA, DDS, raw BGRA and BMP files of every
//                            layout the decoders take, and the BMP headers
//                            that once made the GDI path read past its record
//   make_seeds archive DIR   archives of every version, packed and plain, with
//                            nested folders and Shift-JIS names
//   make_seeds link DIR      inputs of the archive-link fuzzer: a current
//                            folder, where an archive lies, paths to look up,
//                            then the archive
//   make_seeds packer DIR    inputs of the packer fuzzer: options, then a tree
// The picture test files of the set-up join the image seeds separately.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

namespace {

std::string Le16(uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string Le32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// Bytes that change from position to position.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) s[i] = (char)((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
    return s;
}

bool Write(const std::string &dir, const std::string &name, const std::string &bytes) {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0;
}

// ---- Pictures ----

// A BMP with a 40-byte header (or the `headerSize` given, zero-filled past 40),
// `extra` (masks and palette) after it and the pixel bytes.
std::string Bmp(int width, int height, int bits, uint32_t compression, uint32_t coloursUsed, const std::string &extra,
                const std::string &pixels, uint32_t headerSize = 40) {
    std::string info = Le32(headerSize) + Le32((uint32_t)width) + Le32((uint32_t)height) + Le16(1) + Le16(bits) +
                       Le32(compression) + Le32((uint32_t)pixels.size()) + Le32(2835) + Le32(2835) +
                       Le32(coloursUsed) + Le32(0);
    info.resize(headerSize, '\0');
    const uint32_t offset = 14 + headerSize + (uint32_t)extra.size();
    return "BM" + Le32(offset + (uint32_t)pixels.size()) + Le32(0) + Le32(offset) + info + extra + pixels;
}

std::string Masks(uint32_t red, uint32_t green, uint32_t blue) { return Le32(red) + Le32(green) + Le32(blue); }

std::string Palette(int entries) {
    std::string p;
    for (int i = 0; i < entries; i++) p += std::string{(char)(i * 40), (char)(255 - i * 16), (char)(i * 7), 0};
    return p;
}

std::string Tga(int type, int mapFirst, int mapLength, int mapBits, int width, int height, int depth, int descriptor,
                const std::string &id, const std::string &map, const std::string &pixels, bool footer) {
    std::string h;
    h += (char)id.size();
    h += (char)(mapLength ? 1 : 0);
    h += (char)type;
    h += Le16(mapFirst) + Le16(mapLength);
    h += (char)mapBits;
    h += Le16(0) + Le16(0) + Le16(width) + Le16(height);
    h += (char)depth;
    h += (char)descriptor;
    std::string s = h + id + map + pixels;
    if (footer) s += Le32(0) + Le32(0) + "TRUEVISION-XFILE." + std::string(1, '\0');
    return s;
}

const uint32_t kDdsCaps = 0x1, kDdsHeight = 0x2, kDdsWidth = 0x4, kDdsPitch = 0x8, kDdsPixelFormat = 0x1000,
               kDdsMipCount = 0x20000;
const uint32_t kPfAlpha = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
const uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;

std::string FourCC(const char *text) { return std::string(text, 4); }

std::string Dds(int width, int height, uint32_t extraFlags, uint32_t pitch, uint32_t mips, uint32_t pfFlags,
                const std::string &fourCC, uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                uint32_t caps, const std::string &data) {
    std::string s = "DDS " + Le32(124) + Le32(kDdsCaps | kDdsHeight | kDdsWidth | kDdsPixelFormat | extraFlags) +
                    Le32((uint32_t)height) + Le32((uint32_t)width) + Le32(pitch) + Le32(0) + Le32(mips);
    s += std::string(44, '\0');
    s += Le32(32) + Le32(pfFlags) + fourCC + Le32(bitCount) + Le32(r) + Le32(g) + Le32(b) + Le32(a);
    s += Le32(kCapsTexture | caps) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    return s + data;
}

std::string Bgra(uint32_t depth, int width, int height, const std::string &pixels) {
    return "BGRA" + Le32(depth) + Le32((uint32_t)width) + Le32((uint32_t)height) + pixels;
}

bool WriteImages(const std::string &dir) {
    struct Seed {
        const char *name;
        std::string bytes;
    };
    const std::string none;
    const std::string dxt1Block = "\x00\xF8\x1F\x00" + std::string("\xE4\xE4\x1B\x1B", 4); // red to blue, four colours
    const std::string dxt1Key = std::string("\x1F\x00\x00\xF8", 4) + std::string("\xFF\x00\xAA\x55", 4);
    const std::string alphaBlock = std::string("\xFF\x00", 2) + std::string("\x49\x92\x24\x49\x92\x24", 6);
    std::vector<Seed> seeds = {
        // The GDI path: 1 x 1 16-bit bit fields claiming 256 colours (70 bytes),
        // a 1-bit picture claiming 300, and the layouts GDI draws.
        {"bmp-bitfields-256-colours.bmp", Bmp(1, 1, 16, 3, 256, Masks(0xF800, 0x7E0, 0x1F), Le32(0xF81F))},
        {"bmp-1bit-300-colours.bmp", Bmp(9, 2, 1, 0, 300, Palette(2), Pattern(8, 1))},
        {"bmp-16bit-555.bmp", Bmp(3, 2, 16, 0, 0, none, Pattern(16, 2))},
        {"bmp-16bit-optimal-palette.bmp", Bmp(2, 2, 16, 0, 16, Palette(16), Pattern(8, 3))},
        {"bmp-32bit-bitfields.bmp", Bmp(2, -2, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), Pattern(16, 4))},
        {"bmp-v5-bitfields.bmp",
         Bmp(2, 2, 16, 3, 0, none, Pattern(8, 5), 124).replace(14 + 40, 12, Masks(0xF800, 0x7E0, 0x1F))},
        {"bmp-4bit.bmp", Bmp(5, 2, 4, 0, 0, Palette(16), Pattern(8, 6))},
        {"bmp-rle8.bmp", Bmp(4, 3, 8, 1, 4, Palette(4), std::string("\x03\x01\x00\x00\x00\x03\x01\x02\x03\x00\x00\x00\x04\x02\x00\x01", 16))},
        {"bmp-rle4.bmp", Bmp(6, 2, 4, 2, 0, Palette(16), std::string("\x04\x12\x00\x00\x00\x04\x34\x56\x00\x01", 10))},
        // True colour TGA: bottom-up with an image ID and footer; top-down right
        // to left; 16 bits; run-length packets of both kinds.
        {"tga-24-bottom-up.tga", Tga(2, 0, 0, 0, 3, 2, 24, 0, "id!", none, Pattern(18, 7), true)},
        {"tga-32-right-to-left.tga", Tga(2, 0, 0, 0, 2, 2, 32, 0x38, none, none, Pattern(16, 8), false)},
        {"tga-16.tga", Tga(2, 0, 0, 0, 2, 2, 16, 0x20, none, none, Pattern(8, 9), false)},
        {"tga-rle-24.tga", Tga(10, 0, 0, 0, 5, 2, 24, 0x20, none, none,
                               std::string("\x82\x10\x20\x30\x01\x40\x50\x60\x70\x80\x90\x84\xA0\xB0\xC0", 15), true)},
        // Colour-mapped TGA: a map starting at entry 2, plain and run-length.
        {"tga-mapped.tga", Tga(1, 2, 3, 24, 4, 1, 8, 0x20, none, Pattern(9, 10), std::string("\x02\x03\x04\x02", 4), false)},
        {"tga-mapped-rle.tga", Tga(9, 0, 4, 16, 6, 1, 8, 0x20, none, Pattern(8, 11), std::string("\x83\x01\x01\x02\x03", 5), true)},
        // DDS: DXT1 with a full mip chain, four- and three-colour blocks, the
        // alpha forms DXT2 to DXT5, and plain layouts by masks and by number.
        {"dds-dxt1-mips.dds", Dds(8, 8, kDdsMipCount, 0, 4, kPfFourCC, FourCC("DXT1"), 0, 0, 0, 0, 0,
                                  kCapsComplex | kCapsMipmap, dxt1Block + dxt1Key + dxt1Block + dxt1Key + dxt1Block + dxt1Key + dxt1Block)},
        {"dds-dxt1-transparent.dds", Dds(4, 4, 0, 0, 0, kPfFourCC, FourCC("DXT1"), 0, 0, 0, 0, 0, 0, dxt1Key)},
        {"dds-dxt2.dds", Dds(4, 4, 0, 0, 0, kPfFourCC, FourCC("DXT2"), 0, 0, 0, 0, 0, 0, Pattern(8, 12) + dxt1Block)},
        {"dds-dxt3.dds", Dds(8, 4, 0, 0, 0, kPfFourCC, FourCC("DXT3"), 0, 0, 0, 0, 0, 0,
                             Pattern(8, 13) + dxt1Block + Pattern(8, 14) + dxt1Key)},
        {"dds-dxt4.dds", Dds(4, 4, 0, 0, 0, kPfFourCC, FourCC("DXT4"), 0, 0, 0, 0, 0, 0, alphaBlock + dxt1Block)},
        {"dds-dxt5.dds", Dds(4, 4, 0, 0, 0, kPfFourCC, FourCC("DXT5"), 0, 0, 0, 0, 0, 0, alphaBlock + dxt1Key)},
        {"dds-argb-pitch.dds", Dds(2, 2, kDdsPitch, 8, 0, kPfRgb | kPfAlpha, Le32(0), 32, 0xFF0000, 0xFF00, 0xFF,
                                   0xFF000000, 0, Pattern(16, 15))},
        {"dds-argb-mips.dds", Dds(4, 4, kDdsMipCount, 0, 3, kPfRgb | kPfAlpha, Le32(0), 32, 0xFF0000, 0xFF00, 0xFF,
                                  0xFF000000, kCapsComplex | kCapsMipmap, Pattern(84, 16))},
        {"dds-r5g6b5-number.dds", Dds(2, 2, 0, 0, 0, kPfFourCC, Le32(23), 0, 0, 0, 0, 0, 0, Pattern(8, 17))},
        {"dds-a2b10g10r10-number.dds", Dds(2, 1, 0, 0, 0, kPfFourCC, Le32(31), 0, 0, 0, 0, 0, 0, Pattern(8, 18))},
        {"dds-r3g3b2-masks.dds", Dds(4, 1, kDdsPitch, 4, 0, kPfRgb, Le32(0), 8, 0xE0, 0x1C, 0x3, 0, 0,
                                     std::string("\xE0\x1C\x03\xFF", 4))},
        {"dds-x1r5g5b5-mips.dds", Dds(2, 2, kDdsMipCount, 0, 2, kPfRgb, Le32(0), 16, 0x7C00, 0x3E0, 0x1F, 0,
                                      kCapsComplex | kCapsMipmap, Pattern(10, 19))},
        // The library's raw layout, 8 and 16 bits per channel.
        {"raw-8.bgra", Bgra(0x08080808, 3, 2, Pattern(24, 20))},
        {"raw-16.bgra", Bgra(0x10101010, 2, 2, Pattern(32, 21))},
    };
    for (const Seed &s : seeds)
        if (!Write(dir, s.name, s.bytes)) return false;
    printf("%zu pictures\n", seeds.size());
    return true;
}

// ---- Archives ----

// Folder names whose last character has 0x5C as its second byte: 表, 能, ソ.
const char kOmote[] = "\x95\x5c", kNou[] = "\x94\x5c", kSo[] = "\x83\x5c";

std::vector<ArchiveSourceItem> SampleItems() {
    std::string text;
    for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + " of a text that packs well\n";
    return {
        {"image/Test.jpg", 0, 0x20, 1, 2, 3, "jpeg bytes"},
        {"image/Sub/Deep.bin", 0, 0x20, 1, 2, 3, text},
        {"\x95\x5c.txt", 0, 0x20, 1, 2, 3, "sjis name with a 0x5C trail byte"},
        {std::string(kOmote) + "/A.TXT", 0, 0x20, 1, 2, 3, "in a folder whose name ends in 0x5C"},
        {std::string(kNou) + "/" + kSo + "/b.txt", 0, 0x20, 1, 2, 3, text.substr(0, 300)},
        {"empty", 1, 0, 1, 2, 3, ""},
        {"abc", 0, 0x21, 1, 2, 3, "abc"},
    };
}

bool WriteArchives(const std::string &dir) {
    const std::vector<ArchiveSourceItem> items = SampleItems();
    int written = 0;
    for (int version = 1; version <= 4; version++)
        for (int pack = 0; pack < 2; pack++)
            for (int alternative = 0; alternative < 2; alternative++) {
                ArchiveBuildOptions options;
                options.version = version;
                options.pack = pack;
                options.alternativeKey = alternative;
                std::vector<unsigned char> image = BuildArchive(items, options);
                std::string name = "v" + std::to_string(version) + (pack ? "p" : "") + (alternative ? "a" : "") + ".qla";
                if (!Write(dir, name, std::string(image.begin(), image.end()))) return false;
                written++;
            }
    printf("%d archives\n", written);
    return true;
}

// An input of the archive-link fuzzer: flags (bit 0 asynchronous streams),
// the current folder, the archive's place and the paths looked up, one a line,
// an empty line, then the archive.
std::string LinkInput(int flags, const std::string &current, const std::string &place,
                      const std::vector<std::string> &paths, const std::vector<ArchiveSourceItem> &items, int version,
                      int pack) {
    std::string s(1, (char)flags);
    s += current + "\n" + place + "\n";
    for (const std::string &p : paths) s += p + "\n";
    s += "\n";
    ArchiveBuildOptions options;
    options.version = version;
    options.pack = pack;
    std::vector<unsigned char> image = BuildArchive(items, options);
    return s + std::string(image.begin(), image.end());
}

bool WriteLinkInputs(const std::string &dir) {
    const std::vector<ArchiveSourceItem> items = SampleItems();
    const std::string omote(kOmote), nou(kNou), so(kSo);
    std::vector<ArchiveSourceItem> inner = {{"A.TXT", 0, 0x20, 1, 2, 3, "inner file"},
                                            {"SUB/" + so + "/C.BIN", 0, 0x20, 1, 2, 3, std::string(5000, 'c')}};
    struct Input {
        const char *name;
        std::string bytes;
    } inputs[] = {
        {"game.link", LinkInput(0, "C:\\WORK", "C:\\WORK\\GAME.QLA",
                                {"game\\image\\test.jpg", "C:\\WORK\\GAME\\IMAGE\\SUB\\DEEP.BIN", "GAME/./image/../abc",
                                 "\\WORK\\GAME\\" + omote + ".TXT", "game\\image", "game\\missing.txt"},
                                items, 4, 1)},
        {"game-async.link", LinkInput(1, "C:\\WORK\\GAME", "C:\\WORK\\GAME.QLA",
                                      {"IMAGE\\SUB\\DEEP.BIN", "..\\GAME\\" + nou + "\\" + so + "\\B.TXT", "abc"},
                                      items, 3, 1)},
        // The folder 表 stands for 表.QLA; its name ends in the byte 0x5C.
        {"omote.link", LinkInput(0, "C:\\DATA", "C:\\DATA\\" + omote + ".QLA",
                                 {omote + "\\A.TXT", "C:\\DATA\\" + omote + "\\SUB\\" + so + "\\C.BIN",
                                  "c:/data/" + omote + "/a.txt"},
                                 inner, 4, 1)},
        {"nou-sub.link", LinkInput(1, "C:\\DATA\\" + nou, "C:\\DATA\\" + nou + "\\SUB.QLA",
                                   {"SUB\\A.TXT", "C:\\DATA\\" + nou + "\\SUB\\" + so + "\\C.BIN"}, inner, 2, 1)},
        {"so-plain.link", LinkInput(0, "D:\\" + so, "D:\\" + so + "\\" + so + ".QLA",
                                    {so + "\\A.TXT", "..\\" + so + "\\" + so + "\\SUB\\" + so + "\\C.BIN"}, inner, 1, 0)},
        {"network.link", LinkInput(0, "C:\\", "\\\\HOST\\SHARE.QLA", {"\\\\host\\share\\A.TXT"}, inner, 4, 0)},
    };
    for (const Input &in : inputs)
        if (!Write(dir, in.name, in.bytes)) return false;
    printf("%zu link inputs\n", sizeof inputs / sizeof inputs[0]);
    return true;
}

// An input of the packer fuzzer: an options byte (bits 0-1 version - 1, bit 2
// pack, bit 3 alternative key, bits 4-7 the code page's row in the fuzzer's
// table), then items: a kind byte (bit 0 folder), the path's length, the path
// (UTF-8, folders split by "/"), the data's length (16 bits) and the data.
std::string PackerInput(int options, const std::vector<std::pair<std::string, std::string>> &files) {
    std::string s(1, (char)options);
    for (const auto &f : files) {
        bool folder = !f.first.empty() && f.first.back() == '/';
        std::string path = folder ? f.first.substr(0, f.first.size() - 1) : f.first;
        s += (char)(folder ? 1 : 0);
        s += (char)path.size();
        s += path;
        s += Le16((uint32_t)f.second.size()) + f.second;
    }
    return s;
}

bool WritePackerInputs(const std::string &dir) {
    std::string text;
    for (int i = 0; i < 40; i++) text += "a line of text that repeats " + std::to_string(i % 7) + "\n";
    struct Input {
        const char *name;
        std::string bytes;
    } inputs[] = {
        {"tree-932.pack", PackerInput(3 | 4, {{"image/", ""}, {"image/title.png", Pattern(300, 1)},
                                              {"表/能/ソ.txt", text}, {"readme.TXT", "plain"}, {"empty.bin", ""}})},
        {"plain-v1.pack", PackerInput(0, {{"a/b/c.txt", text}, {"A/B/d.txt", "other"}})},
        {"alternative-v3.pack", PackerInput(2 | 4 | 8, {{"x.bin", std::string(2000, 'x') + Pattern(100, 2)}})},
        {"ebcdic-37.pack", PackerInput(3 | 4 | (5 << 4), {{"ABC.TXT", text}, {"lower/case.txt", "ebcdic"}})},
        {"latin-1252.pack", PackerInput(3 | 4 | (1 << 4), {{"café/naïve.txt", text}})},
        {"korean-949.pack", PackerInput(3 | (2 << 4), {{"한글/파일.txt", "korean"}})},
    };
    for (const Input &in : inputs)
        if (!Write(dir, in.name, in.bytes)) return false;
    printf("%zu packer inputs\n", sizeof inputs / sizeof inputs[0]);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_seeds images|archive|link|packer DIR\n");
        return 2;
    }
    const std::string kind = argv[1], dir = argv[2];
    bool ok = kind == "images"    ? WriteImages(dir)
              : kind == "archive" ? WriteArchives(dir)
              : kind == "link"    ? WriteLinkInputs(dir)
              : kind == "packer"  ? WritePackerInputs(dir)
                                  : false;
    return ok ? 0 : 1;
}

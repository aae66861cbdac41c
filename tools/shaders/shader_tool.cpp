// shader_tool: assembles the library's pixel shaders and writes the built-in
// shader archive as a C++ source file.
//
//   shader_tool SHADER_DIR OUTPUT.cpp
//
// Every SHADER_DIR/*.psh is assembled (version 2.0 pixel shader assembly, the
// subset the library's shaders use) into Direct3D 9 shader byte code and
// stored under its name with ".pso" in place of ".psh"; the archive (format of
// quill/file/archive_format.cpp, no key text, files stored unpacked) is then
// packed as one block and written out as a byte array. The output is kept in
// the repository, so building the library needs neither this tool nor any
// shader compiler; scripts/make-shaders.sh runs it after a shader changes.
//
// Assembly accepted:
//   ps_2_0                          first statement
//   def cN, a, b, c, d              constant
//   dcl tN[.mask] | dcl vN[.mask]   texture coordinate / colour input
//   dcl_2d sN                       2D sampler
//   op[_sat] dst[.mask], [-]src[.swizzle], ...
//   include NAME                    the lines of SHADER_DIR/NAME, in place
// Comments start with ';' or "//". Registers: rN, cN, tN, vN, sN, oCN, oDepth.
//
// Byte code layout: the version token 0xFFFF0200, instructions, the end token
// 0x0000FFFF. An instruction token holds the opcode in bits 0-15 and the
// number of tokens that follow it in bits 24-27. A register token has bit 31
// set, the register number in bits 0-10 and the register type split over bits
// 28-30 (low three bits) and 11-12 (high two bits). Destinations carry the
// write mask in bits 16-19 and the result modifier in bits 20-23 (saturate 1);
// sources carry the swizzle in bits 16-23 (two bits per component) and the
// source modifier in bits 24-27 (negate 1). `dcl` has a usage token before its
// register (bit 31, for samplers the texture type in bits 27-30: 2D = 2), and
// `def` four raw floats after its register.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file/archive_format.h"

namespace {

struct AsmError {
    std::string text;
};

[[noreturn]] void Fail(const std::string &file, int line, const std::string &why) {
    throw AsmError{file + ":" + std::to_string(line) + ": " + why};
}

const std::map<std::string, std::pair<uint32_t, int>> kOpcodes = {
    // name -> opcode, source count
    {"nop", {0, 0}},     {"mov", {1, 1}},     {"add", {2, 2}},   {"sub", {3, 2}},  {"mad", {4, 3}},
    {"mul", {5, 2}},     {"rcp", {6, 1}},     {"rsq", {7, 1}},   {"dp3", {8, 2}},  {"dp4", {9, 2}},
    {"min", {10, 2}},    {"max", {11, 2}},    {"exp", {14, 1}},  {"log", {15, 1}}, {"lrp", {18, 3}},
    {"frc", {19, 1}},    {"pow", {32, 2}},    {"abs", {35, 1}},  {"nrm", {36, 1}}, {"cmp", {88, 3}},
    {"dp2add", {89, 3}}, {"texld", {66, 2}}, {"texkill", {65, 0}},
};

enum RegisterType : uint32_t {
    kTemp = 0, kInput = 1, kConst = 2, kTexture = 3, kColorOut = 8, kDepthOut = 9, kSampler = 10
};

uint32_t RegisterBits(uint32_t type, uint32_t number) {
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | (number & 0x7FF);
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> SplitOperands(const std::string &s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(Trim(part));
    return out;
}

struct Operand {
    uint32_t type, number;
    std::string suffix; // after the dot
    bool negate;
};

Operand ParseRegister(const std::string &text, const std::string &file, int line) {
    Operand op = {};
    std::string s = text;
    if (!s.empty() && s[0] == '-') op.negate = true, s = Trim(s.substr(1));
    size_t dot = s.find('.');
    if (dot != std::string::npos) op.suffix = s.substr(dot + 1), s = s.substr(0, dot);
    std::string name = s;
    for (char &c : name) c = (char)tolower((unsigned char)c);
    std::string digits;
    if (name == "odepth") return op.type = kDepthOut, op;
    if (name.compare(0, 2, "oc") == 0) op.type = kColorOut, digits = name.substr(2);
    else if (!name.empty() && name[0] == 'r') op.type = kTemp, digits = name.substr(1);
    else if (!name.empty() && name[0] == 'c') op.type = kConst, digits = name.substr(1);
    else if (!name.empty() && name[0] == 't') op.type = kTexture, digits = name.substr(1);
    else if (!name.empty() && name[0] == 'v') op.type = kInput, digits = name.substr(1);
    else if (!name.empty() && name[0] == 's') op.type = kSampler, digits = name.substr(1);
    else Fail(file, line, "unknown register " + text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        Fail(file, line, "bad register number in " + text);
    op.number = (uint32_t)atoi(digits.c_str());
    static const std::map<uint32_t, uint32_t> limits = {{kTemp, 12}, {kConst, 32}, {kTexture, 8},
                                                        {kInput, 2},  {kSampler, 16}, {kColorOut, 4}};
    if (op.number >= limits.at(op.type)) Fail(file, line, "register out of range: " + text);
    return op;
}

int ComponentIndex(char c) {
    switch (tolower((unsigned char)c)) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    }
    return -1;
}

uint32_t WriteMask(const Operand &op, const std::string &file, int line) {
    if (op.suffix.empty()) return 0xF;
    uint32_t mask = 0;
    int last = -1;
    for (char c : op.suffix) {
        int i = ComponentIndex(c);
        if (i <= last) Fail(file, line, "bad write mask ." + op.suffix);
        mask |= 1u << i, last = i;
    }
    return mask;
}

uint32_t Swizzle(const Operand &op, const std::string &file, int line) {
    if (op.suffix.empty()) return 0xE4; // x y z w
    if (op.suffix.size() > 4) Fail(file, line, "bad swizzle ." + op.suffix);
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) {
        // A short swizzle repeats its last component.
        char c = op.suffix[std::min<size_t>((size_t)i, op.suffix.size() - 1)];
        int k = ComponentIndex(c);
        if (k < 0) Fail(file, line, "bad swizzle ." + op.suffix);
        bits |= (uint32_t)k << (2 * i);
    }
    return bits;
}

uint32_t FloatBits(const std::string &text, const std::string &file, int line) {
    char *end = nullptr;
    float f = strtof(text.c_str(), &end);
    if (text.empty() || *end) Fail(file, line, "bad number " + text);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

struct Assembler {
    std::string dir;
    std::vector<uint32_t> code;
    bool versionSeen = false;

    void Instruction(uint32_t opcode, const std::vector<uint32_t> &params) {
        code.push_back(opcode | ((uint32_t)params.size() << 24));
        code.insert(code.end(), params.begin(), params.end());
    }

    void Statement(const std::string &statement, const std::string &file, int line) {
        std::string head = statement, rest;
        size_t space = statement.find_first_of(" \t");
        if (space != std::string::npos) head = statement.substr(0, space), rest = Trim(statement.substr(space));
        for (char &c : head) c = (char)tolower((unsigned char)c);
        if (head == "include") return File(rest);
        if (!versionSeen) {
            if (head != "ps_2_0") Fail(file, line, "the shader must begin with ps_2_0");
            code.push_back(0xFFFF0200);
            versionSeen = true;
            return;
        }
        std::vector<std::string> ops = SplitOperands(rest);
        if (head == "def") {
            if (ops.size() != 5) Fail(file, line, "def takes a register and four numbers");
            Operand c = ParseRegister(ops[0], file, line);
            if (c.type != kConst || !c.suffix.empty()) Fail(file, line, "def needs a constant register");
            Instruction(0x51, {RegisterBits(kConst, c.number) | 0xF0000, FloatBits(ops[1], file, line),
                               FloatBits(ops[2], file, line), FloatBits(ops[3], file, line),
                               FloatBits(ops[4], file, line)});
            return;
        }
        if (head == "dcl" || head == "dcl_2d") {
            if (ops.size() != 1) Fail(file, line, "dcl takes one register");
            Operand r = ParseRegister(ops[0], file, line);
            if (head == "dcl_2d" && r.type == kSampler && r.suffix.empty())
                return Instruction(0x1F, {0x80000000u | (2u << 27), RegisterBits(kSampler, r.number) | 0xF0000});
            if (head == "dcl" && (r.type == kTexture || r.type == kInput))
                return Instruction(0x1F, {0x80000000u, RegisterBits(r.type, r.number) | (WriteMask(r, file, line) << 16)});
            Fail(file, line, "bad declaration " + statement);
        }
        uint32_t modifier = 0;
        std::string name = head;
        size_t underscore = name.find('_');
        if (underscore != std::string::npos) {
            std::string mod = name.substr(underscore);
            name = name.substr(0, underscore);
            if (mod == "_sat") modifier = 1;
            else Fail(file, line, "unknown modifier " + mod);
        }
        auto found = kOpcodes.find(name);
        if (found == kOpcodes.end()) Fail(file, line, "unknown instruction " + head);
        const uint32_t opcode = found->second.first;
        const int sources = found->second.second;
        if ((int)ops.size() != sources + 1) Fail(file, line, "wrong operand count for " + head);
        Operand d = ParseRegister(ops[0], file, line);
        if (d.negate || (d.type != kTemp && d.type != kColorOut && d.type != kDepthOut))
            Fail(file, line, "bad destination " + ops[0]);
        std::vector<uint32_t> params;
        params.push_back(RegisterBits(d.type, d.number) | (WriteMask(d, file, line) << 16) | (modifier << 20));
        for (int i = 1; i <= sources; i++) {
            Operand s = ParseRegister(ops[i], file, line);
            if (s.type == kColorOut || s.type == kDepthOut) Fail(file, line, "an output cannot be read");
            params.push_back(RegisterBits(s.type, s.number) | (Swizzle(s, file, line) << 16) |
                             ((s.negate ? 1u : 0u) << 24));
        }
        Instruction(opcode, params);
    }

    void File(const std::string &name) {
        std::ifstream in(dir + "/" + name);
        if (!in) Fail(name, 0, "cannot read the file");
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            line++;
            size_t cut = std::min(text.find(';'), text.find("//"));
            if (cut != std::string::npos) text = text.substr(0, cut);
            text = Trim(text);
            if (!text.empty()) Statement(text, name, line);
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: shader_tool SHADER_DIR OUTPUT.cpp\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".psh") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        fprintf(stderr, "shader_tool: no .psh files in %s\n", dir.c_str());
        return 1;
    }
    std::vector<quill::ArchiveSourceItem> items;
    try {
        for (const std::string &n : names) {
            Assembler a;
            a.dir = dir;
            a.File(n);
            a.code.push_back(0x0000FFFF);
            quill::ArchiveSourceItem item = {};
            item.path = n.substr(0, n.size() - 4) + ".pso";
            item.data.assign(reinterpret_cast<const char *>(a.code.data()), a.code.size() * 4);
            items.push_back(item);
        }
    } catch (const AsmError &e) {
        fprintf(stderr, "shader_tool: %s\n", e.text.c_str());
        return 1;
    }
    quill::ArchiveBuildOptions options;
    options.pack = 0; // the shader files are stored as they are; the whole image is packed
    std::vector<unsigned char> image = quill::BuildArchive(items, options);
    std::vector<unsigned char> packed = quill::PackBlock(image.data(), image.size());
    if (packed.empty()) {
        fprintf(stderr, "shader_tool: the archive does not pack smaller\n");
        return 1;
    }
    FILE *out = fopen(argv[2], "w");
    if (!out) {
        fprintf(stderr, "shader_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(out, "// Made by tools/shaders/shader_tool from quill/graphics/shaders/*.psh\n"
                 "// (scripts/make-shaders.sh); do not edit. The built-in shader archive\n"
                 "// as one packed block: %zu files, %zu bytes unpacked.\n"
                 "#include \"graphics/shader_archive.h\"\n\nnamespace quill {\n\n"
                 "const unsigned char kBuiltInShaderArchive[] = {",
            items.size(), image.size());
    for (size_t i = 0; i < packed.size(); i++) fprintf(out, "%s0x%02x,", i % 16 ? " " : "\n    ", packed[i]);
    fprintf(out, "\n};\nconst int kBuiltInShaderArchiveSize = (int)sizeof kBuiltInShaderArchive;\n\n} // namespace quill\n");
    if (fclose(out) != 0) return 1;
    return 0;
}

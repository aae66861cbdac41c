// Writes the archive fuzzer's seed corpus: small archives of every version,
// packed and plain, with nested folders and Shift-JIS names.
//   make_seeds DIR
#include <stdio.h>

#include <string>
#include <vector>

#include "file/archive_format.h"

using namespace quill;

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string text;
    for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + " of a text that packs well\n";
    std::vector<ArchiveSourceItem> items = {
        {"image/Test.jpg", 0, 0x20, 1, 2, 3, "jpeg bytes"},
        {"image/Sub/Deep.bin", 0, 0x20, 1, 2, 3, text},
        {"\x95\x5c.txt", 0, 0x20, 1, 2, 3, "sjis name with a 0x5C trail byte"},
        {"empty", 1, 0, 1, 2, 3, ""},
        {"abc", 0, 0x21, 1, 2, 3, "abc"},
    };
    int written = 0;
    for (int version = 1; version <= 4; version++)
        for (int pack = 0; pack < 2; pack++)
            for (int alternative = 0; alternative < 2; alternative++) {
                ArchiveBuildOptions options;
                options.version = version;
                options.pack = pack;
                options.alternativeKey = alternative;
                std::vector<unsigned char> image = BuildArchive(items, options);
                std::string path = std::string(argv[1]) + "/v" + std::to_string(version) + (pack ? "p" : "") +
                                   (alternative ? "a" : "") + ".qla";
                FILE *f = fopen(path.c_str(), "wb");
                if (!f) return 1;
                fwrite(image.data(), 1, image.size(), f);
                fclose(f);
                written++;
            }
    printf("%d archives\n", written);
    return 0;
}

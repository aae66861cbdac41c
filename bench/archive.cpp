// Archive benchmark: every file of a tree read through StreamOpen from a
// packed archive, from a plain archive and from the disk (medians of several
// passes, taken in turn), against the plain read plus UnpackBlock of the same
// packed blocks the packed archive holds, and UnpackBlock's throughput against
// memcpy of the same bytes. Prints the times and ratios.
//   bench_archive ROOT     (ROOT\tree holds the files; the archives are made beside it)
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "file/archive_format.h"
#include "file/archive_reader.h"
#include "quill.h"
#include "bench_util.h"

using namespace quill;

namespace {

void Collect(const std::string &root, const std::string &relative, std::vector<std::string> *files) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((root + "\\" + relative + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Collect(root, relative + name + "\\", files);
        else files->push_back(relative + name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

// Seconds to read every file under `base`, and the bytes read.
double ReadEvery(const std::string &base, const std::vector<std::string> &files, size_t *bytes) {
    static char buffer[1 << 20];
    *bytes = 0;
    double start = Now();
    for (const std::string &file : files) {
        StreamHandle s = StreamOpen((base + "\\" + file).c_str(), 0, 0, 0);
        if (!s) {
            fprintf(stderr, "cannot open %s\\%s\n", base.c_str(), file.c_str());
            continue;
        }
        int got;
        while ((got = StreamRead(buffer, 1, sizeof buffer, s)) > 0) *bytes += (size_t)got;
        StreamClose(s);
    }
    return Now() - start;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_archive ROOT\n");
        return 2;
    }
    std::string root = argv[1];
    std::vector<std::string> files;
    Collect(root + "\\tree", "", &files);
    std::vector<ArchiveSourceItem> items;
    size_t total = 0;
    for (const std::string &f : files) {
        ArchiveSourceItem item = {f, 0, 0x20, 0, 0, 0, ReadDisk(root + "\\tree\\" + f)};
        total += item.data.size();
        items.push_back(item);
    }
    ArchiveBuildOptions options;
    double packStart = Now();
    std::vector<unsigned char> packed = BuildArchive(items, options);
    double packTime = Now() - packStart;
    options.pack = 0;
    std::vector<unsigned char> plain = BuildArchive(items, options);
    for (auto &p : {std::make_pair(std::string("\\PACKED.QLA"), &packed), std::make_pair(std::string("\\PLAIN.QLA"), &plain)}) {
        FILE *f = fopen((root + p.first).c_str(), "wb");
        fwrite(p.second->data(), 1, p.second->size(), f);
        fclose(f);
    }
    printf("tree: %zu files, %.1f MB; packed archive %.1f MB (packing took %.2f s), plain archive %.1f MB\n",
           files.size(), total / 1e6, packed.size() / 1e6, packTime, plain.size() / 1e6);

    size_t bytes[3];
    // A first pass warms the system's file cache for all three.
    ReadEvery(root + "\\tree", files, &bytes[2]);
    ReadEvery(root + "\\PLAIN", files, &bytes[1]);
    ReadEvery(root + "\\PACKED", files, &bytes[0]);
    const int passes = 5;
    std::vector<double> times[3];
    for (int pass = 0; pass < passes; pass++) {
        times[2].push_back(ReadEvery(root + "\\tree", files, &bytes[2]));
        times[1].push_back(ReadEvery(root + "\\PLAIN", files, &bytes[1]));
        times[0].push_back(ReadEvery(root + "\\PACKED", files, &bytes[0]));
    }
    const double fromPacked = Median(times[0]), fromPlain = Median(times[1]), disk = Median(times[2]);
    printf("medians of %d passes\n", passes);
    printf("packed archive: %.3f s (%zu bytes)\nplain archive:  %.3f s (%zu bytes)\ndisk:           %.3f s (%zu bytes)\n",
           fromPacked, bytes[0], fromPlain, bytes[1], disk, bytes[2]);
    printf("ratios: packed/disk %.2f, plain/disk %.2f, packed/plain %.2f\n", fromPacked / disk, fromPlain / disk,
           fromPacked / fromPlain);

    // The blocks the packed archive holds (files that got smaller), unpacked
    // one by one into a buffer of each file's size.
    std::vector<std::vector<unsigned char>> blocks;
    size_t largest = 0, packedBytes = 0, unpackedBytes = 0;
    for (const ArchiveSourceItem &item : items) {
        std::vector<unsigned char> block = PackBlock(item.data.data(), item.data.size());
        if (block.empty() || block.size() >= item.data.size()) continue;
        largest = std::max(largest, item.data.size());
        packedBytes += block.size();
        unpackedBytes += item.data.size();
        blocks.push_back(std::move(block));
    }
    std::vector<unsigned char> target(largest ? largest : 1);
    std::vector<double> unpackTimes;
    for (int pass = 0; pass < passes; pass++) {
        double start = Now();
        for (const auto &block : blocks) UnpackBlock(block.data(), block.size(), target.data());
        unpackTimes.push_back(Now() - start);
    }
    const double unpackEntries = Median(unpackTimes);
    printf("UnpackBlock of the %zu packed entries: %.3f s (%.1f MB from %.1f MB)\n", blocks.size(), unpackEntries,
           unpackedBytes / 1e6, packedBytes / 1e6);
    printf("packed read / (plain read + UnpackBlock of the same entries): %.3f / (%.3f + %.3f) = %.2f\n", fromPacked,
           fromPlain, unpackEntries, fromPacked / (fromPlain + unpackEntries));

    // UnpackBlock against memcpy of the same unpacked bytes.
    std::string all;
    for (const ArchiveSourceItem &item : items) all += item.data;
    std::vector<unsigned char> block = PackBlock(all.data(), all.size());
    if (block.empty()) return 0;
    std::vector<unsigned char> out(all.size()), copy(all.size());
    const int rounds = 5;
    double start = Now();
    for (int i = 0; i < rounds; i++) UnpackBlock(block.data(), block.size(), out.data());
    double unpackTime = (Now() - start) / rounds;
    start = Now();
    for (int i = 0; i < rounds; i++) memcpy(copy.data(), all.data(), all.size());
    double copyTime = (Now() - start) / rounds;
    printf("UnpackBlock: %.1f MB/s (%.3f s for %.1f MB from %.1f MB); memcpy: %.1f MB/s; ratio %.1f\n",
           all.size() / 1e6 / unpackTime, unpackTime, all.size() / 1e6, block.size() / 1e6,
           all.size() / 1e6 / copyTime, unpackTime / copyTime);
    return memcmp(out.data(), all.data(), all.size()) == 0 && memcmp(copy.data(), all.data(), all.size()) == 0 ? 0 : 1;
}

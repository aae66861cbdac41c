// Small helpers shared by the benchmark programs.
#ifndef QUILL_BENCH_BENCH_UTIL_H
#define QUILL_BENCH_BENCH_UTIL_H

#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

// Seconds from the performance counter.
inline double Now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// The median of the values (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// A whole file read straight from the disk; empty when it cannot be read.
inline std::string ReadDisk(const std::string &path) {
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

#endif

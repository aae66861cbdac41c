// Fuzzer for the byte-level part of sound decoding: the WAVE chunk walk with
// its fmt fields, and the MPEG audio frame scan. Whatever the input, every
// position and size they report must lie inside it.
#include <stdint.h>
#include <stdlib.h>

#include "file/stream.h"
#include "frame/memory.h"
#include "sound/sound_scan.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    StreamRef stream;
    stream.ops = MemoryStreamOps;
    stream.handle = OpenMemoryStream(data, (int)size);
    if (!stream.handle) return 0;
    const int64_t end = (int64_t)size;

    WaveChunks chunks;
    unsigned char fmt[kMaxWaveFmtSize];
    if (WalkWaveChunks(&stream, &chunks, fmt) == 0) {
        if (chunks.fmtSize < 14 || chunks.fmtSize > kMaxWaveFmtSize || chunks.fmtPos < 12 ||
            (int64_t)chunks.fmtPos + chunks.fmtSize > end)
            abort();
        if (chunks.dataSize < 0 || chunks.dataPos < 12 || (int64_t)chunks.dataPos + chunks.dataSize > end) abort();
        if (stream.ops.tell(stream.handle) != chunks.dataPos) abort(); // left at the first data byte
        WaveFmtFields fields;
        if (ReadWaveFmt(fmt, chunks.fmtSize, &fields) == 0 && fields.extraFits && chunks.fmtSize >= 18 &&
            18 + fields.extraSize > chunks.fmtSize)
            abort();
    }

    Mp3Frames frames;
    if (ScanMp3Frames(&stream, &frames) == 0) {
        if (frames.dataPos < 0 || frames.dataEnd <= frames.dataPos || frames.dataEnd > end) abort();
        if (frames.totalSamples <= 0 || frames.first.frameBytes <= 0) abort();
        Mp3FrameHeader again;
        if (ParseMp3FrameHeader(data + frames.dataPos, &again) != 0 || again.frameBytes != frames.first.frameBytes)
            abort();
    }

    stream.ops.close(stream.handle);
    if (TrackedBlockCount() != 0) abort();
    return 0;
}

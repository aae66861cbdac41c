// The parts of sound decoding that only read bytes: the WAVE chunk walk and
// the MPEG audio frame header and frame scan. Only library functions are
// called here (stream operations), so this also builds for the host and is
// fuzzed there. Every size a file states is checked against the bytes that
// are really in the stream.
#ifndef QUILL_SOUND_SOUND_SCAN_H
#define QUILL_SOUND_SOUND_SCAN_H

#include <stdint.h>

#include "file/stream.h"

namespace quill {

// Where the "fmt " and "data" chunk bodies of a WAVE file lie.
struct WaveChunks {
    int fmtPos, fmtSize;
    int dataPos, dataSize; // dataSize is cut to the bytes the stream really holds
};

// The fmt body's fields as little-endian numbers (WAVEFORMATEX order).
struct WaveFmtFields {
    int formatTag, channels, samplesPerSec, avgBytesPerSec, blockAlign, bitsPerSample, extraSize;
    int extraFits; // 1 when the extra bytes the body states are all in it
};

// Largest fmt body accepted; real ones are 14 to about 50 bytes.
const int kMaxWaveFmtSize = 1024;

// Walks "RIFF" "WAVE", an optional "bext", "fmt " and the chunks up to "data",
// from the start of the stream. Copies the fmt body into `fmt` (capacity
// kMaxWaveFmtSize) and leaves the stream at the first data byte. 0, or -1 when
// the stream is not such a file.
int WalkWaveChunks(const StreamRef *stream, WaveChunks *chunks, unsigned char *fmt);

// Reads the fields of a fmt body of `size` bytes (at least 14). A 16-byte
// body has no extra size, and its bits per sample come from the block align.
// -1 when the body is too short (or, when short, has no channels).
int ReadWaveFmt(const unsigned char *fmt, int size, WaveFmtFields *fields);

// One MPEG audio frame header.
struct Mp3FrameHeader {
    int mpeg1;      // 1 MPEG-1, 0 MPEG-2
    int layer;      // 1, 2 or 3
    int bitRate;    // kbit/s
    int sampleRate; // Hz
    int padding;    // 0 or 1
    int channels;   // 1 or 2
    int frameBytes; // whole frame, header included
    int samples;    // samples per channel in the frame
};

// Parses four header bytes. 0, or -1 when they are not a usable header.
int ParseMp3FrameHeader(const unsigned char bytes[4], Mp3FrameHeader *header);

// The frames of an MP3 file between its ID3v2 tag and its ID3v1 tag.
struct Mp3Frames {
    int dataPos;           // first frame
    int dataEnd;           // end of the last frame, cut at the audio end
    int64_t totalSamples;  // samples per channel of all frames
    Mp3FrameHeader first;  // the first frame's header
    unsigned char firstBytes[4];
};

// Scans the whole stream for MPEG audio frames. 0, or -1 when there is none
// or a frame header is not usable.
int ScanMp3Frames(const StreamRef *stream, Mp3Frames *frames);

} // namespace quill

#endif

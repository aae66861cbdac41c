// WAVE chunk walk and MPEG audio frame scan (see sound_scan.h).
#include "sound/sound_scan.h"

#include <string.h>

namespace quill {

namespace {

// Assembles four bytes as a little-endian value: bytes 10 00 00 00 give 16.
uint32_t Le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
int Le16(const unsigned char *p) { return p[0] | p[1] << 8; }

// A size of 0 succeeds without calling the stream's read at all.
bool ReadBytes(const StreamRef *s, void *buffer, int size) {
    // Single bytes, because a memory stream also counts a last, partial element as read.
    return size == 0 || s->ops.read(buffer, 1, (size_t)size, s->handle) == size;
}

// Seek origin 2 is the end and 0 the start, so the stream is back at offset 0 afterwards. Both
// scanners then read their first header from there without seeking. -1 when the seek to the end
// fails.
int64_t StreamSize(const StreamRef *s) {
    if (s->ops.seek(s->handle, 0, 2) != 0) return -1;
    int64_t size = s->ops.tell(s->handle);
    s->ops.seek(s->handle, 0, 0);
    return size;
}

// Indexed as [mpeg1][layer - 1][rateIndex], in kbit/s. The zero entries at indices 0 and 15 are
// never reached, because ParseMp3FrameHeader rejects those indices first.
const short kBitRates[2][3][16] = {
    // MPEG-2: layers I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    // MPEG-1
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
// Indexed as [mpeg1][freqIndex]. Index 3 is rejected before the lookup.
const int kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

} // namespace

// `pos` is always the absolute offset of the next unread byte. nextChunk seeks there explicitly,
// so a skipped chunk body is never read.
int WalkWaveChunks(const StreamRef *stream, WaveChunks *chunks, unsigned char *fmt) {
    int64_t fileSize = StreamSize(stream);
    if (fileSize < 12) return -1;
    unsigned char head[12];
    if (!ReadBytes(stream, head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return -1;
    // The RIFF size is not needed: every chunk is checked against the real end.
    int64_t pos = 12;
    unsigned char chunk[8];
    // Fails when the 8-byte header would pass the file's end. Otherwise it leaves `pos` and the
    // stream at the chunk body.
    auto nextChunk = [&]() -> bool {
        if (pos + 8 > fileSize || stream->ops.seek(stream->handle, (int)pos, 0) != 0 || !ReadBytes(stream, chunk, 8))
            return false;
        pos += 8;
        return true;
    };
    if (!nextChunk()) return -1;
    // A "bext" chunk is accepted only directly before "fmt ".
    if (memcmp(chunk, "bext", 4) == 0) {
        uint32_t size = Le32(chunk + 4);
        // Odd sizes carry a pad byte: a size of 5 moves `pos` on by 6.
        pos += (int64_t)size + (size & 1);
        if (!nextChunk()) return -1;
    }
    if (memcmp(chunk, "fmt ", 4) != 0) return -1;
    uint32_t fmtSize = Le32(chunk + 4);
    // The upper bound keeps the copy within the caller's `fmt` buffer, and the last test requires
    // the whole body to lie inside the file.
    if (fmtSize < 14 || fmtSize > (uint32_t)kMaxWaveFmtSize || pos + fmtSize > fileSize) return -1;
    chunks->fmtPos = (int)pos;
    chunks->fmtSize = (int)fmtSize;
    // The stream already stands at the body, since nextChunk has just read its header.
    if (!ReadBytes(stream, fmt, (int)fmtSize)) return -1;
    pos += (int64_t)fmtSize + (fmtSize & 1);
    // Each turn moves `pos` on by at least 8, so the walk ends at "data" or when nextChunk runs
    // past the file's end.
    for (;;) {
        if (!nextChunk()) return -1;
        uint32_t size = Le32(chunk + 4);
        if (memcmp(chunk, "data", 4) == 0) {
            // A data chunk that claims more than the file holds is cut to what is there.
            int64_t left = fileSize - pos;
            chunks->dataPos = (int)pos;
            // For example, a stated size of 1000 with 600 bytes left gives 600.
            chunks->dataSize = (int)(size < left ? size : left);
            return 0;
        }
        // Other chunks (LIST, fact, cue ...) are skipped with their pad byte.
        pos += (int64_t)size + (size & 1);
    }
}

int ReadWaveFmt(const unsigned char *fmt, int size, WaveFmtFields *f) {
    if (size < 14) return -1;
    f->formatTag = Le16(fmt);
    f->channels = Le16(fmt + 2);
    // The top bit is masked so that the value stays a non-negative int.
    f->samplesPerSec = (int)(Le32(fmt + 4) & 0x7FFFFFFF);
    f->avgBytesPerSec = (int)(Le32(fmt + 8) & 0x7FFFFFFF);
    f->blockAlign = Le16(fmt + 12);
    f->bitsPerSample = size >= 16 ? Le16(fmt + 14) : 0;
    f->extraSize = size >= 18 ? Le16(fmt + 16) : 0;
    // For example, with size 22, an extraSize of 4 fits and an extraSize of 6 does not.
    f->extraFits = size < 18 || f->extraSize <= size - 18;
    if (size < 18) {
        // A short body has no extra size and states no usable bits per sample.
        if (f->channels == 0) return -1;
        // For example, blockAlign 4 with 2 channels gives 16 bits.
        f->bitsPerSample = f->blockAlign / f->channels * 8;
    }
    return 0;
}

int ParseMp3FrameHeader(const unsigned char b[4], Mp3FrameHeader *h) {
    // The sync pattern is 0xFF followed by a byte whose top four bits are all set. Bit 3 of that
    // second byte selects MPEG-1.
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -1;
    int mpeg1 = (b[1] >> 3) & 1;
    int layerBits = (b[1] >> 1) & 3;
    if (layerBits == 0) return -1;
    // Layer bits 3, 2 and 1 map to layers 1, 2 and 3.
    int layer = 4 - layerBits;
    int rateIndex = b[2] >> 4;
    int freqIndex = (b[2] >> 2) & 3;
    if (rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return -1;
    h->mpeg1 = mpeg1;
    h->layer = layer;
    h->bitRate = kBitRates[mpeg1][layer - 1][rateIndex];
    h->sampleRate = kSampleRates[mpeg1][freqIndex];
    h->padding = (b[2] >> 1) & 1;
    // Channel mode 3 is mono; every other mode counts as two channels.
    h->channels = (b[3] >> 6) == 3 ? 1 : 2;
    if (layer == 1) {
        // For example, 32 kbit/s at 44100 Hz gives 12000*32/44100 = 8 slots, times 4 is 32 bytes.
        h->frameBytes = (12000 * h->bitRate / h->sampleRate + h->padding) * 4;
        h->samples = 384;
    } else if (layer == 2 || mpeg1) {
        // For example, MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 417 bytes, or 418 with
        // padding.
        h->frameBytes = 144000 * h->bitRate / h->sampleRate + h->padding;
        h->samples = 1152;
    } else {
        // MPEG-2 layer III frames hold half the samples, so the factor is halved as well.
        h->frameBytes = 72000 * h->bitRate / h->sampleRate + h->padding;
        h->samples = 576;
    }
    return 0;
}

// Hops from frame to frame by each header's frameBytes, summing samples, between the ID3v2 tag and
// any ID3v1 tag.
int ScanMp3Frames(const StreamRef *stream, Mp3Frames *frames) {
    int64_t fileSize = StreamSize(stream);
    if (fileSize <= 0) return -1;
    int64_t tagLength = 0;
    unsigned char id3[10];
    if (fileSize >= 10 && ReadBytes(stream, id3, 10) && memcmp(id3, "ID3", 3) == 0) {
        // Sync-safe: seven bits of each of four bytes.
        int64_t size = (int64_t)(id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F);
        tagLength = 10 + size;
        // An ID3v2.4 tag with its footer flag set carries 10 more bytes.
        if (id3[3] == 4 && (id3[5] & 0x10)) tagLength += 10; // footer
    }
    int64_t audioEnd = fileSize;
    // An ID3v1 tag fills the last 128 bytes and begins with "TAG".
    if (fileSize > 128) {
        unsigned char tag[3];
        if (stream->ops.seek(stream->handle, (int)(fileSize - 128), 0) == 0 && ReadBytes(stream, tag, 3) &&
            memcmp(tag, "TAG", 3) == 0)
            audioEnd = fileSize - 128;
    }

    // A window of the file read at once, so that the scan does not ask the
    // stream for single bytes.
    unsigned char window[4096];
    int64_t windowPos = 0;
    int windowLength = 0;
    int64_t pos = tagLength;
    bool found = false;
    frames->totalSamples = 0;
    while (pos + 4 <= audioEnd) {
        // The window is reloaded to start at `pos` whenever fewer than 4 of its bytes lie ahead.
        if (pos < windowPos || pos + 4 > windowPos + windowLength) {
            int64_t want = audioEnd - pos;
            if (want > (int64_t)sizeof window) want = sizeof window;
            if (stream->ops.seek(stream->handle, (int)pos, 0) != 0 || !ReadBytes(stream, window, (int)want)) break;
            windowPos = pos;
            windowLength = (int)want;
        }
        const unsigned char *p = window + (pos - windowPos);
        int available = windowLength - (int)(pos - windowPos);
        int i = 0;
        while (i + 1 < available && !(p[i] == 0xFF && p[i + 1] >= 0xF0)) i++;
        if (i + 4 > available) {
            // No whole header in this window: go on from its last bytes.
            if (pos + available >= audioEnd) break;
            // Moving on by `i` keeps a sync candidate in its last bytes. Clearing windowLength
            // forces a fresh read at the new `pos`.
            pos += i > 0 ? i : 1;
            windowLength = 0;
            continue;
        }
        Mp3FrameHeader header;
        // A sync match that does not parse ends the whole scan with -1, even after frames have
        // been found.
        if (ParseMp3FrameHeader(p + i, &header) != 0 || header.frameBytes <= 0) return -1;
        int64_t at = pos + i;
        if (!found) {
            found = true;
            frames->dataPos = (int)at;
            frames->first = header;
            memcpy(frames->firstBytes, p + i, 4);
        }
        frames->totalSamples += header.samples;
        int64_t end = at + header.frameBytes;
        if (end >= audioEnd) {
            // A last frame that runs past the audio end is cut there.
            frames->dataEnd = (int)(end < audioEnd ? end : audioEnd);
            break;
        }
        frames->dataEnd = (int)end;
        pos = end;
    }
    // Whatever the result, the stream is left back at the start.
    stream->ops.seek(stream->handle, 0, 0);
    return found ? 0 : -1;
}

} // namespace quill

// The Ogg side of the Theora decoder: finding the video stream and its three
// headers, the index of the file's pages and keyframes, reading video packets
// and positioning the decoder on any frame. Frames are numbered by counting
// the video stream's data packets from the start of the file (an empty packet
// repeats the frame before it and still counts), so the index and the decoder
// always agree on a frame's number, whatever the file's granule positions say.
//
// Nothing here calls the operating system: the file is read through stream
// operations and memory comes from tracked memory, so it builds for the host.
#include <limits.h>
#include <string.h>

#include "frame/memory.h"
#include "movie/theora_state.h"

namespace quill {

namespace {

// Header packets have the top bit of their first byte set; data packets
// (empty ones included) are frames.
bool IsFramePacket(const ogg_packet &packet) { return packet.bytes == 0 || (packet.packet[0] & 0x80) == 0; }

// Hands the next piece of the file to the sync state: bytes read, 0 at the end.
int ReadPiece(TheoraDecoder *d) {
    char *buffer = ogg_sync_buffer(&d->sync, kTheoraReadPiece);
    if (!buffer) return 0;
    int got = d->fileOps.read(buffer, 1, kTheoraReadPiece, d->fileHandle);
    if (got <= 0) return 0;
    if (got > kTheoraReadPiece) got = kTheoraReadPiece; // a read never claims more than it was given room for
    ogg_sync_wrote(&d->sync, got);
    return got;
}

void ResetTheoraInfo(TheoraDecoder *d) {
    th_comment_clear(&d->comment);
    th_info_clear(&d->info);
    th_info_init(&d->info);
    th_comment_init(&d->comment);
    if (d->setup) th_setup_free(d->setup);
    d->setup = nullptr;
}

// Offers a beginning-of-stream page's first packet as a Theora identification
// header; on success the page's stream becomes the video stream.
void TryVideoStream(TheoraDecoder *d) {
    ogg_stream_state candidate;
    if (ogg_stream_init(&candidate, ogg_page_serialno(&d->page)) != 0) return;
    ogg_packet first;
    if (ogg_stream_pagein(&candidate, &d->page) == 0 && ogg_stream_packetout(&candidate, &first) == 1 &&
        th_decode_headerin(&d->info, &d->comment, &d->setup, &first) > 0) {
        d->stream = candidate;
        d->streamOpen = 1;
        d->serial = ogg_page_serialno(&d->page);
        d->headerPackets = 1;
        return;
    }
    ogg_stream_clear(&candidate);
    ResetTheoraInfo(d);
}

// Makes room for kTheoraIndexStep more elements of an index block. 0, or -1.
int GrowIndexBlock(void **block, int *capacity, int elementSize) {
    const int64_t grown = (int64_t)*capacity + kTheoraIndexStep;
    const int64_t bytes = grown * elementSize;
    if (bytes > 0x7FFF0000) return -1;
    void *moved = TrackedRealloc(*block, (int32_t)bytes, __FILE__, __LINE__);
    if (!moved) return -1;
    *block = moved;
    *capacity = (int)grown;
    return 0;
}

// Counts one frame, whose packet began in the page at `pageOffset`.
int IndexFrame(TheoraDecoder *d, int64_t pageOffset, int keyframe) {
    if (d->pageCount == 0 || pageOffset > d->pageIndex[d->pageCount - 1].offset) {
        if (d->pageCount == d->pageCapacity &&
            GrowIndexBlock((void **)&d->pageIndex, &d->pageCapacity, (int)sizeof(TheoraPageEntry)) != 0)
            return kTheoraNoPageMemory;
        TheoraPageEntry &entry = d->pageIndex[d->pageCount++];
        entry.offset = pageOffset;
        entry.firstFrame = d->videoFrames;
        entry.hasKeyframe = 0;
        entry.frameCount = 0;
    }
    if (d->videoFrames == d->keyframeCapacity &&
        GrowIndexBlock((void **)&d->keyframeFlags, &d->keyframeCapacity, 1) != 0)
        return kTheoraNoFlagMemory;
    TheoraPageEntry &entry = d->pageIndex[d->pageCount - 1];
    d->keyframeFlags[d->videoFrames++] = (uint8_t)(keyframe ? 1 : 0);
    entry.frameCount++;
    if (keyframe) entry.hasKeyframe = 1;
    return kTheoraOk;
}

// Where the packets of one page began, following the Ogg stream's own rules:
// a packet left open at the end of the page before continues on this page
// when this page follows it in sequence; otherwise the continued part of a
// page is dropped. A fresh start on a page gives exactly the packets that
// begin in it, so each packet is filed under the page where it began.
struct PacketStarts {
    int pending;             // a packet is open at the end of the pages seen
    int64_t pendingOffset;   // the page it began in
    long expectedPage;       // page number the stream expects next, -1 any
    int64_t begins[256];     // begin page of each packet completed in this page
    int count;
};

void FilePageStarts(PacketStarts *s, const ogg_page &page, int64_t pageOffset) {
    const long pageNumber = ogg_page_pageno(&page);
    const bool inSequence = s->expectedPage == -1 || pageNumber == s->expectedPage;
    const int segments = page.header[26];
    const unsigned char *lacing = page.header + 27;
    bool open = s->pending && inSequence;
    int64_t begin = open ? s->pendingOffset : pageOffset;
    int segment = 0;
    if (ogg_page_continued(&page) && !open) {
        // The rest of a packet whose start was lost: skipped up to its end.
        while (segment < segments)
            if (lacing[segment++] < 255) break;
    }
    s->count = 0;
    for (; segment < segments; segment++) {
        if (!open) {
            begin = pageOffset;
            open = true;
        }
        if (lacing[segment] < 255) {
            s->begins[s->count++] = begin;
            open = false;
        }
    }
    s->pending = open;
    s->pendingOffset = begin;
    s->expectedPage = pageNumber + 1;
}

} // namespace

void InitTheoraStreams(TheoraDecoder *d) {
    ogg_sync_init(&d->sync);
    th_info_init(&d->info);
    th_comment_init(&d->comment);
    d->decodePos = -1;
}

int ReadTheoraHeaders(TheoraDecoder *d) {
    while (d->headerPackets < 3) {
        int result = ogg_sync_pageout(&d->sync, &d->page);
        if (result == 0) {
            if (ReadPiece(d) == 0) return kTheoraNotTheora; // the file ended first
            continue;
        }
        if (result < 0) continue; // bytes between pages
        if (!d->streamOpen) {
            // Every stream's first page comes before any other page: past
            // them, there is no Theora stream.
            if (!ogg_page_bos(&d->page)) return kTheoraNotTheora;
            TryVideoStream(d);
            if (!d->streamOpen) continue;
        } else if (ogg_page_serialno(&d->page) != d->serial || ogg_stream_pagein(&d->stream, &d->page) != 0) {
            continue;
        }
        while (d->headerPackets < 3) {
            result = ogg_stream_packetout(&d->stream, &d->packet);
            if (result == 0) break;
            if (result < 0 || th_decode_headerin(&d->info, &d->comment, &d->setup, &d->packet) <= 0)
                return kTheoraNotTheora;
            d->headerPackets++;
        }
    }
    const th_info &info = d->info;
    if (info.pic_width == 0 || info.pic_height == 0) return kTheoraNotTheora;
    if (info.frame_width > (unsigned)kTheoraLargestSide || info.frame_height > (unsigned)kTheoraLargestSide ||
        (int64_t)info.frame_width * info.frame_height > kTheoraLargestArea)
        return kTheoraTooLarge;
    return kTheoraOk;
}

int StartTheoraDecoding(TheoraDecoder *d) {
    d->decoder = th_decode_alloc(&d->info, d->setup);
    return d->decoder ? 0 : -1;
}

int RewindTheora(TheoraDecoder *d, int64_t offset) {
    ogg_sync_reset(&d->sync);
    if (d->streamOpen) ogg_stream_reset(&d->stream);
    if (offset < 0 || offset > INT_MAX) return -1;
    return d->fileOps.seek(d->fileHandle, (int)offset, 0) == 0 ? 0 : -1;
}

int IndexTheoraFile(TheoraDecoder *d) {
    if (RewindTheora(d, 0) != 0) return kTheoraNotTheora;
    PacketStarts starts;
    starts.pending = 0;
    starts.pendingOffset = 0;
    starts.expectedPage = -1;
    int64_t offset = 0; // of the next byte the sync state has not looked at
    for (;;) {
        long result = ogg_sync_pageseek(&d->sync, &d->page);
        if (result == 0) {
            if (ReadPiece(d) == 0) break;
            continue;
        }
        if (result < 0) {
            offset -= result; // skipped bytes
            continue;
        }
        const int64_t pageOffset = offset;
        offset += result;
        // Pages beyond what a stream position can name are never reached.
        if (pageOffset > INT_MAX) break;
        if (ogg_page_serialno(&d->page) != d->serial) continue;
        if (ogg_stream_pagein(&d->stream, &d->page) != 0) continue;
        FilePageStarts(&starts, d->page, pageOffset);
        int next = 0;
        for (;;) {
            int got = ogg_stream_packetout(&d->stream, &d->packet);
            if (got == 0) break;
            if (got < 0) continue; // a gap in the stream
            int64_t begin = next < starts.count ? starts.begins[next] : pageOffset;
            next++;
            if (!IsFramePacket(d->packet)) continue;
            int indexed = IndexFrame(d, begin, th_packet_iskeyframe(&d->packet) == 1);
            if (indexed != kTheoraOk) return indexed;
        }
    }
    if (d->videoFrames == 0) return kTheoraNoFrames;
    // The first frames are read from the start of the file, headers and all.
    d->pageIndex[0].offset = 0;
    return kTheoraOk;
}

int NextTheoraPacket(TheoraDecoder *d) {
    for (;;) {
        int got = ogg_stream_packetout(&d->stream, &d->packet);
        if (got == 1) {
            if (IsFramePacket(d->packet)) return 1;
            continue;
        }
        if (got < 0) continue;
        // The stream needs its next page.
        for (;;) {
            int result = ogg_sync_pageout(&d->sync, &d->page);
            if (result == 0) {
                if (ReadPiece(d) == 0) return 0;
                continue;
            }
            if (result < 0) continue;
            if (ogg_page_serialno(&d->page) == d->serial && ogg_stream_pagein(&d->stream, &d->page) == 0) break;
        }
    }
}

int DecodeTheoraPackets(TheoraDecoder *d, int n) {
    if (n <= 0) return 0;
    d->heldDecoded = 0;
    // Packets before the batch's last keyframe need not be decoded.
    int64_t first = (int64_t)d->decodePos + 1, last = first + n - 1;
    if (last > d->videoFrames - 1) last = d->videoFrames - 1;
    if (first < 0) first = 0;
    int lastKeyframe = -1;
    for (int64_t frame = last; frame >= first; frame--)
        if (d->keyframeFlags[frame]) {
            lastKeyframe = (int)frame;
            break;
        }
    int wasKeyframe = 0;
    for (int i = 0; i < n; i++) {
        if (!NextTheoraPacket(d)) return -1;
        const int frame = d->decodePos + 1;
        wasKeyframe = th_packet_iskeyframe(&d->packet) == 1;
        if (lastKeyframe < 0 || frame >= lastKeyframe) th_decode_packetin(d->decoder, &d->packet, nullptr);
        d->decodePos = frame;
    }
    d->heldDecoded = 1;
    return wasKeyframe;
}

int SeekTheoraTo(TheoraDecoder *d, int target) {
    if (target > d->videoFrames - 1) target = d->videoFrames - 1;
    if (target < 0) target = 0;
    int keyframe = target;
    while (keyframe > 0 && !d->keyframeFlags[keyframe]) keyframe--;
    // The page in which that keyframe's packet begins: the last entry starting at or before it.
    int low = 0, high = d->pageCount - 1;
    while (low < high) {
        int middle = low + (high - low + 1) / 2;
        if (d->pageIndex[middle].firstFrame <= keyframe)
            low = middle;
        else
            high = middle - 1;
    }
    const TheoraPageEntry &entry = d->pageIndex[low];
    d->heldDecoded = 0;
    d->decodePos = entry.firstFrame - 1;
    if (RewindTheora(d, entry.offset) != 0) return -1;
    return DecodeTheoraPackets(d, target - d->decodePos) < 0 ? -1 : 0;
}

void ClearTheoraStreams(TheoraDecoder *d) {
    TrackedFree(d->pageIndex);
    d->pageIndex = nullptr;
    d->pageCount = d->pageCapacity = 0;
    TrackedFree(d->keyframeFlags);
    d->keyframeFlags = nullptr;
    d->videoFrames = d->keyframeCapacity = 0;
    if (d->decoder) th_decode_free(d->decoder);
    d->decoder = nullptr;
    if (d->setup) th_setup_free(d->setup);
    d->setup = nullptr;
    th_info_clear(&d->info);
    th_comment_clear(&d->comment);
    if (d->streamOpen) ogg_stream_clear(&d->stream);
    d->streamOpen = 0;
    ogg_sync_clear(&d->sync);
}

} // namespace quill

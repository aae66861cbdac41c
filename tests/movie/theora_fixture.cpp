// The Theora tests' shared helpers (theora_fixture.h).
#include "movie/theora_fixture.h"

#include <stdio.h>
#include <string.h>

using namespace quill;

// Builds the path the same way as the DirectShow tests do.
std::string MovieData(const char *name) { return std::string(QUILL_MOVIE_DATA) + "/" + name; }

// The whole file is handed to the sync layer at once, so pages come out in file order with no
// further reads.
std::vector<OggPacketCopy> TheoraPackets(const std::string &file) {
    std::vector<OggPacketCopy> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, (long)file.size());
    memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, (long)file.size());
    ogg_stream_state stream;
    int serial = -1;
    ogg_page page;
    th_info info;
    th_comment comment;
    th_setup_info *setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // Until a Theora stream is found, each page must start a stream. A data page before any
        // Theora start page ends the search with no packets.
        if (serial == -1) {
            if (!ogg_page_bos(&page)) break;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet first;
            // Only a stream's first packet is tried as a Theora header. A stream whose first
            // packet is not one is cleared and skipped.
            if (ogg_stream_packetout(&stream, &first) == 1 && th_decode_headerin(&info, &comment, &setup, &first) > 0) {
                serial = ogg_page_serialno(&page);
                // Recorded here because this packet has already been taken out of the stream.
                packets.push_back({std::string((const char *)first.packet, first.bytes), first.granulepos,
                                   (int)first.b_o_s, (int)first.e_o_s});
            } else {
                ogg_stream_clear(&stream);
                continue;
            }
        } else {
            // Once the Theora stream is chosen, pages of any other stream are ignored.
            if (ogg_page_serialno(&page) != serial) continue;
            ogg_stream_pagein(&stream, &page);
        }
        ogg_packet packet;
        // Drains every packet the page just added completes, keeping its bytes, granule position
        // and flags.
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.push_back({std::string((const char *)packet.packet, packet.bytes), packet.granulepos,
                               (int)packet.b_o_s, (int)packet.e_o_s});
    }
    // The stream state exists only when a Theora stream was found.
    if (serial != -1) ogg_stream_clear(&stream);
    if (setup) th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    ogg_sync_clear(&sync);
    return packets;
}

std::string PageAgain(const std::vector<OggPacketCopy> &packets, int fill) {
    std::string out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5157);
    ogg_page page;
    auto append = [&] { out.append((const char *)page.header, page.header_len).append((const char *)page.body, page.body_len); };
    for (size_t i = 0; i < packets.size(); i++) {
        ogg_packet packet = {};
        packet.packet = (unsigned char *)packets[i].bytes.data();
        packet.bytes = (long)packets[i].bytes.size();
        packet.granulepos = packets[i].granulepos;
        // The first packet begins the stream, the last ends it, and packetno counts up from 0,
        // whatever the copies recorded.
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = (ogg_int64_t)i;
        ogg_stream_packetin(&stream, &packet);
        // The first packet is always flushed onto a page of its own. With fill 0 every packet is;
        // otherwise pages are cut once they hold about fill bytes.
        if (fill == 0 || i == 0) {
            while (ogg_stream_flush(&stream, &page)) append();
        } else {
            while (ogg_stream_pageout_fill(&stream, &page, fill)) append();
        }
    }
    while (ogg_stream_flush(&stream, &page)) append();
    ogg_stream_clear(&stream);
    return out;
}

// Returns the frames numbered in keep, in keep's order. A number the stream never reaches leaves
// its entry empty.
std::vector<ReferenceFrame> ReferenceFrames(const std::string &file, const std::vector<int> &keep) {
    std::vector<ReferenceFrame> kept(keep.size());
    std::vector<OggPacketCopy> packets = TheoraPackets(file);
    th_info info;
    th_comment comment;
    th_setup_info *setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    size_t next = 0;
    // The first three packets are fed in as headers, and any that is not taken is a test failure.
    for (; next < packets.size() && next < 3; next++) {
        ogg_packet packet = {};
        packet.packet = (unsigned char *)packets[next].bytes.data();
        packet.bytes = (long)packets[next].bytes.size();
        packet.b_o_s = next == 0;
        if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) ADD_FAILURE() << "header " << next;
    }
    // Without a decoder, the frame loop is skipped and every entry stays empty.
    th_dec_ctx *decoder = th_decode_alloc(&info, setup);
    int frame = -1;
    for (; decoder && next < packets.size(); next++) {
        ogg_packet packet = {};
        packet.packet = (unsigned char *)packets[next].bytes.data();
        packet.bytes = (long)packets[next].bytes.size();
        packet.granulepos = packets[next].granulepos;
        th_decode_packetin(decoder, &packet, nullptr);
        // Every packet after the headers counts as one frame, numbered from 0.
        frame++;
        for (size_t k = 0; k < keep.size(); k++) {
            if (keep[k] != frame) continue;
            th_ycbcr_buffer buffer;
            // Takes the decoder's current picture. Each plane is copied row by row without the
            // stride padding, so plane p holds width × height bytes.
            th_decode_ycbcr_out(decoder, buffer);
            ReferenceFrame &r = kept[k];
            r.info = info;
            for (int p = 0; p < 3; p++) {
                r.width[p] = buffer[p].width;
                r.height[p] = buffer[p].height;
                r.plane[p].resize((size_t)buffer[p].width * buffer[p].height);
                for (int y = 0; y < buffer[p].height; y++)
                    memcpy(&r.plane[p][(size_t)y * buffer[p].width], buffer[p].data + (ptrdiff_t)y * buffer[p].stride,
                           (size_t)buffer[p].width);
            }
        }
    }
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    return kept;
}

// Reads the same bars as the DirectShow callback, but always from 4-byte pixels with green at byte
// 1, leftmost bar first.
int FrameNumberIn(const RasterImage &image, int width, int height) {
    int number = 0;
    const int y = height / 4;
    for (int k = 0; k < 8; k++) {
        const int x = k * width / 8 + width / 16;
        const uint8_t green = image.pixels[(size_t)y * image.pitch + 4 * x + 1];
        // Shifts in one bit per bar, so bars 5 and 7 lit gives 0b00000101 = 5.
        number = number * 2 + (green >= 128 ? 1 : 0);
    }
    return number;
}

namespace {

// The thread entry; work points at the caller's std::function.
DWORD WINAPI RunWork(void *work) {
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}

} // namespace

// Runs work on a thread of its own and waits up to ms for it to end.
void WithinDeadline(const char *what, DWORD ms, const std::function<void()> &work) {
    HANDLE thread = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()> *>(&work), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Past the deadline, what hung is printed and the whole process ends with code 3. Returning
    // instead would leave the thread running on a work object that lives in the caller.
    if (WaitForSingleObject(thread, ms) != WAIT_OBJECT_0) {
        fprintf(stderr, "%s did not end within %lu ms\n", what, (unsigned long)ms);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

void TheoraTest::SetUp() {
    ChangeWindowMode(1);
    SetWindowCaption("QuillTheoraTests");
    ASSERT_EQ(LibraryStartup(), 0);
    // Counted after startup, so the library's own startup allocations are not counted.
    blocksBefore_ = TrackedBlockCount();
}

// Closes whatever tests left open, last opened first, before the block count check, so a decoder
// left open is not reported as leaked. The library shuts down last.
void TheoraTest::TearDown() {
    while (!open_.empty()) Close(open_.back().first);
    // Whatever a test opened and closed, nothing of it stays allocated.
    EXPECT_EQ(TrackedBlockCount(), blocksBefore_);
    LibraryShutdown();
}

TheoraDecoder *TheoraTest::Open(const std::string &path, int stockSize) {
    StreamHandle stream = StreamOpen(path.c_str(), 0, 1, 0);
    // A failed stream open is reported with its path and gives null.
    EXPECT_NE(stream, 0u) << path;
    if (!stream) return nullptr;
    FileAccessTable table = CurrentFileAccessTable();
    TheoraDecoder *decoder = OpenTheora(&table, stream, stockSize, 0);
    // The stream is closed here because nothing else records it when the decoder fails to open.
    if (!decoder) {
        StreamClose(stream);
        return nullptr;
    }
    // Kept as a pair, so Close and TearDown can close both decoder and stream.
    open_.push_back({decoder, stream});
    return decoder;
}

void TheoraTest::Close(TheoraDecoder *decoder) {
    for (size_t i = 0; i < open_.size(); i++) {
        if (open_[i].first != decoder) continue;
        // The decoder is closed before the stream it was opened on.
        CloseTheora(decoder);
        StreamClose(open_[i].second);
        open_.erase(open_.begin() + (ptrdiff_t)i);
        return;
    }
    // Reached for a decoder this fixture did not open or has closed already.
    ADD_FAILURE() << "closing a decoder that is not open";
}

int TheoraTest::ReadNumber(TheoraDecoder *decoder) {
    // 0 also answers a frame converted already (frame 0 is, once opened).
    if (FetchTheoraFrame(decoder, 1, 0, nullptr) != 1 && !decoder->rgbDone.load()) return -1;
    TheoraInfo info;
    GetTheoraInfo(decoder, &info);
    // Side-by-side alpha movies carry the numbered picture in their left half.
    const int width = info.width == 320 ? 160 : info.width;
    // The bars are read at a quarter of info.height, across the numbered picture's width.
    return FrameNumberIn(*TheoraRgbImage(decoder), width, info.height);
}

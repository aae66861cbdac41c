// The Theora decoder's owner side and its decode thread.
//
// The thread keeps a stock of decoded frames: the wanted frame and the frames
// after it (wrapping past the last frame to frame 0, so looping movies play
// on without a gap). The owner moves the wanted frame forward and converts the
// stocked picture; a jump to any other frame parks the thread (hold), sets the
// seek and lets it go, and the thread goes back to the nearest keyframe
// through the index and decodes forward to the frame.
#include <windows.h>
#include <string.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "movie/theora_decoder.h"
#include "movie/theora_state.h"

namespace quill {

namespace {

// Frames from `from` forward to `to`, wrapping at the movie's end.
inline int ForwardDistance(int from, int to, int frames) {
    int distance = (to - from) % frames;
    return distance < 0 ? distance + frames : distance;
}

TheoraStockSlot *SlotOf(TheoraDecoder *d, int frame) {
    for (int i = 0; i < d->stockSize; i++)
        if (d->stock[i].valid.load() && d->stock[i].frame == frame) return &d->stock[i];
    return nullptr;
}

TheoraStockSlot *FreeSlot(TheoraDecoder *d) {
    for (int i = 0; i < d->stockSize; i++)
        if (!d->stock[i].valid.load()) return &d->stock[i];
    return nullptr;
}

void ClearStock(TheoraDecoder *d) {
    for (int i = 0; i < d->stockSize; i++) d->stock[i].valid.store(0);
}

// Frames the owner can still come to, moving forward from the wanted frame,
// stay; every other frame (behind the wanted frame, or from before a wrap) goes.
void DropStaleFrames(TheoraDecoder *d, int wanted) {
    for (int i = 0; i < d->stockSize; i++) {
        TheoraStockSlot &slot = d->stock[i];
        if (slot.valid.load() && ForwardDistance(wanted, slot.frame, d->videoFrames) >= d->stockSize)
            slot.valid.store(0);
    }
}

// The first frame from the wanted one on that the stock lacks, or -1 when it
// holds all it can.
int MissingFrame(TheoraDecoder *d, int wanted) {
    const int reach = d->stockSize < d->videoFrames ? d->stockSize : d->videoFrames;
    for (int k = 0; k < reach; k++) {
        int frame = (wanted + k) % d->videoFrames;
        if (!SlotOf(d, frame)) return frame;
    }
    return -1;
}

int CopyPlane(uint8_t **block, const th_img_plane &plane) {
    const int64_t bytes = (int64_t)plane.width * plane.height;
    if (bytes <= 0 || bytes > 0x7FFF0000) return -1;
    if (!*block || TrackedBlockSize(*block) != bytes) {
        void *grown = TrackedRealloc(*block, (int32_t)bytes, __FILE__, __LINE__);
        if (!grown) return -1;
        *block = static_cast<uint8_t *>(grown);
    }
    for (int y = 0; y < plane.height; y++)
        memcpy(*block + (size_t)y * plane.width, plane.data + (ptrdiff_t)y * plane.stride, (size_t)plane.width);
    return 0;
}

// Puts the decoder's picture (frame decodePos) into a free slot. 0, or -1
// when memory for its planes ran out.
int StorePicture(TheoraDecoder *d, TheoraStockSlot *slot) {
    th_ycbcr_buffer buffer;
    if (th_decode_ycbcr_out(d->decoder, buffer) != 0) return -1;
    if (buffer[2].width != buffer[1].width || buffer[2].height != buffer[1].height) return -1;
    for (int p = 0; p < 3; p++)
        if (CopyPlane(&slot->plane[p], buffer[p]) != 0) return -1;
    slot->yWidth = slot->yStride = buffer[0].width;
    slot->yHeight = buffer[0].height;
    slot->chromaWidth = slot->chromaStride = buffer[1].width;
    slot->chromaHeight = buffer[1].height;
    slot->frame = d->decodePos;
    slot->valid.store(1);
    return 0;
}

DWORD WINAPI TheoraThread(void *parameter) {
    TheoraDecoder *d = static_cast<TheoraDecoder *>(parameter);
    while (!d->quitRequest.load()) {
        if (d->holdRequest.load()) {
            d->state.store(kTheoraHolding);
            d->parkedSerial.store(d->holdSerial.load());
            Sleep(1);
            continue;
        }
        if (d->seekRequest.load()) {
            d->state.store(kTheoraSeeking);
            ClearStock(d);
            d->fileEnded.store(SeekTheoraTo(d, d->seekTarget) != 0);
            d->seekRequest.store(0);
            continue;
        }
        const int wanted = d->wantedFrame.load();
        if (!d->fileEnded.load()) DropStaleFrames(d, wanted);
        TheoraStockSlot *slot = FreeSlot(d);
        const int missing = slot ? MissingFrame(d, wanted) : -1;
        if (missing < 0) {
            // Full: the owner has to move on first.
            d->state.store(kTheoraStockFull);
            Sleep(1);
            continue;
        }
        d->state.store(kTheoraDecoding);
        if (!d->heldDecoded || d->decodePos != missing) {
            int result;
            const int count = ForwardDistance(d->decodePos, missing, d->videoFrames);
            if (count > 0 && (int64_t)d->decodePos + count < d->videoFrames)
                result = DecodeTheoraPackets(d, count);
            else // past the last frame (a loop), or the held picture to be made again
                result = SeekTheoraTo(d, missing);
            if (result < 0) {
                d->fileEnded.store(1);
                Sleep(1);
                continue;
            }
        }
        if (StorePicture(d, slot) != 0) {
            // Nothing more can be stocked: the owner stops waiting for frames.
            d->fileEnded.store(1);
            Sleep(1);
        }
    }
    d->state.store(kTheoraEnded);
    return 0;
}

void FreeStock(TheoraDecoder *d) {
    if (!d->stock) return;
    for (int i = 0; i < d->stockSize; i++)
        for (int p = 0; p < 3; p++) TrackedFree(d->stock[i].plane[p]);
    TrackedFree(d->stock);
    d->stock = nullptr;
}

} // namespace

TheoraDecoder *OpenTheora(const FileAccessTable *fileTable, StreamHandle handle, int stockSize, int fromWorker) {
    char magic[4];
    const int got = fileTable->read(magic, 1, 4, handle);
    fileTable->seek(handle, 0, 0);
    if (got != 4 || memcmp(magic, "OggS", 4) != 0) return nullptr;

    TheoraDecoder *d = static_cast<TheoraDecoder *>(TrackedAllocZeroed(sizeof(TheoraDecoder), __FILE__, __LINE__));
    if (!d) {
        LogWrite("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    d->wantedFrame.store(-1);
    d->parkedSerial.store(-1);
    d->stockSize = stockSize > 0 ? stockSize : 1;
    d->fromWorker = fromWorker;
    d->fileOps.tell = fileTable->tell;
    d->fileOps.seek = fileTable->seek;
    d->fileOps.read = fileTable->read;
    d->fileOps.atEnd = fileTable->atEnd;
    d->fileOps.isIdle = fileTable->isIdle;
    d->fileOps.close = fileTable->close;
    d->fileHandle = handle;
    InitTheoraStreams(d);

    int result = ReadTheoraHeaders(d);
    if (result == kTheoraTooLarge)
        LogPrintf("Theora ムービーのフレームサイズ %u x %u は扱えません\n", d->info.frame_width, d->info.frame_height);
    if (result != kTheoraOk) {
        CloseTheora(d);
        fileTable->seek(handle, 0, 0);
        return nullptr;
    }

    // The thread parks at once and waits for the first seek.
    d->holdRequest.store(1);
    DWORD threadId = 0;
    d->thread = CreateThread(nullptr, 0, TheoraThread, d, 0, &threadId);
    d->threadId = threadId;
    if (!d->thread) {
        LogWrite("Theora ムービーデコード用スレッドの作成に失敗しました\n");
        CloseTheora(d);
        return nullptr;
    }
    if (StartTheoraDecoding(d) != 0) {
        CloseTheora(d);
        return nullptr;
    }

    result = IndexTheoraFile(d);
    if (result != kTheoraOk) {
        if (result == kTheoraNoPageMemory) LogWrite("Theora ページ情報格納用メモリの確保に失敗しました\n");
        if (result == kTheoraNoFlagMemory) LogWrite("Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
        if (result == kTheoraNoFrames) LogWrite("Theora ムービーにフレームがありません\n");
        CloseTheora(d);
        return nullptr;
    }

    CreateTheoraSurface(d);
    if (CreateXrgb8Image((int)d->info.pic_width, (int)d->info.pic_height, &d->rgbImage) != 0) {
        LogWrite("Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        CloseTheora(d);
        return nullptr;
    }
    d->stock = static_cast<TheoraStockSlot *>(
        TrackedAllocZeroed((int32_t)(sizeof(TheoraStockSlot) * d->stockSize), __FILE__, __LINE__));
    if (!d->stock) {
        LogWrite("Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        CloseTheora(d);
        return nullptr;
    }
    SetTheoraFrame(d, 0);
    FetchTheoraFrame(d, 1, 1, nullptr);
    return d;
}

void CloseTheora(TheoraDecoder *d) {
    if (!d) return;
    if (d->thread) {
        d->quitRequest.store(1);
        while (d->state.load() != kTheoraEnded) Sleep(1);
        WaitForSingleObject(d->thread, INFINITE);
        CloseHandle(d->thread);
        d->thread = nullptr;
    }
    FreeStock(d);
    DestroyTheoraSurface(d);
    ClearTheoraStreams(d);
    if (d->rgbImage.pixels) ReleaseRasterImage(&d->rgbImage);
    TrackedFree(d);
}

void GetTheoraInfo(const TheoraDecoder *d, TheoraInfo *info) {
    info->framesPerSecond = (double)d->info.fps_numerator / d->info.fps_denominator;
    info->frameCount = d->videoFrames;
    info->width = (int)d->info.pic_width;
    info->height = (int)d->info.pic_height;
}

void SetTheoraFrame(TheoraDecoder *d, int frame) {
    if (frame > d->videoFrames - 1) frame = d->videoFrames - 1;
    if (frame < 0) frame = 0;
    if (frame == d->wantedFrame.load()) return;
    d->rgbDone.store(0);
    d->yuvDone.store(0);
    // Park the thread while the target changes.
    const int serial = d->holdSerial.load() + 1;
    d->holdSerial.store(serial);
    d->holdRequest.store(1);
    while (d->parkedSerial.load() != serial && d->state.load() != kTheoraEnded) Sleep(0);
    d->wantedFrame.store(frame);
    d->seekTarget = frame;
    d->seekRequest.store(1);
    d->holdRequest.store(0);
}

void AdvanceTheoraFrame(TheoraDecoder *d, int delta) {
    if (delta <= 0 || d->videoFrames <= 0) return;
    d->wantedFrame.store((int)(((int64_t)d->wantedFrame.load() + delta) % d->videoFrames));
    d->rgbDone.store(0);
    d->yuvDone.store(0);
}

int TheoraWantedFrame(const TheoraDecoder *d) { return d->wantedFrame.load(); }

int FetchTheoraFrame(TheoraDecoder *d, int wantRgb, int wantYuv, void *) {
    const bool rgb = wantRgb && !d->rgbDone.load();
    const bool yuv = wantYuv && !d->yuvDone.load() && d->yuvSurface;
    if (!rgb && !yuv) return 0;
    // A seek that is asked for or under way clears the stock: wait for it.
    while (d->seekRequest.load() || d->state.load() == kTheoraSeeking) {
        if (d->state.load() == kTheoraEnded) return 0;
        Sleep(0);
    }
    const int wanted = d->wantedFrame.load();
    TheoraStockSlot *slot;
    while (!(slot = SlotOf(d, wanted))) {
        if (d->fileEnded.load() || d->state.load() == kTheoraEnded) return 0;
        Sleep(0);
    }
    int converted = 0;
    if (yuv && WriteTheoraSurface(d, slot)) {
        d->yuvDone.store(1);
        converted = 1;
    }
    if (rgb) {
        ConvertTheoraSlot(&d->info, slot, &d->rgbImage);
        d->rgbDone.store(1);
        converted = 1;
    }
    return converted;
}

RasterImage *TheoraRgbImage(TheoraDecoder *d) { return &d->rgbImage; }

IDirect3DSurface9 *TheoraYuvSurface(TheoraDecoder *d) { return d->yuvSurface; }

void ReleaseTheoraSurface(TheoraDecoder *d) {
    DestroyTheoraSurface(d);
    d->yuvDone.store(0);
}

void RestoreTheoraSurface(TheoraDecoder *d) {
    if (!d->yuvSurface) CreateTheoraSurface(d);
    d->yuvDone.store(0);
}

} // namespace quill

// Sound decoders: WAVE (PCM and ACM-coded), Ogg Vorbis and MP3 turned into
// PCM, read through a StreamRef. Normal sounds decode the whole file at once
// (DecodeAll); stream sounds pull blocks while they play (DecodeBlock) and
// jump with SeekDecoder.
#ifndef QUILL_SOUND_SOUND_DECODER_H
#define QUILL_SOUND_SOUND_DECODER_H

#include <vorbis/vorbisfile.h>

#include "file/stream.h"
#include "sound/wave_types.h"

namespace quill {

// Skip flags of OpenDecoder.
enum {
    kSkipPcmWave = 1,
    kSkipAcmWave = 2,
    kSkipOggVorbis = 4,
    kSkipMp3Acm = 8,
    kSkipMp3DirectShow = 16,
};

// Kinds of decoder.
enum {
    kDecoderPcm = 0,       // PCM read through from the file
    kDecoderAcm = 1,       // ACM conversion
    kDecoderOgg = 2,       // Ogg Vorbis
    kDecoderMemoryPcm = 3, // PCM held in memory
};

struct SoundDecoderAcm {
    WAVEFORMATEX *sourceFormat;
    HACMSTREAM mainStream;
    HACMSTREAM spareStream;   // kept at the start of the data, for seeking back
    unsigned char *encoded;   // a window of the encoded data, read from the stream as it converts
    int encodedSize;          // bytes of encoded data in all
    int sourcePos;            // main stream's position in the encoded data
    int windowStart;          // offset in the encoded data of encoded[0]
    int windowFill;           // bytes held in the window
    int windowCapacity;
    int streamAt;             // offset in the encoded data where the stream stands, -1 unknown
    int totalSamples;         // MP3; -1 for WAVE
};

struct SoundDecoderOgg {
    int opened;
    OggVorbis_File file;
};

struct SoundDecoderMemory {
    unsigned char *pcm;
    int capacity;
    int stored;
    int readPos;
};

struct SoundDecoder {
    int open;
    int ended;
    int kind;
    StreamRef stream;
    int fmtPos, fmtSize;
    int dataPos, dataSize;
    WAVEFORMATEX outFormat;
    SoundDecoderAcm acm;
    SoundDecoderOgg ogg;
    SoundDecoderMemory memory;
    unsigned char *block;
    int blockSize;
    int blockFill;
    int blockOffset;
    int outPos;
    int oggSampleBytes, movieSound;
    int pastLimit; // 1 when DecodeAll refused a sound larger than gSoundDecodeLimit
};

// The most bytes of PCM DecodeAll keeps for one sound (SetSoundDecodeLimit).
const int kDefaultSoundDecodeLimit = 256 << 20;
extern int gSoundDecodeLimit;

// 0, or -1 when no format matched (nothing left allocated). The StreamRef is copied.
int OpenDecoder(SoundDecoder *decoder, const StreamRef *stream, int skipFormats, int oggSampleBytes, int movieSound);
// Bytes written, 0 after the end, -1 when the decoder is not open.
int DecodeBlock(SoundDecoder *decoder, void *dest, int count);
void SeekDecoder(SoundDecoder *decoder, int sample);
int GetDecodedSize(SoundDecoder *decoder);
// The whole sound from its start. The block comes from tracked memory and
// holds what decoded, whatever length the file states; the caller frees it
// with TrackedFree. -1 when memory runs out or the sound decodes to more than
// gSoundDecodeLimit bytes (then `pastLimit` is set).
int DecodeAll(SoundDecoder *decoder, WAVEFORMATEX *format, void **data, int *size);
int CloseDecoder(SoundDecoder *decoder);
void GetDecoderFormat(const SoundDecoder *decoder, WAVEFORMATEX *format);

// Entry points of msacm32.dll, loaded by StartSoundDecoding.
struct AcmEntryPoints {
    HMODULE library;
    int loaded;
    MMRESULT(WINAPI *acmFormatSuggest)(HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, DWORD, DWORD);
    MMRESULT(WINAPI *acmStreamOpen)(LPHACMSTREAM, HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, LPWAVEFILTER,
                                    DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT(WINAPI *acmStreamClose)(HACMSTREAM, DWORD);
    MMRESULT(WINAPI *acmMetrics)(HACMOBJ, UINT, LPVOID);
    MMRESULT(WINAPI *acmStreamPrepareHeader)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT(WINAPI *acmStreamConvert)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT(WINAPI *acmStreamUnprepareHeader)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT(WINAPI *acmStreamSize)(HACMSTREAM, DWORD, LPDWORD, DWORD);
};

extern AcmEntryPoints gAcm;

// The MP3 attempt through a DirectShow graph (sound_directshow.cpp): fills the
// decoder's memory PCM and outFormat. 0, or -1 with a log line.
int OpenMp3DirectShow(SoundDecoder *decoder);
// The memory reader and sample grabber filters still alive (0 when every
// graph has let them go).
int CountDirectShowFilters();

} // namespace quill

#endif

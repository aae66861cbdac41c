// The Windows sound records the decoders use: the wave format, the MP3 form
// of it and the Audio Compression Manager's stream header and handles. On
// Windows they come from the system headers; a host build of the decoders
// (for fuzzing) gets the same fields here, and has no ACM to call.
#ifndef QUILL_SOUND_WAVE_TYPES_H
#define QUILL_SOUND_WAVE_TYPES_H

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#else
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uintptr_t DWORD_PTR;
typedef void *LPVOID;
typedef DWORD *LPDWORD;
typedef BYTE *LPBYTE;
typedef UINT MMRESULT;
typedef void *HMODULE;
#define WINAPI

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};
#pragma pack(pop)
typedef WAVEFORMATEX *LPWAVEFORMATEX;

struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[15];
};
typedef ACMSTREAMHEADER *LPACMSTREAMHEADER;

typedef struct HACMDRIVER__ *HACMDRIVER;
typedef struct HACMSTREAM__ *HACMSTREAM;
typedef struct HACMOBJ__ *HACMOBJ;
typedef HACMSTREAM *LPHACMSTREAM;
typedef struct WAVEFILTER *LPWAVEFILTER;

enum {
    WAVE_FORMAT_PCM = 1,
    WAVE_FORMAT_MPEGLAYER3 = 0x55,
    MPEGLAYER3_WFX_EXTRA_BYTES = 12,
    MPEGLAYER3_ID_MPEG = 1,
    ACM_METRIC_MAX_SIZE_FORMAT = 50,
    ACM_STREAMOPENF_NONREALTIME = 0x4,
    ACM_STREAMCONVERTF_BLOCKALIGN = 0x4,
    ACM_STREAMSIZEF_SOURCE = 0,
    ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000,
};
#endif

#endif

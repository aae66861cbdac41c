// MP3 decoding through a DirectShow graph.
#include "sound/sound_decoder.h"

int OpenMp3DirectShow(SoundDecoder *) { return -1; }

#!/usr/bin/env bash
# Makes the sound decoder tests' fixture files with sox and lame. The files
# are committed; run this again only to change them. The ".ref.wav" files are
# each encoded file decoded by the other tool (lame --decode, sox), so the
# tests compare against a decoder that is not Quill's.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# MPEG-2 Layer III: 22050 Hz mono at 64 kbit/s (208- and 209-byte frames of 576 samples).
sox -n -r 22050 -c 1 -b 16 "$tmp/t22.wav" synth 1 sine 440 vol 0.5
lame --quiet --noreplaygain -t -b 64 "$tmp/t22.wav" tone22k.mp3
lame --quiet --decode tone22k.mp3 tone22k.ref.wav
# MPEG-1 Layer III: 44100 Hz stereo at 128 kbit/s, half a second.
sox -n -r 44100 -c 2 -b 16 "$tmp/t44.wav" synth 0.5 sine 440 vol 0.5
lame --quiet --noreplaygain -t -b 128 "$tmp/t44.wav" tone44k.mp3
lame --quiet --decode tone44k.mp3 tone44k.ref.wav
# The same tone as Ogg Vorbis.
sox -n -r 44100 -c 2 -b 16 tone44k.ogg synth 0.5 sine 440 vol 0.5
# IMA ADPCM WAVE and its decoding by sox.
sox -n -r 22050 -c 1 -b 16 "$tmp/t22i.wav" synth 0.5 sine 440 vol 0.5
sox "$tmp/t22i.wav" -e ima-adpcm tone_ima.wav
sox tone_ima.wav -e signed-integer -b 16 tone_ima.ref.wav
# MPEG-2 Layer III at 16000 Hz and 8 kbit/s, 0.3 s: eleven 36-byte frames of
# 576 samples, no padding and no tag frame; lame's decoding leaves out its
# 529 samples of decoder delay and nothing else.
sox -n -r 16000 -c 1 -b 16 "$tmp/t16.wav" synth 0.3 sine 440 vol 0.5
lame --quiet --noreplaygain -t -b 8 --resample 16 "$tmp/t16.wav" tone16k8.mp3
lame --quiet --decode tone16k8.mp3 tone16k8.ref.wav
# IMA ADPCM at 96000 Hz stereo in blocks of 4096 bytes (4089 samples a block,
# the block a 96 kHz stereo file gets from the system's encoder), three blocks
# of a 440 Hz tone, encoded with Python's IMA ADPCM coder; sox decodes it.
python3 - tone_ima96.wav <<'PY'
import audioop, math, struct, sys, warnings
warnings.simplefilter('ignore')
channels, rate, align = 2, 96000, 4096
per_block = (align - 4 * channels) * 2 // channels + 1
frames = 3 * per_block
pcm = [[int(16000 * math.sin(2 * math.pi * 440 * i / rate + c)) for i in range(frames)] for c in range(channels)]
data, index = b'', [0] * channels
for start in range(0, frames, per_block):
    headers, coded = b'', []
    for c in range(channels):
        block = pcm[c][start:start + per_block]
        # The header holds the block's first sample; the codes hold the rest.
        out, (_, after) = audioop.lin2adpcm(struct.pack('<%dh' % (per_block - 1), *block[1:]), 2, (block[0], index[c]))
        headers += struct.pack('<hBB', block[0], index[c], 0)
        # audioop packs the earlier sample in the high nibble; WAVE wants it low.
        coded.append(bytes(((b >> 4) | (b << 4)) & 0xFF for b in out))
        index[c] = after
    data += headers + b''.join(coded[c][i:i + 4] for i in range(0, len(coded[0]), 4) for c in range(channels))
fmt = struct.pack('<HHIIHHHH', 0x11, channels, rate, rate * align // per_block, align, 4, 2, per_block)
body = (b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<II', 4, frames) +
        b'data' + struct.pack('<I', len(data)) + data)
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
sox tone_ima96.wav -e signed-integer -b 16 tone_ima96.ref.wav
# Two seconds of Ogg Vorbis in two audio pages, the last page's granule
# position raised to 400000000 samples (1.6 GB of 16-bit stereo PCM) and its
# checksum made again: a length no decoder should believe.
sox -n -r 44100 -c 2 "$tmp/claim.ogg" synth 2 sine 440 vol 0.5
python3 - "$tmp/claim.ogg" granule_claim.ogg <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
def crc(page):  # the Ogg page checksum: CRC-32, polynomial 0x04C11DB7, not reflected
    r = 0
    for b in page:
        r ^= b << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7 if r & 0x80000000 else r << 1) & 0xFFFFFFFF
    return r
pages, pos = [], 0
while pos < len(data):
    count = data[pos + 26]
    size = 27 + count + sum(data[pos + 27:pos + 27 + count])
    pages.append((pos, size))
    pos += size
assert len(pages) == 4, pages  # identification, setup, two audio pages
last, size = pages[-1]
data[last + 6:last + 14] = struct.pack('<q', 400000000)
data[last + 22:last + 26] = b'\0\0\0\0'
data[last + 22:last + 26] = struct.pack('<I', crc(data[last:last + size]))
open(sys.argv[2], 'wb').write(data)
PY

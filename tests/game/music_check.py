#!/usr/bin/env python3
"""Checks that a capture of the sound sink holds a sound.

usage: music_check.py [--last] SINK.raw REFERENCE.wav PAN

SINK.raw is what the ALSA file sink recorded (32-bit float stereo at 48000 Hz);
REFERENCE.wav is the sound decoded by another decoder (16-bit PCM WAVE). The
loudness envelope of the capture's louder channel must follow the reference's
over its first three seconds (in 5 ms steps), at the same level, and the other
channel must be quieter by the pan (hundredths of a decibel, negative = left).
The sound is looked for where the capture first gets loud, or with --last in
the last burst of sound after half a second of silence.
"""
import struct
import sys
import wave

STEP = 0.005
SEARCH = 0.5
SECONDS = 3.0
SINK_RATE = 48000


def envelope(samples, rate, start, count):
    width = int(rate * STEP)
    out = []
    for k in range(count):
        chunk = samples[start + k * width:start + (k + 1) * width]
        out.append((sum(s * s for s in chunk) / max(len(chunk), 1)) ** 0.5)
    return out


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    den = (sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b)) ** 0.5
    return num / den if den else 0.0


def last_burst(samples):
    """The first loud sample after the last half second of silence."""
    quiet = int(SINK_RATE * 0.5)
    run, start = 0, None
    for i, s in enumerate(samples):
        if abs(s) > 50:
            if start is None or run >= quiet:
                start = i
            run = 0
        else:
            run += 1
    return start


def main():
    args = sys.argv[1:]
    last = args[0] == '--last'
    if last:
        args = args[1:]
    sink, reference, pan = args[0], args[1], int(args[2])
    raw = open(sink, 'rb').read()
    frames = len(raw) // 8
    values = struct.unpack('<%df' % (frames * 2), raw[:frames * 8])
    left = [v * 32768 for v in values[0::2]]
    right = [v * 32768 for v in values[1::2]]
    # A pan to the right leaves the right channel at full level.
    if pan > 0:
        left, right = right, left

    with wave.open(reference, 'rb') as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    pcm = struct.unpack('<%dh' % (len(data) // 2), data)
    ref = list(pcm[0::channels])

    count = int(min(SECONDS, len(ref) / rate) / STEP)
    ref_env = envelope(ref, rate, 0, count)
    # The music starts where the capture first gets louder than the silence
    # before it; the decoders may put a different delay before the first
    # sample, so the best match within half a second around it counts.
    if last:
        onset = last_burst(left)
    else:
        onset = next((i for i, s in enumerate(left) if abs(s) > 50), None)
    if onset is None:
        sys.exit('FAIL: the capture is silent')
    width = int(SINK_RATE * STEP)
    lags = int(SEARCH / STEP)
    first = max(0, onset - lags * width)
    cap_all = envelope(left, SINK_RATE, first, count + 2 * lags)
    score, lag = max((correlation(cap_all[k:k + count], ref_env), k) for k in range(2 * lags))
    start = first + lag * width
    cap_env = cap_all[lag:lag + count]
    level = sum(cap_env) / max(sum(ref_env), 1e-9)
    right_env = envelope(right, SINK_RATE, start, count)
    balance = sum(right_env) / max(sum(cap_env), 1e-9)
    expected_balance = 10 ** (-abs(pan) / 2000.0)
    print('onset %.3f s, envelope correlation %.3f, level %.3f, quiet/loud channel %.3f (pan %d wants %.3f)'
          % (start / SINK_RATE, score, level, balance, pan, expected_balance))
    if score < 0.9:
        sys.exit('FAIL: the capture does not follow the sound')
    if not 0.85 < level < 1.15:
        sys.exit('FAIL: the sound is not at its own level')
    if abs(balance - expected_balance) > 0.05:
        sys.exit('FAIL: the pan is not heard')


if __name__ == '__main__':
    main()

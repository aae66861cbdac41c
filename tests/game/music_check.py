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

On a busy machine the sound card's feed may starve for a moment and the sink
then holds a stretch of exact zeros in both channels in the middle of the
sound, which shifts all that follows. The game's sounds hold no 2 ms of exact
zeros inside them, so such stretches (shorter than the half second that
parts two sounds) are taken out, and counted, before the envelopes are
compared.
"""
import array
import struct
import sys
import wave

STEP = 0.005
SEARCH = 0.5
SECONDS = 3.0
SINK_RATE = 48000
LOUD = 50 / 32768.0
DROPOUT = SINK_RATE * 2 // 1000  # frames of exact zeros in both channels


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


def first_loud(samples):
    return next((i for i, s in enumerate(samples) if abs(s) > LOUD), None)


def last_burst(samples):
    """The first loud sample after the last half second of silence (or the
    first loud sample when there is no such silence)."""
    quiet = int(SINK_RATE * 0.5)
    start, run = None, 0
    for i in range(len(samples) - 1, -1, -1):
        if abs(samples[i]) > LOUD:
            if start is not None and run >= quiet:
                return start
            start, run = i, 0
        elif start is not None:
            run += 1
    return start


def without_dropouts(left, right, begin, end):
    """left and right from begin to end, scaled to 16-bit levels, without the
    stretches of exact zeros in both channels (2 ms to half a second long,
    with sound after them); and where they were (s after begin, ms long)."""
    kept_left, kept_right = [], []
    dropouts = []
    segment, zeros = begin, None
    for i in range(begin, end):
        if left[i] == 0.0 and right[i] == 0.0:
            if zeros is None:
                zeros = i
            continue
        if zeros is not None and DROPOUT <= i - zeros < SINK_RATE // 2:
            kept_left.extend(left[segment:zeros])
            kept_right.extend(right[segment:zeros])
            segment = i
            dropouts.append(((zeros - begin) / SINK_RATE, (i - zeros) * 1000 // SINK_RATE))
        zeros = None
    kept_left.extend(left[segment:end])
    kept_right.extend(right[segment:end])
    return [v * 32768 for v in kept_left], [v * 32768 for v in kept_right], dropouts


def main():
    args = sys.argv[1:]
    last = args[0] == '--last'
    if last:
        args = args[1:]
    sink, reference, pan = args[0], args[1], int(args[2])
    values = array.array('f')
    with open(sink, 'rb') as f:
        raw = f.read()
    values.frombytes(raw[:len(raw) // 8 * 8])
    if sys.byteorder != 'little':
        values.byteswap()
    left, right = values[0::2], values[1::2]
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
    onset = last_burst(left) if last else first_loud(left)
    if onset is None:
        sys.exit('FAIL: the capture is silent')
    width = int(SINK_RATE * STEP)
    lags = int(SEARCH / STEP)
    first = max(0, onset - lags * width)
    # The stretch compared, and as much again for the dropouts taken out of it.
    end = min(len(left), first + 2 * (count + 2 * lags) * width)
    before_left = [v * 32768 for v in left[first:onset]]
    before_right = [v * 32768 for v in right[first:onset]]
    after_left, after_right, dropouts = without_dropouts(left, right, onset, end)
    cap_left, cap_right = before_left + after_left, before_right + after_right
    cap_all = envelope(cap_left, SINK_RATE, 0, count + 2 * lags)
    score, lag = max((correlation(cap_all[k:k + count], ref_env), k) for k in range(2 * lags))
    cap_env = cap_all[lag:lag + count]
    level = sum(cap_env) / max(sum(ref_env), 1e-9)
    right_env = envelope(cap_right, SINK_RATE, lag * width, count)
    balance = sum(right_env) / max(sum(cap_env), 1e-9)
    expected_balance = 10 ** (-abs(pan) / 2000.0)
    print('onset %.3f s, envelope correlation %.3f, level %.3f, quiet/loud channel %.3f (pan %d wants %.3f), '
          'dropouts taken out: %s' % ((first + lag * width) / SINK_RATE, score, level, balance, pan, expected_balance,
                                        ', '.join('%d ms at %.2f s' % (ms, at) for at, ms in dropouts) or 'none'))
    if score < 0.9:
        sys.exit('FAIL: the capture does not follow the sound')
    if not 0.85 < level < 1.15:
        sys.exit('FAIL: the sound is not at its own level')
    if abs(balance - expected_balance) > 0.05:
        sys.exit('FAIL: the pan is not heard')


if __name__ == '__main__':
    main()

"""Checks a recording of a looped note: every note in it sounds at the expected
fundamental, and the recording is silent between the notes.

usage: check-recording.py RECORDING.wav FUNDAMENTAL_HZ
The recording is cut into 10 ms frames: sounding above -60 dBFS, silent below
-80 dBFS. Each run of sounding frames at least 0.5 s long is a note, measured
after its attack (from 0.25 s in, where the starting preset's pitch has
settled) to 50 ms before its end. Exit status 0 when there are at least
two notes, each within 3 % of the fundamental (half a semitone: a JACK server
that misses cycles on a busy machine repeats buffers, which stretches the
recording and reads up to about 2.5 % low), and a silent stretch of at least
0.1 s lies between two of them.
"""
import sys
import wave

import numpy as np

SOUNDING_RMS = 1e-3
SILENT_RMS = 1e-4


def read_left(path):
    with wave.open(path) as w:
        n, rate, channels, width = w.getnframes(), w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(n)
    kinds = {2: "<i2", 4: "<i4"}
    if width not in kinds:
        sys.exit(f"unsupported sample width {width}")
    data = np.frombuffer(raw, dtype=kinds[width]).reshape(-1, channels).astype(float)
    return data[:, 0] / float(2 ** (8 * width - 1)), rate


def fundamental(x, rate):
    """The lowest spectral peak within 20 dB of the strongest, interpolated."""
    size = 1 << 18
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), size))
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    low = np.searchsorted(freqs, 40.0)
    strongest = spectrum[low:].max()
    for k in range(low + 1, len(spectrum) - 1):
        if spectrum[k] >= 0.1 * strongest and spectrum[k] >= spectrum[k - 1] and spectrum[k] > spectrum[k + 1]:
            a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
            offset = 0.5 * (a - c) / (a - 2 * b + c)
            return (k + offset) * rate / size
    return 0.0


def runs(flags):
    """(start, end) of every run of True."""
    out, start = [], None
    for i, f in enumerate(list(flags) + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            out.append((start, i))
            start = None
    return out


def main():
    x, rate = read_left(sys.argv[1])
    expected = float(sys.argv[2])
    frame = rate // 100
    levels = np.array([np.sqrt(np.mean(x[i:i + frame] ** 2)) for i in range(0, len(x) - frame + 1, frame)])
    print(f"{len(x) / rate:.2f} s at {rate} Hz, peak {np.abs(x).max():.3f}")

    notes, ok = [], True
    for start, end in runs(levels >= SOUNDING_RMS):
        if end - start < 50:
            continue
        part = x[(start + 25) * frame:(end - 5) * frame]
        f0 = fundamental(part, rate)
        good = abs(f0 - expected) <= 0.03 * expected
        ok = ok and good
        notes.append((start, end))
        print(f"note {start / 100:.2f}-{end / 100:.2f} s: rms {np.sqrt(np.mean(part ** 2)):.4f}, "
              f"fundamental {f0:.1f} Hz{'' if good else '  <- wrong pitch'}")

    gaps = [(s, e) for s, e in runs(levels < SILENT_RMS) if e - s >= 10]
    between = any(a_end <= s and e <= b_start for s, e in gaps for (_, a_end), (b_start, _) in zip(notes, notes[1:]))
    for s, e in gaps:
        print(f"silent {s / 100:.2f}-{e / 100:.2f} s")
    ok = ok and len(notes) >= 2 and between
    print(f"notes: {len(notes)}, silence between notes: {between}: recording {'OK' if ok else 'WRONG'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

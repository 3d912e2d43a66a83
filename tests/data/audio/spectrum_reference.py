#!/usr/bin/env python3
"""The spectrum bands of a WAV file, computed with numpy from the rules the
host follows, as an outside reader of the host's spectrum events.

  spectrum_reference.py make DIR          writes sine.wav, chirp.wav, noise.wav
  spectrum_reference.py bands WAV N...    one line of 32 band bytes for each
                                          window that ends at sample N
"""
import sys
import wave

import numpy as np


def write_wav(path, rate, channels, frames):
    """frames: float array (n, channels) in [-1, 1]."""
    data = np.clip(np.round(frames * 32767.0), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def make(folder):
    rate = 44100
    t = np.arange(int(rate * 1.0)) / rate
    write_wav(folder + '/sine.wav', rate, 1, (0.7 * np.sin(2 * np.pi * 997.0 * t))[:, None])
    rate = 48000
    t = np.arange(int(rate * 1.0)) / rate
    f0, f1 = 100.0, 12000.0
    phase = 2 * np.pi * (f0 * t + (f1 - f0) * t * t / 2.0)
    left = 0.8 * np.sin(phase)
    right = 0.3 * np.sin(phase + 0.5)
    write_wav(folder + '/chirp.wav', rate, 2, np.stack([left, right], axis=1))
    rate = 44100
    noise = np.random.default_rng(63).uniform(-0.5, 0.5, int(rate * 1.0))
    write_wav(folder + '/noise.wav', rate, 1, noise[:, None])


def mono_of(path):
    with wave.open(path, 'rb') as w:
        rate, channels = w.getframerate(), w.getnchannels()
        raw = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float32)
    frames = raw.reshape(-1, channels) / np.float32(32768.0)
    return rate, (frames.sum(axis=1, dtype=np.float32) / np.float32(channels)).astype(np.float32)


def bands_of(window_samples, rate):
    n = 2048
    hann = (0.5 * (1.0 - np.cos(2.0 * np.pi * np.arange(n) / n))).astype(np.float32)
    x = (window_samples * hann).astype(np.float64)
    mags = np.abs(np.fft.rfft(x))
    width = rate / n
    out = []
    for b in range(32):
        low = 50.0 * 320.0 ** (b / 32.0)
        high = 50.0 * 320.0 ** ((b + 1) / 32.0)
        first = min(max(int(low / width), 1), 1023)
        last = max(min(int(np.ceil(high / width)), 1023), first)
        amplitude = mags[first:last + 1].max() / 512.0
        db = 20.0 * np.log10(amplitude) if amplitude > 0 else -60.0
        db = min(max(db, -60.0), 0.0)
        value = (db + 60.0) / 60.0 * 255.0
        out.append(int(np.floor(value + 0.5)))
    return out


def main():
    if sys.argv[1] == 'make':
        make(sys.argv[2])
        return
    rate, mono = mono_of(sys.argv[2])
    for end in sys.argv[3:]:
        end = int(end)
        print(' '.join(str(v) for v in bands_of(mono[end - 2048:end], rate)))


if __name__ == '__main__':
    main()

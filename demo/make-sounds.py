#!/usr/bin/env python3
"""Makes the demo package's sounds: short generated tones, no recorded audio.

    python3 demo/make-sounds.py    # writes demo/BrioDemo/Resources/Sounds/*.wav
"""
import math
import pathlib
import struct
import wave

RATE = 22050
OUT = pathlib.Path(__file__).resolve().parent / "BrioDemo" / "Resources" / "Sounds"


def chime(notes, note_seconds, amplitude=0.4):
    """Notes one after another, each with a quick attack and an exponential fade."""
    frames = []
    for hz in notes:
        n = int(note_seconds * RATE)
        for i in range(n):
            t = i / RATE
            envelope = min(1.0, t / 0.005) * math.exp(-5.0 * t / note_seconds)
            # The note and a quieter octave above it: a soft bell.
            v = math.sin(2 * math.pi * hz * t) + 0.3 * math.sin(4 * math.pi * hz * t)
            frames.append(amplitude * envelope * v / 1.3)
    return frames


def write(name, samples):
    OUT.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT / name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


if __name__ == "__main__":
    write("Start.wav", chime([880.0, 1318.5], 0.18))  # A5 then E6, 0.36 s

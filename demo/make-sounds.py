#!/usr/bin/env python3
"""Makes the demo package's sounds: short generated tones, no recorded audio.

    python3 demo/make-sounds.py    # writes demo/BrioDemo/Resources/Sounds/*.wav

Start (the chime at start), Click (buttons), Tap (the star of a round), Reward (an ad's reward).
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


def blip(start_hz, end_hz, seconds, amplitude=0.35):
    """A short sweep with a fast fade: a button's click."""
    frames, phase = [], 0.0
    n = int(seconds * RATE)
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (start_hz + (end_hz - start_hz) * t) / RATE
        envelope = min(1.0, i / (0.002 * RATE)) * (1 - t) ** 2
        frames.append(amplitude * envelope * math.sin(phase))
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
    write("Click.wav", blip(1400.0, 700.0, 0.05))  # a button
    write("Tap.wav", blip(520.0, 980.0, 0.07, 0.4))  # the star, rising
    write("Reward.wav", chime([1046.5, 1318.5, 1568.0, 2093.0], 0.09, 0.3))  # C6 E6 G6 C7

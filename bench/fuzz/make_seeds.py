"""Writes small, valid WAV files of several kinds as the fuzzer's starting corpus."""
import math
import struct
import sys
import wave
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def pcm(name, rate, channels, width, frames=64):
    with wave.open(str(out / name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(100 * math.sin(i / 5))
            for _ in range(channels):
                data += (v & 0xFF).to_bytes(1, "little") if width == 1 else v.to_bytes(width, "little", signed=True)
        w.writeframes(bytes(data))


def float_wav(name, rate=8000, channels=1, frames=64):
    data = b"".join(struct.pack("<f", math.sin(i / 7) * 0.5) for i in range(frames * channels))
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    (out / name).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


pcm("pcm8.wav", 8000, 1, 1)
pcm("pcm16.wav", 44100, 2, 2)
pcm("pcm24.wav", 48000, 2, 3)
pcm("pcm32.wav", 96000, 1, 4)
float_wav("float.wav")

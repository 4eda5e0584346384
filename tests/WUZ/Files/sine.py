# sine.py RATE CHANNELS SECONDS OUT: a 16-bit WAVE file of a 440 Hz sine (the second channel an
# octave higher), the same samples on every run. Shared by the make-*-files.sh scripts.
import math, struct, sys, wave
rate, channels, seconds, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
frames = bytearray()
for i in range(int(rate * seconds)):
    for c in range(channels):
        frames += struct.pack('<h', int(12000 * math.sin(2 * math.pi * 440 * (c + 1) * i / rate)))
with wave.open(out, 'wb') as w:
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))

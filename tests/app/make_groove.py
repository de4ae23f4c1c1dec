#!/usr/bin/env python3
"""Writes a two-bar drum pattern file (.drum: a Standard MIDI File whose track 0 is "VoiceChange" and
whose other tracks are named after their drum voice) for the screenshots of the real program.
Usage: make_groove.py OUT.drum"""
import struct
import sys

PPQ = 480
CHANNEL = 9


def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    data, now = b"", 0
    for tick, body in sorted(events, key=lambda e: e[0]):
        data += var(tick - now) + body
        now = tick
    data += var(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def name(text):
    raw = text.encode("ascii")
    return b"\xff\x03" + var(len(raw)) + raw


setup = [(0, name("VoiceChange")), (0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\xff\x58\x04\x04\x02\x18\x08"),
         (0, bytes([0xC0 | CHANNEL, 0])), (0, bytes([0xB0 | CHANNEL, 7, 127])), (0, bytes([0xB0 | CHANNEL, 10, 64]))]
rows = {"Bass Drum 1": (36, [0, 4, 8, 12, 16, 20, 24, 28], 120),
        "Acoustic Snare": (38, [4, 12, 20, 28], 100),
        "Closed Hi-Hat": (42, list(range(0, 32, 2)), 70)}
tracks = [track(setup)]
sixteenth = PPQ // 4
for voice, (note, steps, velocity) in rows.items():
    events = [(0, name(voice))]
    for step in steps:
        events.append((step * sixteenth, bytes([0x90 | CHANNEL, note, velocity])))
        events.append((step * sixteenth + sixteenth - 8, bytes([0x80 | CHANNEL, note, 0])))
    tracks.append(track(events))
with open(sys.argv[1], "wb") as out:
    out.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ))
    for t in tracks:
        out.write(t)

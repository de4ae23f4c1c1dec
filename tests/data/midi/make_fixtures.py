#!/usr/bin/env python3
"""Writes the small MIDI fixture files of the midi tests (run once; the files are committed)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vlq(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(groups)


def header(fmt, tracks, division):
    return b"MThd" + struct.pack(">IHHh", 6, fmt, tracks, division)


def chunk(data):
    return b"MTrk" + struct.pack(">I", len(data)) + data


END = b"\x00\xff\x2f\x00"


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# Format 0 at 480 ticks per quarter, no tempo event (120 bpm); note-offs as running-status note-ons.
track = b"\x00\x90\x3c\x64" + vlq(240) + b"\x3c\x00" + vlq(240) + b"\x3e\x64" + vlq(240) + b"\x3e\x00"
track += vlq(240) + b"\x40\x64" + vlq(240) + b"\x40\x00" + vlq(240) + b"\x43\x64" + b"\x00\x43\x00"
write("format0_running_status.mid", header(0, 1, 480) + chunk(track + END))

# Format 1 at 96 ticks per quarter: a conductor track going from 120 to 60 bpm at tick 192.
conductor = b"\x00\xff\x03\x05Tempo" + b"\x00\xff\x51\x03" + struct.pack(">I", 500000)[1:]
conductor += vlq(192) + b"\xff\x51\x03" + struct.pack(">I", 1000000)[1:]
notes = b"\x00\xff\x03\x04Lead\x00\x91\x48\x50" + vlq(96) + b"\x81\x48\x00" + vlq(96) + b"\x91\x4a\x50"
notes += vlq(96) + b"\x81\x4a\x00" + vlq(96) + b"\x91\x4c\x50" + b"\x00\x81\x4c\x00"
write("format1_tempo_map.mid", header(1, 2, 96) + chunk(conductor + END) + chunk(notes + END))

# SMPTE division 25 frames x 40 ticks (1000 ticks per second) with a General MIDI reset.
track = b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7" + b"\x00\x99\x24\x64" + vlq(1000) + b"\x89\x24\x00"
write("smpte_sysex.mid", header(0, 1, -((25 << 8) - 40)) + chunk(track + END))

# Two tracks announced, the file ends after the first.
track = b"\x00\x90\x3c\x64" + vlq(480) + b"\x80\x3c\x00" + vlq(480) + b"\x90\x3e\x64"
write("truncated.mid", header(1, 2, 480) + chunk(track + END))

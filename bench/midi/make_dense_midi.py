#!/usr/bin/env python3
"""Writes a dense format-1 MIDI file for load benchmarks: TRACKS tracks whose EVENTS events in all are
interleaved in time across the tracks (every track has an event every few ticks), as a large
orchestral or generated file has. Usage: make_dense_midi.py OUT.mid [EVENTS] [TRACKS]"""
import struct
import sys


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def main():
    path = sys.argv[1]
    events = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    tracks = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    per_track = events // tracks
    chunks = []
    for t in range(tracks):
        data = bytearray()
        data += b"\x00\xff\x03" + vlq(len("Track %d" % t)) + ("Track %d" % t).encode()
        if t == 0:
            data += b"\x00\xff\x51\x03\x07\xa1\x20"  # 500000 us per quarter
        channel = t % 16
        last = 0
        for k in range(per_track):
            # Track t plays at ticks 4k + (t % 4): all tracks interleave, several share each tick.
            tick = 4 * k + (t % 4)
            note = 36 + (k * 7 + t * 5) % 60
            data += vlq(tick - last)
            last = tick
            if k % 2 == 0:
                data += bytes([0x90 | channel, note, 64 + k % 60])
            else:
                data += bytes([0x80 | channel, note, 0])
        data += b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(data)) + bytes(data))
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 480))
        for c in chunks:
            f.write(c)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the MIDI files the synthesizer is shown and measured with.

  compose_midi.py demo OUT.mid          the demo song (data/demo.mid): eight bars in A minor,
                                        pad chords, a melody and a bass line
  compose_midi.py dense OUT.mid [SECS] [TRACKS]
                                        a dense file of TRACKS (default 16) tracks for render speed
                                        comparisons; fewer tracks give the first tracks of the 16

Pitches are written for the built-in synthesizer, whose note 45 sounds at 440 Hz: the demo is
composed in ordinary note names and shifted down two octaves in the file.
"""
import struct
import sys

DIVISION = 480  # ticks per quarter note
NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note(name):
    """'A4' -> the synthesizer's note number (A4 = 440 Hz = 45); '#' and 'b' alter."""
    pitch = NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pitch += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return (int(rest) + 1) * 12 + pitch - 24


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track_chunk(events):
    """events: (tick, bytes); sorted stably by tick, note-offs before note-ons at the same tick."""
    events = sorted(events, key=lambda e: (e[0], 0 if (e[1][0] & 0xF0) in (0x80, 0xFF) else 1))
    data, now = b"", 0
    for tick, message in events:
        data += vlq(tick - now) + message
        now = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def meta_name(text):
    raw = text.encode("ascii")
    return b"\xff\x03" + vlq(len(raw)) + raw


def midi_file(tracks):
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(track_chunk(t) for t in tracks)


def notes(channel, items, velocity):
    """items: (start beat, length in beats, note name or number)."""
    events = []
    for start, length, pitch in items:
        n = note(pitch) if isinstance(pitch, str) else pitch
        on, off = int(start * DIVISION), int((start + length) * DIVISION)
        events.append((on, bytes([0x90 | channel, n, velocity])))
        events.append((off, bytes([0x80 | channel, n, 0])))
    return events


def demo():
    bpm = 96
    conductor = [(0, meta_name("Sonolux demo")),
                 (0, b"\xff\x51\x03" + (60000000 // bpm).to_bytes(3, "big")),
                 (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    # Am - F - C - G, twice; the second time the last bar resolves to Am.
    chords = [["A3", "C4", "E4"], ["F3", "A3", "C4"], ["C4", "E4", "G4"], ["G3", "B3", "D4"],
              ["A3", "C4", "E4"], ["F3", "A3", "C4"], ["D4", "F4", "A4"], ["E4", "G#4", "B4"]]
    pads = [(bar * 4, 3.9, p) for bar, chord in enumerate(chords) for p in chord]
    pads += [(32, 4, p) for p in ["A3", "C4", "E4", "A4"]]
    bass_roots = ["A2", "F2", "C3", "G2", "A2", "F2", "D3", "E2"]
    bass = []
    for bar, root in enumerate(bass_roots):
        bass += [(bar * 4, 1.5, root), (bar * 4 + 2, 0.5, root), (bar * 4 + 2.5, 1.4, root)]
    bass.append((32, 4, "A2"))
    melody_bars = [
        [(0, 1, "E5"), (1, 0.5, "D5"), (1.5, 0.5, "C5"), (2, 1, "B4"), (3, 1, "C5")],
        [(0, 1.5, "A4"), (1.5, 0.5, "C5"), (2, 2, "F5")],
        [(0, 0.5, "E5"), (0.5, 0.5, "G5"), (1, 1, "E5"), (2, 1, "C5"), (3, 1, "D5")],
        [(0, 2, "B4"), (2, 1, "D5"), (3, 1, "G4")],
        [(0, 1, "A4"), (1, 0.5, "B4"), (1.5, 0.5, "C5"), (2, 1, "E5"), (3, 1, "A5")],
        [(0, 1.5, "F5"), (1.5, 0.5, "E5"), (2, 1, "C5"), (3, 1, "A4")],
        [(0, 1, "D5"), (1, 1, "F5"), (2, 1, "A5"), (3, 0.5, "G5"), (3.5, 0.5, "F5")],
        [(0, 2, "E5"), (2, 1, "G#4"), (3, 1, "B4")],
    ]
    melody = [(bar * 4 + b, l, p) for bar, items in enumerate(melody_bars) for b, l, p in items]
    melody.append((32, 4, "A4"))
    tracks = [conductor,
              [(0, meta_name("Pads"))] + notes(0, pads, 58),
              [(0, meta_name("Melody"))] + notes(1, melody, 96),
              [(0, meta_name("Bass"))] + notes(2, bass, 84)]
    return midi_file(tracks)


def dense(seconds, track_count=16):
    """track_count tracks on as many channels, each a line of quarter-second notes without rests
    (at 120 bpm): with 16 tracks 16 notes always sound, 64 struck per second, so a 16-voice renderer
    runs at full polyphony."""
    conductor = [(0, meta_name("Dense %d-track test" % track_count)), (0, b"\xff\x51\x03\x07\xa1\x20")]
    tracks = [conductor]
    seed = 12345
    steps = int(seconds * 4)
    for t in range(track_count):
        # No program changes: the default instruments keep the file playable by any GM renderer.
        events = [(0, meta_name("Track %d" % (t + 1)))]
        items = []
        for s in range(steps):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            items.append((s * 0.5, 0.5, 20 + (seed >> 8) % 50))
        tracks.append(events + notes(t, items, 70 + t * 2))
    return midi_file(tracks)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("demo", "dense"):
        sys.exit(__doc__)
    if argv[1] == "demo":
        data = demo()
    else:
        data = dense(float(argv[3]) if len(argv) > 3 else 60, int(argv[4]) if len(argv) > 4 else 16)
    with open(argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(sys.argv)

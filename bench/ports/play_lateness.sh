#!/usr/bin/env bash
# How late does `sonolux --play` deliver events to a JACK MIDI port?
#
# Starts a private JACK dummy server (44,100 Hz, PERIOD frames per cycle), a capture client
# (lateness_capture.cpp: it stamps every event with JACK's microsecond clock at the cycle that
# hands it over; the dummy driver's frame counter drifts against real time, so frames are not
# used), optionally keeps the second core busy, plays a
# generated song of EVENTS notes at irregular times to the capture port and compares every arrival
# with the file's time. Lateness is measured against the least late event (the common offset of
# the start), and reported as median, 99th percentile and maximum in milliseconds.
#
# usage: bench/ports/play_lateness.sh [path/to/sonolux]   (PERIOD=256 EVENTS=400 BUSY=1 RUNS=1;
#        SHOW=1 also prints every 20th lateness in file order, to see drift)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BIN="${1:-$ROOT/build/bin/sonolux}"
PERIOD="${PERIOD:-256}"
EVENTS="${EVENTS:-400}"
BUSY="${BUSY:-1}"
RUNS="${RUNS:-1}"

# shellcheck source=bench/support/jack_servers.sh
source "$ROOT/bench/support/jack_servers.sh"
bench_scratch
bench_jackd "sonolux-bench-$$" "$PERIOD"

# A format-0 file, one tick = one millisecond at 480 bpm (division 125), notes at irregular gaps
# of 7 to 61 ms; each note ends before the next one starts, so the port's bookkeeping sends every
# event exactly once.
python3 - "$work/song.mid" "$EVENTS" >"$work/times.txt" <<'EOF'
import random, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
events, t = [], 100
for i in range(count):
    note = 40 + i % 40
    events.append((t, bytes([0x90, note, 100])))
    events.append((t + 3, bytes([0x80, note, 0])))
    t += random.randint(7, 61)
def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))
track, last = bytearray(b"\x00\xff\x51\x03" + (125000).to_bytes(3, "big")), 0
for time, msg in events:
    track += vlq(time - last) + msg
    last = time
    print(time, msg.hex())
track += b"\x00\xff\x2f\x00"
with open(path, "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 125) + b"MTrk" + struct.pack(">I", len(track)) + track)
EOF

c++ -std=c++17 -O2 "$ROOT/bench/ports/lateness_capture.cpp" -ljack -o "$work/capture"

for run in $(seq "$RUNS"); do
  "$work/capture" >"$work/dump.txt" &
  dump=$!
  BENCH_PIDS+=("$dump")
  for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "lateness-capture:in" && break; sleep 0.1; done
  busy=""
  if [ "$BUSY" = 1 ]; then
    ( while :; do :; done ) &
    busy=$!
    BENCH_PIDS+=("$busy")
  fi
  SONOLUX_MIDI_API=jack XDG_CONFIG_HOME="$work" "$BIN" --play "$work/song.mid" --port lateness-capture:in
  [ -n "$busy" ] && kill "$busy" 2>/dev/null || true
  sleep 0.5
  kill "$dump" 2>/dev/null || true
  wait "$dump" 2>/dev/null || true

  python3 - "$work/times.txt" "$work/dump.txt" "$PERIOD" "$BUSY" <<'EOF'
import sys
times = [line.split() for line in open(sys.argv[1])]
arrivals = []
for line in open(sys.argv[2]):
    parts = line.split()
    if len(parts) == 2 and int(parts[1][:2], 16) & 0xF0 in (0x80, 0x90):
        arrivals.append((int(parts[0]) / 1000.0, parts[1]))
# The played notes are the note messages in file order (the resets carry no notes). A JACK server
# without real-time scheduling can lose a cycle's MIDI on a busy machine: such gaps are counted.
pairs, k = [], 0
for when, msg in arrivals:
    while k < len(times) and times[k][1] != msg:
        k += 1
    if k == len(times):
        sys.exit("captured note messages out of file order")
    pairs.append((when, int(times[k][0])))
    k += 1
lost = len(times) - len(pairs)
offsets = [when - at for when, at in pairs]
base = min(offsets)
late = sorted(o - base for o in offsets)
import os
if os.environ.get("SHOW"): print([round(o - base, 1) for o in offsets[::20]])
def pct(p):
    return late[min(len(late) - 1, int(round(p / 100 * (len(late) - 1))))]
print(f"period={sys.argv[3]} frames ({int(sys.argv[3]) / 44.1:.2f} ms) busy_core={sys.argv[4]} events={len(late)} "
      f"lateness_ms median={pct(50):.2f} p99={pct(99):.2f} max={late[-1]:.2f} lost_in_jack={lost}")
EOF
done

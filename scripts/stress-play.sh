#!/usr/bin/env bash
# Runs `sonolux --play` many times against JACK servers that come and go, to catch crashes and
# sanitizer reports around opening and closing JACK clients. Not part of the test suite.
#
# Every run starts a JACK dummy server under a new name (256 frames at 44,100 Hz), a capture client
# (jack_midi_dump) connected to nothing but the port sonolux plays to, plays a song of 200 notes to
# that port, and then lets the capture client and the server go. In every third run the capture
# client leaves while sonolux is still closing its port. A run fails when sonolux does not exit
# with 0, prints a sanitizer report, or (with the capture client staying) a note-on or note-off
# did not arrive while the server missed no cycle (runs that lost notes in missed cycles are
# counted apart).
#
# usage: scripts/stress-play.sh [RUNS] [BUILD-DIR]     (defaults: 200 runs, build)
#        e.g. scripts/stress-play.sh 200 build-asan; scripts/stress-play.sh 40 build-tsan
# WIDEN=1 (plain builds only) preloads a shim that makes every JACK process cycle that finds the
# MIDI queue empty look at it again 4 ms later, so that a port closing while a cycle reads its
# queue is no longer a matter of rare timing.
# The summary line: "stress-play: RUNS runs, N failed (C crashed, S sanitizer reports, M lost
# notes)"; attempts where the server or the capture client did not come up are counted apart and
# repeated. Failed runs keep their logs; exit status 1 when any failed.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${1:-200}"
BUILD="${2:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BIN="$BUILD/bin/sonolux"
[ -x "$BIN" ] || { echo "stress-play: $BIN is missing (build it first)" >&2; exit 2; }

work="$(mktemp -d /tmp/sonolux-stress-XXXXXX)"
JACKD=""
DUMP=""
cleanup() {
  [ -n "$DUMP" ] && kill -INT "$DUMP" 2>/dev/null && wait "$DUMP" 2>/dev/null
  [ -n "$JACKD" ] && kill "$JACKD" 2>/dev/null && wait "$JACKD" 2>/dev/null
  return 0
}
trap cleanup EXIT

# 200 notes 5 ms apart, each released 3 ms after it starts (one millisecond a tick at 480 bpm).
python3 - "$work/song.mid" <<'EOF'
import sys
events, t = [], 50
for i in range(200):
    note = 36 + i % 48
    events.append((t, bytes([0x90, note, 100])))
    events.append((t + 3, bytes([0x80, note, 0])))
    t += 5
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
track += b"\x00\xff\x2f\x00"
with open(sys.argv[1], "wb") as f:
    f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + (125).to_bytes(2, "big"))
    f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)
EOF

PRELOAD=""
if [ "${WIDEN:-0}" = 1 ]; then
  cat >"$work/widen.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <jack/ringbuffer.h>
#include <unistd.h>
/* An empty queue is looked at again 4 ms later: the second look is what a closing port races. */
size_t jack_ringbuffer_read_space(const jack_ringbuffer_t* rb) {
    static size_t (*real)(const jack_ringbuffer_t*);
    if (!real) real = (size_t (*)(const jack_ringbuffer_t*))dlsym(RTLD_NEXT, "jack_ringbuffer_read_space");
    if (real(rb) > 0) return real(rb);
    usleep(4000);
    return real(rb);
}
size_t jack_ringbuffer_peek(jack_ringbuffer_t* rb, char* dest, size_t cnt) {
    static size_t (*real)(jack_ringbuffer_t*, char*, size_t);
    static size_t (*space)(const jack_ringbuffer_t*);
    if (!real) real = (size_t (*)(jack_ringbuffer_t*, char*, size_t))dlsym(RTLD_NEXT, "jack_ringbuffer_peek");
    if (!space) space = (size_t (*)(const jack_ringbuffer_t*))dlsym(RTLD_NEXT, "jack_ringbuffer_read_space");
    if (space(rb) == 0) usleep(4000);
    return real(rb, dest, cnt);
}
EOF
  cc -shared -fPIC -O1 -o "$work/widen.so" "$work/widen.c" -ldl || exit 2
  PRELOAD="$work/widen.so"
fi

export JACK_NO_AUDIO_RESERVATION=1
export XDG_CONFIG_HOME="$work/config"
export SONOLUX_MIDI_API=jack
mkdir -p "$XDG_CONFIG_HOME"

stop_run_services() {
  if [ -n "$DUMP" ]; then kill -INT "$DUMP" 2>/dev/null; wait "$DUMP" 2>/dev/null; DUMP=""; fi
  if [ -n "$JACKD" ]; then kill "$JACKD" 2>/dev/null; wait "$JACKD" 2>/dev/null; JACKD=""; fi
}

failed=0 crashed=0 reports=0 lost=0 xrunLost=0 setup=0 run=0 attempt=0
while [ "$run" -lt "$RUNS" ] && [ "$attempt" -lt $((RUNS * 2)) ]; do
  attempt=$((attempt + 1))
  export JACK_DEFAULT_SERVER="sonolux-stress-$$-$attempt"
  jackd --no-realtime -d dummy -r 44100 -p 256 >"$work/jackd.log" 2>&1 &
  JACKD=$!
  up=""
  for _ in $(seq 200); do jack_lsp >/dev/null 2>&1 && up=1 && break; sleep 0.1; done
  # The capture client prints line by line and is stopped with SIGINT, so that all it saw is kept.
  [ -n "$up" ] && { stdbuf -oL jack_midi_dump "capture" >"$work/dump.txt" 2>/dev/null & DUMP=$!; }
  ready=""
  for _ in $(seq 200); do [ -n "$up" ] || break; jack_lsp 2>/dev/null | grep -q "^capture:input$" && ready=1 && break; sleep 0.1; done
  if [ -z "$ready" ]; then
    # A busy machine can keep the server or the capture client from coming up: not a run.
    setup=$((setup + 1))
    stop_run_services
    continue
  fi
  run=$((run + 1))

  leaves=$((run % 3 == 0))
  if [ "$leaves" = 1 ]; then
    # The capture client goes while sonolux plays its last notes and closes the port: counted from
    # the moment sonolux has connected, so a slow start cannot make it leave before.
    (for _ in $(seq 300); do jack_lsp -c 2>/dev/null | grep -A1 "^capture:input$" | grep -q sonolux && break; sleep 0.05; done
     sleep "1.$((RANDOM % 10))"; kill -INT "$DUMP" 2>/dev/null) &
  fi
  LD_PRELOAD="$PRELOAD" "$BIN" --play "$work/song.mid" --port "capture:input" >"$work/out.txt" 2>"$work/err.txt"
  status=$?

  stop_run_services

  problem=""
  if grep -qE "ERROR: AddressSanitizer|ERROR: LeakSanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/err.txt"; then
    problem="sanitizer report"
    reports=$((reports + 1))
  elif [ "$status" -ge 128 ]; then
    problem="crashed (status $status)"
    crashed=$((crashed + 1))
  elif [ "$status" -ne 0 ]; then
    problem="exit status $status"
  elif [ "$leaves" = 0 ]; then
    ons=$(grep -cE "^ *[0-9]+: 90 " "$work/dump.txt" || true)
    offs=$(grep -cE "^ *[0-9]+: 80 " "$work/dump.txt" || true)
    if [ "$ons" -ne 200 ] || [ "$offs" -ne 200 ]; then
      if grep -qi "xrun" "$work/jackd.log"; then
        # The server missed cycles (no real-time scheduling on a busy machine): what was written
        # in them is lost on the way, whoever wrote it.
        xrunLost=$((xrunLost + 1))
      else
        problem="lost notes ($ons note-ons, $offs note-offs)"
        lost=$((lost + 1))
      fi
    fi
  fi
  if [ -n "$problem" ]; then
    failed=$((failed + 1))
    mkdir -p "$work/failed-$run"
    cp "$work/err.txt" "$work/out.txt" "$work/dump.txt" "$work/jackd.log" "$work/failed-$run/"
    echo "run $run: $problem (logs in $work/failed-$run)"
    sed -n 1,40p "$work/err.txt"
  fi
  [ $((run % 20)) -eq 0 ] && echo "stress-play: $run of $RUNS runs done, $failed failed"
done

echo "stress-play: $run runs, $failed failed ($crashed crashed, $reports sanitizer reports, $lost lost notes)" \
  "; notes lost in runs whose server missed cycles: $xrunLost; $setup times the server or the capture client did not come up"
if [ "$failed" -eq 0 ]; then rm -rf "$work"; else echo "stress-play: logs of failed runs in $work"; fi
[ "$failed" -eq 0 ] && [ "$run" -eq "$RUNS" ]

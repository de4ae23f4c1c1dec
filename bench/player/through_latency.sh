#!/usr/bin/env bash
# MIDI through's delay at each JACK period: starts a private JACK dummy server (44,100 Hz) per
# period, and an Xvfb display unless DISPLAY is set, and runs bench_through_latency on each backend
# against it. Each run prints median, p99 and maximum delay, jitter (p99 - median, max - min) and
# the server's xruns; the dummy driver's frame clock follows real time only while there are none.
#
# usage: bench/player/through_latency.sh [BUILD-DIR] [NOTES (1000)]   (PERIODS="256 1024",
#        APIS="jack jack-rtmidi")
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
NOTES="${2:-1000}"
BIN="$BUILD/bin/bench_through_latency"
PERIODS="${PERIODS:-256 1024}"
APIS="${APIS:-jack jack-rtmidi}"
[ -x "$BIN" ] || { echo "build $BIN first (cmake --build $BUILD --target bench_through_latency)" >&2; exit 1; }

work="$(mktemp -d)"
jackd_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":${display}"
fi

echo "load: $(uptime)"
export JACK_NO_AUDIO_RESERVATION=1
for period in $PERIODS; do
  export JACK_DEFAULT_SERVER="sonolux-through-$$-$period"
  jackd --no-realtime -d dummy -r 44100 -p "$period" >"$work/jackd-$period.log" 2>&1 &
  jackd_pid=$!
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  for api in $APIS; do
    XDG_CONFIG_HOME="$work" "$BIN" "$NOTES" "$api" || echo "($api at $period frames: the run failed)"
  done
  kill "$jackd_pid"; wait "$jackd_pid" 2>/dev/null || true; jackd_pid=""
done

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

# shellcheck source=bench/support/jack_servers.sh
source "$ROOT/bench/support/jack_servers.sh"
bench_scratch
bench_xvfb_unless_display

echo "load: $(uptime)"
for period in $PERIODS; do
  bench_jackd "sonolux-through-$$-$period" "$period"
  for api in $APIS; do
    XDG_CONFIG_HOME="$work" "$BIN" "$NOTES" "$api" || echo "($api at $period frames: the run failed)"
  done
  bench_stop_jackd
done

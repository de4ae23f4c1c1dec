#!/usr/bin/env bash
# The two JACK paths side by side: starts a private JACK dummy server (44,100 Hz) at each period,
# runs bench_jack_paths against it (RtMidi's way: every message at the first frame of the next
# cycle; native: every message at its own frame) and prints one table. Lateness is measured in the
# frame domain against the song's time, relative to the least late note; jitter = p99 - median;
# latency = median delay from the moment a note was due. xruns are counted per figure: the dummy
# driver's frame clock follows real time only while there are none.
#
# usage: bench/ports/jack_paths.sh [BUILD-DIR]      (PERIODS="256 1024")
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
BIN="$BUILD/bin/bench_jack_paths"
PERIODS="${PERIODS:-256 1024}"
[ -x "$BIN" ] || { echo "build $BIN first (cmake --build $BUILD --target bench_jack_paths)" >&2; exit 1; }

# shellcheck source=bench/support/jack_servers.sh
source "$ROOT/bench/support/jack_servers.sh"
bench_scratch

for period in $PERIODS; do
  bench_jackd "sonolux-paths-$$-$period" "$period"
  XDG_CONFIG_HOME="$work" "$BIN" --benchmark_format=json >"$work/result-$period.json" 2>"$work/bench-$period.err" || {
    cat "$work/bench-$period.err" >&2; exit 1; }
  bench_stop_jackd
done

python3 - "$work" $PERIODS <<'PY'
import json, sys
work, periods = sys.argv[1], sys.argv[2:]
names = {"BM_PlayLateness/0": ("output", "RtMidi (frame 0)"), "BM_PlayLateness/1": ("output", "native"),
         "BM_InputStamps/0": ("input", "RtMidi"), "BM_InputStamps/1": ("input", "native")}
print(f"{'period':>14} {'direction':>9} {'path':>17} {'median':>8} {'p99':>8} {'max':>8} {'jitter':>8} {'latency':>8} {'xruns':>6}")
for p in periods:
    for b in json.load(open(f"{work}/result-{p}.json"))["benchmarks"]:
        key = b["name"].split("/iterations")[0].replace("/real_time", "")
        if key not in names: continue
        direction, path = names[key]
        if "error_message" in b:
            print(f"{p:>6} frames   {direction:>9} {path:>17} skipped: {b['error_message']}"); continue
        lat = f"{b['latency_ms']:8.2f}" if "latency_ms" in b else f"{'-':>8}"
        print(f"{p:>6} ({b['period_ms']:4.1f} ms) {direction:>9} {path:>17} {b['median_ms']:8.3f} {b['p99_ms']:8.3f} "
              f"{b['max_ms']:8.3f} {b['jitter_ms']:8.3f} {lat} {int(b['xruns']):>6}")
print("ms; output: lateness vs. the song's time relative to the least late note, latency = median delay from due;"
      " input: |time stamp - sent frame| relative to the first note")
PY

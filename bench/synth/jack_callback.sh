#!/usr/bin/env bash
# The synthesizer's JACK process callback and latency, both designs (bench_synth_jack), on a dummy
# server of this script's own. Usage: bench/synth/jack_callback.sh [BUILD_DIR] [RATE] [FRAMES] [SECONDS]
set -u
build=${1:-build}
rate=${2:-44100}
frames=${3:-256}
seconds=${4:-10}
export JACK_DEFAULT_SERVER="sonolux-bench-$$"
export JACK_NO_AUDIO_RESERVATION=1
log=$(mktemp /tmp/sonolux-bench-jackd.XXXXXX)
jackd --no-realtime -d dummy -r "$rate" -p "$frames" >"$log" 2>&1 &
jack=$!
trap 'kill $jack 2>/dev/null; wait $jack 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
"$build/bin/bench_synth_jack" "$seconds"

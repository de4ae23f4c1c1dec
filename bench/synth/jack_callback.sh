#!/usr/bin/env bash
# The synthesizer's JACK process callback and latency, both designs (bench_synth_jack), on a dummy
# server of this script's own. Usage: bench/synth/jack_callback.sh [BUILD_DIR] [RATE] [FRAMES] [SECONDS]
set -u
build=${1:-build}
rate=${2:-44100}
frames=${3:-256}
seconds=${4:-10}
# shellcheck source=bench/support/jack_servers.sh
source "$(dirname "$0")/../support/jack_servers.sh"
bench_scratch
bench_jackd "sonolux-bench-$$" "$frames" "$rate"
"$build/bin/bench_synth_jack" "$seconds"

#!/usr/bin/env bash
# Xruns of a JACK dummy server (44,100 Hz, 256 frames) over 60 s of the demo song played by
# `sonolux --play` to the synthesizer on JACK audio, beside the same server's xruns over 60 s idle.
# The server's log tells the causes apart: the driver itself late ("JackTimedDriver::Process XRun"),
# Sonolux's callback not finished in time while running it ("state = Running"), or Sonolux's
# thread not even woken in time ("state = Triggered", the scheduler's doing on a busy machine
# without real-time scheduling). Usage: bench/synth/demo_xruns.sh [BUILD_DIR] [SECONDS]
set -u
build=${1:-build}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/support/jack_servers.sh
source "$root/bench/support/jack_servers.sh"
bench_scratch
bench_jackd "sonolux-xruns-$$" 256
sleep 1
# causes FIRST_LINE: the log's xrun lines from that line on, by cause.
causes() {
  local lines
  lines=$(tail -n +"$1" "$BENCH_JACKD_LOG")
  echo "driver late $(grep -c 'JackTimedDriver::Process XRun' <<<"$lines"), Sonolux running late $(grep -c 'Sonolux.*state = Running' <<<"$lines"), Sonolux not woken in time $(grep -c 'Sonolux.*state = Triggered' <<<"$lines")"
}
mark=$(( $(wc -l <"$BENCH_JACKD_LOG") + 1 ))
idle=$("$build/bin/bench_synth_jack" --xruns "$seconds")
echo "idle server, $seconds s: $idle xruns ($(causes "$mark"))"
# The control: a client of the synthesizer's shape playing silence, so that the graph has the same
# number of clients to wake as while Sonolux plays.
mark=$(( $(wc -l <"$BENCH_JACKD_LOG") + 1 ))
"$build/bin/bench_synth_jack" --silent $(( seconds + 2 )) &
control=$!
sleep 1
silent=$("$build/bin/bench_synth_jack" --xruns "$seconds")
wait $control
lines=$(tail -n +"$mark" "$BENCH_JACKD_LOG")
echo "server with a silent client of the same shape, $seconds s: $silent xruns (driver late $(grep -c 'JackTimedDriver::Process XRun' <<<"$lines"), that client running late $(grep -c 'Control.*state = Running' <<<"$lines"), not woken in time $(grep -c 'Control.*state = Triggered' <<<"$lines"))"
mark=$(( $(wc -l <"$BENCH_JACKD_LOG") + 1 ))
"$build/bin/bench_synth_jack" --xruns "$seconds" >"$work/playing" &
counter=$!
start=$(date +%s)
passes=0
# The song is 22.5 s: played again until the count ends.
while [ $(( $(date +%s) - start )) -lt "$seconds" ]; do
  XDG_CONFIG_HOME="$work" SONOLUX_AUDIO_API=jack SONOLUX_MIDI_API=jack \
    timeout $(( seconds + 30 )) "$build/bin/sonolux" --play "$root/data/demo.mid" >/dev/null 2>"$work/play.err" ||
    { echo "sonolux --play failed: $(cat "$work/play.err")"; break; }
  passes=$((passes + 1))
done
wait $counter
echo "demo song on the synthesizer's JACK ports, $seconds s ($passes plays): $(cat "$work/playing") xruns ($(causes "$mark"))"

# Private services for the benchmark scripts, sourced: a scratch directory, a JACK dummy server
# under a name of the script's own (one at a time, started again for each period), an Xvfb display
# when none is set, and a clean-up on exit that stops them all and removes the scratch directory.
#
#   source "$ROOT/bench/support/jack_servers.sh"
#   bench_scratch                        # sets `work` and the clean-up on exit
#   bench_xvfb_unless_display            # exports DISPLAY
#   bench_jackd NAME PERIOD [RATE]       # exports JACK_DEFAULT_SERVER; its log is $BENCH_JACKD_LOG
#   ...; bench_stop_jackd
#   BENCH_PIDS+=($!)                     # other background processes the clean-up stops
BENCH_JACKD_PID=""
BENCH_JACKD_LOG=""
BENCH_XVFB_PID=""
BENCH_PIDS=()
work=""

bench_cleanup() {
  bench_stop_jackd
  if [ -n "$BENCH_XVFB_PID" ]; then kill "$BENCH_XVFB_PID" 2>/dev/null || true; fi
  for p in ${BENCH_PIDS[@]+"${BENCH_PIDS[@]}"}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
  return 0
}

bench_scratch() {
  work="$(mktemp -d)"
  trap bench_cleanup EXIT
}

bench_xvfb_unless_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  BENCH_XVFB_PID=$!
  export DISPLAY=":${display}"
}

# The dummy driver's frame clock follows real time only while the server misses no cycle.
bench_jackd() {
  export JACK_DEFAULT_SERVER="$1"
  export JACK_NO_AUDIO_RESERVATION=1
  BENCH_JACKD_LOG="$work/jackd-$2.log"
  jackd --no-realtime -d dummy -r "${3:-44100}" -p "$2" >"$BENCH_JACKD_LOG" 2>&1 &
  BENCH_JACKD_PID=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
}

bench_stop_jackd() {
  [ -n "$BENCH_JACKD_PID" ] || return 0
  kill "$BENCH_JACKD_PID" 2>/dev/null || true
  wait "$BENCH_JACKD_PID" 2>/dev/null || true
  BENCH_JACKD_PID=""
}

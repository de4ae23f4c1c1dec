#!/usr/bin/env bash
# Runs the synthesizer's pitch test on a JACK dummy server of its own at RATE (256 frames).
# Usage: pitch_at_rate.sh TEST_PROGRAM RATE. Exit 77 (skipped) without jackd, unless the test
# services say JACK is there (SONOLUX_REQUIRE_JACK): then a missing or silent server fails.
set -u
program=$1
rate=$2
if ! command -v jackd >/dev/null; then
  [ -n "${SONOLUX_REQUIRE_JACK:-}" ] && { echo "FAIL: jackd is missing"; exit 1; }
  echo "skipped: jackd is missing"; exit 77
fi
work=$(mktemp -d /tmp/sonolux-pitch.XXXXXX)
export JACK_DEFAULT_SERVER="sonolux-pitch-$rate-$$"
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r "$rate" -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
trap 'kill $jack 2>/dev/null; wait $jack 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
if ! jack_lsp >/dev/null 2>&1; then
  echo "FAIL: the JACK server at $rate Hz did not come up"; cat "$work/jackd.log"; exit 1
fi
SONOLUX_REQUIRE_JACK=1 SONOLUX_EXPECT_JACK_RATE=$rate XDG_CONFIG_HOME="$work" \
  "$program" --gtest_filter='SynthesizerOnJack.ANoteHasTheSynthesizersPitchAtTheServersRate'

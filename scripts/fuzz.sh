#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer, with
# float-cast-overflow) and runs each for SECONDS (default 60), seeded from tests/fuzz/seeds/<name>.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET-NAME-PART]
# The GUI definition target builds real windows: a virtual X display is started for the run.
source "$(dirname "$0")/common.sh"
install_packages clang libclang-rt-14-dev
SECONDS_PER_TARGET="${1:-60}"
FILTER="${2:-}"
CC=clang CXX=clang++ build build-fuzz -DSONOLUX_FUZZ=ON -DSONOLUX_SANITIZE=address,undefined,float-cast-overflow \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
source "$ROOT/scripts/services.sh"
start_services
trap stop_services EXIT
status=0
for target in "$ROOT"/build-fuzz/bin/fuzz_*; do
  name="$(basename "$target")"
  [ -n "$FILTER" ] && [[ "$name" != *"$FILTER"* ]] && continue
  corpus="$ROOT/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$ROOT/tests/fuzz/seeds/${name#fuzz_}"
  echo "== $name for ${SECONDS_PER_TARGET}s"
  # Crash, leak and timeout inputs land beside the log, not in the source tree.
  if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$ROOT/build-fuzz/$name-" -print_final_stats=1 "$corpus" \
      $( [ -d "$seeds" ] && echo "$seeds" ) 2>"$ROOT/build-fuzz/$name.log"; then
    echo "FAILED: $name (see build-fuzz/$name.log)"; tail -40 "$ROOT/build-fuzz/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|Done' "$ROOT/build-fuzz/$name.log" | tail -3
  fi
done
exit $status

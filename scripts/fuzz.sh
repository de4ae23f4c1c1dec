#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET-NAME-PART]
source "$(dirname "$0")/common.sh"
install_packages clang libclang-rt-14-dev
SECONDS_PER_TARGET="${1:-60}"
FILTER="${2:-}"
CC=clang CXX=clang++ build build-fuzz -DSONOLUX_FUZZ=ON -DSONOLUX_SANITIZE=address,undefined \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
status=0
for target in "$ROOT"/build-fuzz/bin/fuzz_*; do
  name="$(basename "$target")"
  [ -n "$FILTER" ] && [[ "$name" != *"$FILTER"* ]] && continue
  corpus="$ROOT/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$ROOT/tests/fuzz/seeds/${name#fuzz_}"
  echo "== $name for ${SECONDS_PER_TARGET}s"
  if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>"$ROOT/build-fuzz/$name.log"; then
    echo "FAILED: $name (see build-fuzz/$name.log)"; tail -40 "$ROOT/build-fuzz/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$ROOT/build-fuzz/$name.log" | tail -2
  fi
done
exit $status

#!/usr/bin/env bash
# Loads the same dense 16-track file of 1,000,000 interleaved events with `sonolux --info` and with
# libsmf (smf_load), side by side, each under /usr/bin/time -v for its peak memory.
# Usage: bench/midi/compare_load.sh [BUILD_DIR] [RUNS]   (default build, 3 runs each)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-3}"
FILE="$BUILD/bench-data/dense_16x1M.mid"
mkdir -p "$(dirname "$FILE")"
[ -f "$FILE" ] || python3 "$HERE/make_dense_midi.py" "$FILE" 1000000 16

measure() {  # label, command...
  local label="$1"; shift
  local out err
  out="$(mktemp)"; err="$(mktemp)"
  /usr/bin/time -v "$@" >"$out" 2>"$err" || true
  local load rss cpu
  load="$(grep -E '^load_ms=' "$out" | cut -d= -f2)"
  rss="$(grep 'Maximum resident set size' "$err" | awk '{print $NF}')"
  # CPU seconds of the whole process: steadier than wall time when other work shares the cores.
  cpu="$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$err")"
  printf '%-16s load_ms=%-10s process_cpu_s=%-6s peak_rss_mb=%.1f\n' "$label" "$load" "$cpu" "$(echo "$rss / 1024" | bc -l)"
  rm -f "$out" "$err"
}

echo "file: $FILE ($(stat -c %s "$FILE") bytes)"
for i in $(seq "$RUNS"); do
  measure "sonolux --info" "$BUILD/bin/sonolux" --info "$FILE"
  measure "libsmf" "$BUILD/bin/smf_load" "$FILE"
done

#!/usr/bin/env bash
# The synthesizer's two speed ratios in one run:
#  1. `sonolux --render` of the benchmark corpus against fluidsynth (GM sound font, 16 voices, no
#     reverb or chorus), whole process each, alternating: ratio = sonolux time / fluidsynth time
#     (below 1: sonolux is faster), by wall clock and by CPU time (user + system, steadier on a busy
#     machine);
#  2. one second of the speed-test chord against the floor of the C library's sin() for the same
#     chord (bench_synth's BM_TestChordSecond / BM_SineFloor, CPU time).
# The corpus: sparse = data/demo.mid (3 tracks, 22 s); medium = 8 tracks of quarter-second notes,
# SONG_SECONDS long; dense = 16 such tracks (every voice busy). The load average is printed first:
# other work on the machine makes the wall-clock figures noisy.
# With BASELINE=path/to/an/older/sonolux, each song is also rendered by that build and the speed-up
# (its CPU time / this build's) printed, with whether the two WAV files are the same bytes.
# Usage: [BASELINE=...] bench/synth/speed_ratios.sh [BUILD_DIR (default build)] [SONG_SECONDS (120)]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-120}"
sonolux="$build/bin/sonolux"
bench="$build/bin/bench_synth"
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
for f in "$sonolux" "$bench"; do
  [ -x "$f" ] || { echo "no $f: build the sonolux and bench_synth targets first" >&2; exit 1; }
done
# The comparison needs FluidSynth and its General MIDI sound font: installed when missing.
source "$root/scripts/common.sh"
install_packages fluidsynth fluid-soundfont-gm

work="$(mktemp -d)"
base_cpu=()
trap 'rm -rf "$work"' EXIT
cp "$root/data/demo.mid" "$work/sparse.mid"
python3 "$here/compose_midi.py" dense "$work/medium.mid" "$seconds" 8
python3 "$here/compose_midi.py" dense "$work/dense.mid" "$seconds" 16

echo "load: $(uptime)"
# Sets wall and cpu (seconds) for one command writing $work/out.wav.
measure() {
  rm -f "$work/out.wav"
  /usr/bin/time -f "%e %U %S" -o "$work/time" timeout 600 "$@" >/dev/null 2>&1
  [ -s "$work/out.wav" ] || { echo "no output from: $*" >&2; exit 1; }
  local user sys
  read -r wall user sys < "$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf("%.2f", b > 0 ? a / b : 0) }'; }

baseline="${BASELINE:-}"
printf "%-7s %9s %9s %9s %9s %11s %10s  %s\n" song sonolux_s fluid_s son_cpu fluid_cpu wall_ratio cpu_ratio sonolux_wav_md5
for song in sparse medium dense; do
  measure "$sonolux" --render "$work/$song.mid" "$work/out.wav"
  swall=$wall scpu=$cpu
  sum=$(md5sum < "$work/out.wav" | cut -c1-12)
  if [ "$song" = medium ]; then medium_wall=$swall medium_cpu=$scpu; fi
  if [ -n "$baseline" ]; then
    measure "$baseline" --render "$work/$song.mid" "$work/out.wav"
    base_cpu[${#base_cpu[@]}]="$song $(ratio "$cpu" "$scpu") $([ "$(md5sum < "$work/out.wav" | cut -c1-12)" = "$sum" ] && echo same || echo DIFFERENT)"
  fi
  measure fluidsynth -ni -q -R 0 -C 0 -o synth.polyphony=16 -F "$work/out.wav" "$soundfont" "$work/$song.mid"
  printf "%-7s %9s %9s %9s %9s %11s %10s  %s\n" "$song" "$swall" "$wall" "$scpu" "$cpu" \
    "$(ratio "$swall" "$wall")" "$(ratio "$scpu" "$cpu")" "$sum"
  if [ "$song" = medium ]; then
    echo "medium song against fluidsynth-16, whole process: wall ratio $(ratio "$swall" "$wall"), cpu ratio $(ratio "$scpu" "$cpu") (goal <= 0.5)"
  fi
done
if [ -n "$baseline" ]; then
  for line in "${base_cpu[@]}"; do
    set -- $line
    echo "$1 song: baseline cpu / this build's cpu = $2 (bytes $3)"
  done
fi

"$bench" --benchmark_filter='BM_SineFloor|BM_TestChordSecond' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null > "$work/bench.csv"
awk -F, '
  /BM_SineFloor_median/ { floor = $4 }
  /BM_TestChordSecond_median/ { chord = $4 }
  END { printf "speed-test chord %.2f ms cpu, sin() floor %.2f ms cpu: ratio %.2f (goal <= 1.2)\n", chord, floor, chord / floor }
' "$work/bench.csv"

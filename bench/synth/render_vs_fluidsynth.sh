#!/usr/bin/env bash
# Renders the same dense 16-track file with `sonolux --render` and with fluidsynth (GM sound font,
# 16 voices, no reverb or chorus), alternating, and prints each run's real-time factor: seconds of
# audio written per second of wall-clock time.
# Usage: bench/synth/render_vs_fluidsynth.sh [BUILD_DIR (default build)] [SONG_SECONDS (60)] [ROUNDS (3)]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
rounds="${3:-3}"
sonolux="$build/bin/sonolux"
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -x "$sonolux" ] || { echo "no $sonolux: build the sonolux target first" >&2; exit 1; }
# The comparison needs FluidSynth and its General MIDI sound font: installed when missing.
source "$root/scripts/common.sh"
install_packages fluidsynth fluid-soundfont-gm

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/compose_midi.py" dense "$work/dense.mid" "$seconds"

# Prints "<audio seconds> <wall seconds> <cpu seconds> <factor>" for one command writing $work/out.wav.
measure() {
  rm -f "$work/out.wav"
  /usr/bin/time -f "%e %U %S" -o "$work/time" timeout 300 "$@" >/dev/null 2>&1
  local bytes wall user sys
  bytes=$(stat -c %s "$work/out.wav")
  read -r wall user sys < "$work/time"
  awk -v b="$bytes" -v w="$wall" -v u="$user" -v s="$sys" \
    'BEGIN { a = (b - 44) / 176400; printf "%7.2f %7.2f %7.2f %8.1f\n", a, w, u + s, a / (w > 0 ? w : 0.01) }'
}

echo "dense 16-track file, ${seconds} s of music; columns: audio_s wall_s cpu_s realtime_factor"
for round in $(seq "$rounds"); do
  printf "round %d  sonolux    " "$round"
  measure "$sonolux" --render "$work/dense.mid" "$work/out.wav"
  printf "round %d  fluidsynth " "$round"
  measure fluidsynth -ni -q -R 0 -C 0 -o synth.polyphony=16 -F "$work/out.wav" "$soundfont" "$work/dense.mid"
done

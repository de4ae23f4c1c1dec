#!/usr/bin/env bash
# Screenshot of a window that a test holds open for a moment (SONOLUX_DEMO_HOLD_MS), for looking at a
# test's scene while writing it. Screenshots of the program itself come from the real executable:
# scripts/take-screenshots.sh and tests/app/form_layout.sh.
#
# Usage: tests/support/demo_shot.sh SCENE [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE] [FILE]
#    or: tests/support/demo_shot.sh custom PROGRAM FILTER WIDTHxHEIGHT [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]
# SCENE: recorder, drums, loops, editor (FILE: the song), synthesizer, meters, umlauts. A size of
# "trim" takes the whole screen without its empty border. Runs under the test services (a private
# Xvfb display and JACK server); scenes at scale 2 get a virtual screen large enough for them.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
scene=${1:?usage: demo_shot.sh SCENE [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]}
shift
hold=5000 wait_s=4 file=""
case $scene in
  recorder) program=test_player_gui size=960x580 hold=4000 wait_s=3
    filter='RecorderWindowTest.ThroughAndPlayerNotesReachThePortAndThePianoDisplay' ;;
  drums) program=test_drums_gui size=1020x680 filter='DrumWindowTest.ScreenshotScene' ;;
  loops) program=test_loops_gui size=840x500 hold=6000 wait_s=11
    filter='LoopEditorTest.FourEntriesPlayWithThePositionAndTheLineOfTheEntryPlaying' ;;
  editor) program=test_editor_gui size=1000x660 hold=4000 wait_s=3
    filter='Languages/EditorWindowTest.DemoHoldsTheEditorForAScreenshot/LANGUAGE' ;;
  synthesizer) program=test_synth_gui size=trim hold=8000 wait_s=6
    filter='SynthesizerWindowTest.MovingTheTuningTrackBarBy12RaisesTheHeldTestNoteAnOctave' ;;
  meters) program=test_synth_gui size=trim hold=8000 wait_s=6
    filter='AudioSystems/SynthesizerMetersTest.TheDemoSongPlayedByTheRecorderToTheSynthesizerShowsLevelsAndVoices/alsa' ;;
  umlauts) program=test_paneo size=400x280 hold=3000 wait_s=2 filter='Demo.UmlautCaptionsAreShownAsUtf8' ;;
  custom) program=${1:?PROGRAM} filter=${2:?FILTER} size=${3:?WIDTHxHEIGHT}; shift 3 ;;
  *) echo "unknown scene $scene" >&2; exit 2 ;;
esac
build=${1:-build}
out=${2:-$scene.png}
language=${3:-en}
scale=${4:-1}
file=${5:-$here/data/demo.mid}
suffix=$language
[ "$scale" = 1 ] || suffix=${language}_scale2
filter=${filter//LANGUAGE/$suffix}
test -x "$build/bin/$program" || { echo "no $build/bin/$program: build the target $program first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/common.sh"
install_packages imagemagick
source "$here/scripts/services.sh"
start_services
big_xvfb=""
trap '[ -n "$big_xvfb" ] && kill "$big_xvfb" 2>/dev/null; stop_services' EXIT
if [ "$scale" != 1 ]; then
  display=120
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 2600x1500x24 -nolisten tcp >/dev/null 2>&1 &
  big_xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
  export DISPLAY=":${display}"
fi
SONOLUX_DEMO_HOLD_MS=$hold SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale SONOLUX_DEMO_FILE=$file \
  "$build/bin/$program" --gtest_filter="$filter" >/dev/null &
demo=$!
sleep "$wait_s"
if [ "$size" = trim ]; then
  import -window root -trim "$out"
else
  width=$(awk "BEGIN { print int(${size%x*} * $scale) }")
  height=$(awk "BEGIN { print int(${size#*x} * $scale) }")
  import -window root -crop "${width}x${height}+0+0" "$out"
fi
wait "$demo"
echo "$out"

#!/usr/bin/env bash
# Screenshots of the synthesizer window (a chord held on a shaped sound) or of the level meter and
# status windows (the demo song playing through the synthesizer from the recorder window), under
# the test services (a private JACK server) on a virtual screen large enough for uiScale 2.
# Usage: tests/synth/gui/screenshot.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE] [window|meters]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build}
out=${2:-synthesizer.png}
language=${3:-en}
scale=${4:-1}
what=${5:-window}
command -v import >/dev/null || apt-get install -y imagemagick
test -x "$build/bin/test_synth_gui" || { echo "no $build/bin/test_synth_gui: build the target test_synth_gui first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/services.sh"
start_services
# A screen of its own, large enough for the window at uiScale 2.
display=120
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 2600x1500x24 -nolisten tcp >/dev/null 2>&1 &
big_xvfb=$!
trap 'kill $big_xvfb 2>/dev/null; stop_services' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
export DISPLAY=":${display}"
if [ "$what" = meters ]; then
  filter='AudioSystems/SynthesizerMetersTest.TheDemoSongPlayedByTheRecorderToTheSynthesizerShowsLevelsAndVoices/alsa'
else
  filter='SynthesizerWindowTest.MovingTheTuningTrackBarBy12RaisesTheHeldTestNoteAnOctave'
fi
SONOLUX_DEMO_HOLD_MS=8000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale \
  "$build/bin/test_synth_gui" --gtest_filter="$filter" >/dev/null &
demo=$!
sleep 6
import -window root -trim "$out"
wait "$demo"
echo "$out"

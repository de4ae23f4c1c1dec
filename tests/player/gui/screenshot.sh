#!/usr/bin/env bash
# Screenshot of the recorder window with a held chord from its player (black) and middle C from an
# input (blue), under the test services (Xvfb and a private JACK server).
# Usage: tests/player/gui/screenshot.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build}
out=${2:-recorder.png}
language=${3:-en}
scale=${4:-1}
command -v import >/dev/null || apt-get install -y imagemagick
test -x "$build/bin/test_player_gui" || { echo "no $build/bin/test_player_gui: build the target test_player_gui first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/services.sh"
start_services
trap stop_services EXIT
SONOLUX_DEMO_HOLD_MS=4000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale \
  "$build/bin/test_player_gui" --gtest_filter='RecorderWindowTest.ThroughAndPlayerNotesReachThePortAndThePianoDisplay' >/dev/null &
demo=$!
sleep 3
width=$(awk "BEGIN { print int(960 * $scale) }")
height=$(awk "BEGIN { print int(580 * $scale) }")
import -window root -crop "${width}x${height}+0+0" "$out"
wait "$demo"
echo "$out"

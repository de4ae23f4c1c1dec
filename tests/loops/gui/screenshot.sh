#!/usr/bin/env bash
# Screenshot of the loop editor with four entries while it plays (position text and the line of
# the entry playing), under the test services (Xvfb and a private JACK server).
# Usage: tests/loops/gui/screenshot.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build}
out=${2:-loops.png}
language=${3:-en}
scale=${4:-1}
command -v import >/dev/null || apt-get install -y imagemagick
test -x "$build/bin/test_loops_gui" || { echo "no $build/bin/test_loops_gui: build the target test_loops_gui first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/services.sh"
start_services
trap stop_services EXIT
SONOLUX_DEMO_HOLD_MS=6000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale \
  "$build/bin/test_loops_gui" --gtest_filter='LoopEditorTest.FourEntriesPlayWithThePositionAndTheLineOfTheEntryPlaying' >/dev/null &
demo=$!
sleep 11
width=$(awk "BEGIN { print int(840 * $scale) }")
height=$(awk "BEGIN { print int(500 * $scale) }")
import -window root -crop "${width}x${height}+0+0" "$out"
wait "$demo"
echo "$out"

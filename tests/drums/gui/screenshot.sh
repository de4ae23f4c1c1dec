#!/usr/bin/env bash
# Screenshot of the drum window with the demonstration groove (two bars, a selection in red, the
# marker), under the test services (Xvfb and a private JACK server).
# Usage: tests/drums/gui/screenshot.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build}
out=${2:-drums.png}
language=${3:-en}
scale=${4:-1}
command -v import >/dev/null || apt-get install -y imagemagick
test -x "$build/bin/test_drums_gui" || { echo "no $build/bin/test_drums_gui: build the target test_drums_gui first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/services.sh"
start_services
trap stop_services EXIT
SONOLUX_DEMO_HOLD_MS=5000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale \
  "$build/bin/test_drums_gui" --gtest_filter='DrumWindowTest.ScreenshotScene' >/dev/null &
demo=$!
sleep 4
width=$(awk "BEGIN { print int(1020 * $scale) }")
height=$(awk "BEGIN { print int(680 * $scale) }")
import -window root -crop "${width}x${height}+0+0" "$out"
wait "$demo"
echo "$out"

#!/usr/bin/env bash
# Screenshot of the event editor over a real song, under the test services (Xvfb and a private JACK
# server).
# Usage: tests/editor/gui/screenshot.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE] [SONG.mid]
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build}
out=${2:-editor.png}
language=${3:-en}
scale=${4:-1}
song=${5:-$here/data/demo.mid}
command -v import >/dev/null || apt-get install -y imagemagick
test -x "$build/bin/test_editor_gui" || { echo "no $build/bin/test_editor_gui: build the target test_editor_gui first" >&2; exit 1; }
ROOT=$here
source "$here/scripts/services.sh"
start_services
trap stop_services EXIT
suffix=$language
[ "$scale" = 1 ] || suffix=${language}_scale2
SONOLUX_DEMO_HOLD_MS=4000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale SONOLUX_DEMO_FILE=$song \
  "$build/bin/test_editor_gui" --gtest_filter="Languages/EditorWindowTest.DemoHoldsTheEditorForAScreenshot/$suffix" >/dev/null &
demo=$!
sleep 3
width=$(awk "BEGIN { print int(1000 * $scale) }")
height=$(awk "BEGIN { print int(660 * $scale) }")
import -window root -crop "${width}x${height}+0+0" "$out"
wait "$demo"
echo "$out"

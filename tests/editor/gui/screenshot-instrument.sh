#!/usr/bin/env bash
# Screenshot of the instrument window showing C major fingered from the A string's third fret, on a
# private Xvfb large enough for uiScale 2.
# Usage: tests/editor/gui/screenshot-instrument.sh [BUILD_DIR] [OUT.png] [LANGUAGE] [SCALE]
set -euo pipefail
build=${1:-build}
out=${2:-instrument.png}
language=${3:-en}
scale=${4:-1}
command -v import >/dev/null || apt-get install -y imagemagick
command -v xdotool >/dev/null || apt-get install -y xdotool
command -v Xvfb >/dev/null || apt-get install -y xvfb
test -x "$build/bin/test_editor_gui" || { echo "no $build/bin/test_editor_gui: build the target test_editor_gui first" >&2; exit 1; }
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 2600x1200x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 50); do [ -s "$fdfile" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$fdfile")"
SONOLUX_DEMO_HOLD_MS=4000 SONOLUX_DEMO_LANGUAGE=$language SONOLUX_DEMO_SCALE=$scale \
  "$build/bin/test_editor_gui" --gtest_filter='*/InstrumentWindowTest.CMajorIsFingeredOnTheFretboardAndMarkedOnTheKeyboard/en_x1' >/dev/null &
demo=$!
sleep 3
window=$(xdotool search --name '^(Chords and scales|Akkorde und Tonleitern)$' | head -n1)
import -window "$window" "$out"
wait "$demo"
echo "$out"

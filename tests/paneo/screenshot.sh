#!/usr/bin/env bash
# Screenshot of a demo window (default: the form with German umlauts), taken under a private Xvfb
# display. Usage: tests/paneo/screenshot.sh [BUILD_DIR] [OUT.png] [TEST]
#   BUILD_DIR holds bin/test_paneo; TEST is a Demo test, e.g. NewControlsAreShown.
set -euo pipefail
build=${1:-build}
out=${2:-paneo-umlauts.png}
test=${3:-UmlautCaptionsAreShownAsUtf8}
for tool in Xvfb:xvfb import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y "${tool##*:}"
done
test -x "$build/bin/test_paneo" || { echo "no $build/bin/test_paneo: build the target test_paneo first" >&2; exit 1; }

display=":$((200 + $$ % 500))"
Xvfb "$display" -screen 0 640x400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display SONOLUX_DEMO_HOLD_MS=3000 "$build/bin/test_paneo" --gtest_filter="Demo.$test" >/dev/null &
demo=$!
sleep 2
DISPLAY=$display import -window root -crop 400x280+0+0 "$out"
wait "$demo"
echo "$out"

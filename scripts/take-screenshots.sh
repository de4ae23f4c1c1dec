#!/usr/bin/env bash
# Takes the screenshots the README and the AppStream metainfo show (docs/screenshots/*.png) from the
# real program, on a private Xvfb display, opening the windows as a user does: the recorder with the
# demo song playing, a drum groove clicked into the grid, a loop list of two songs.
# Not part of the test suite. Usage: scripts/take-screenshots.sh [BUILD-DIR] [OUT-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$(cd "${1:-$ROOT/build}" && pwd)/bin"
out="$(mkdir -p "${2:-$ROOT/docs/screenshots}" && cd "${2:-$ROOT/docs/screenshots}" && pwd)"
source "$ROOT/scripts/common.sh"
# ImageMagick shrinks the shots; only these scripts need it.
install_packages imagemagick
source "$ROOT/scripts/services.sh"
start_services
work=$(mktemp -d /tmp/sonolux-shots.XXXXXX)
songs=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work" "$songs"
  stop_services
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 SONOLUX_MIDI_API=none
[ -n "${SONOLUX_TEST_ASOUNDRC:-}" ] && export ALSA_CONFIG_PATH=$SONOLUX_TEST_ASOUNDRC
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# English texts, as the metainfo's captions.
printf 'language=en\n' >"$XDG_CONFIG_HOME/sonolux.ini"; mkdir -p "$XDG_CONFIG_HOME/ORVEX"
mv "$XDG_CONFIG_HOME/sonolux.ini" "$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
# The songs lie where the loop list shows them by their full names.
songs=/tmp/songs
rm -rf "$songs"; mkdir -p "$songs"
cp "$ROOT/data/demo.mid" "$songs/verse.mid"
cp "$ROOT/data/demo.mid" "$songs/chorus.mid"
cat >"$songs/two songs.loop" <<'X'
<?xml version="1.0" encoding="iso-8859-1"?>
<MIDI_LOOP BPM="96" START="1"><LOOP_ENTRY FILE_NAME="verse.mid" COUNTER="2"/><LOOP_ENTRY FILE_NAME="chorus.mid" COUNTER="4"/></MIDI_LOOP>
X

window() { xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
# Raised above the others (no window manager), then captured and made small.
shoot() {
  local w=$1 name=$2
  xdotool windowraise "$w"; sleep 0.7
  import -window "$w" "$work/shot.png"
  convert "$work/shot.png" -resize '800x800>' -strip -colors 128 "PNG8:$out/$name.png"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

"$bin/sonolux" "$songs/verse.mid" >"$work/log" 2>&1 &
pid=$!
tool=$(window 'Sonolux tools')
recorder=$(window 'MIDI Recorder')
xdotool windowmove "$recorder" 0 130
xdotool windowfocus --sync "$recorder" key ctrl+KP_Add; sleep 3
shoot "$recorder" recorder
xdotool windowfocus --sync "$recorder" key ctrl+KP_Add; sleep 1

# A groove: bass drum, snare and closed hi-hat rows, hits clicked on the grid.
xdotool windowfocus --sync "$tool" key ctrl+d
drums=$(window 'Drum Patterns')
xdotool windowraise "$drums"; xdotool windowfocus --sync "$drums"
voice() { click "$drums" 340 125; sleep 0.5; for _ in $(seq "$1"); do xdotool key Down; done; xdotool key Return; sleep 0.5; }
click "$drums" 88 567
voice 1; click "$drums" 88 567
voice 5; click "$drums" 88 567
for x in 212 602 700; do click "$drums" $x 200; done
for x in 407 797; do click "$drums" $x 218; done
for k in 0 1 2 3 4 5 6 7; do click "$drums" $((212 + k * 195 / 2)) 236; done
shoot "$drums" drums

# Two songs chained: the loop file handed to the running workbench, as a file manager does.
"$bin/sonolux" "$songs/two songs.loop"
loops=$(window 'Loop Editor')
sleep 2
shoot "$loops" loops
ls -l "$out"

#!/usr/bin/env bash
# Screenshots of the real workbench as a user meets it, in each language and colour scheme: the
# recorder playing data/demo.mid on the synthesizer, the synthesizer window with its level meter
# and status windows, the drum window playing a two-bar groove (opened as a document), and the
# event editor (opened with the recorder's button) playing the song.
# Windows are opened with the tool window's shortcuts, the play shortcut and mouse clicks (xdotool).
# Usage: look_shots.sh BIN_DIR DATA_DIR OUT_DIR [LANGUAGES] [SCHEMES] [SCALE]
# Needs an X display (scripts/services.sh) at 96 dpi, large enough for the scale (uiScale 2 wants
# about 2600x1600); PNG files go to OUT_DIR, named with "-x2" at uiScale 2.
set -u
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
out=$3
languages=${4:-"en de"}
schemes=${5:-"light dark"}
scale=${6:-1}
suffix=""
[ "$scale" != 1 ] && suffix="-x$scale"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
# ImageMagick turns the window dumps into PNG files; installed when missing.
bash -c "source '$here/../../scripts/common.sh' && install_packages imagemagick" || exit 1
# A loaded machine may bring the display up late.
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done
xdotool getmouselocation >/dev/null 2>&1 || { echo "no X display at '${DISPLAY:-}'"; exit 1; }

work=$(mktemp -d /tmp/sonolux-look.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 SONOLUX_MIDI_API=none
[ -n "${SONOLUX_TEST_ASOUNDRC:-}" ] && export ALSA_CONFIG_PATH=$SONOLUX_TEST_ASOUNDRC
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ORVEX" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cp "$data/demo.mid" "$work/demo.mid"
python3 "$here/make_groove.py" "$work/groove.drum"

caption_of() { grep -o "<form name=\"$2\" caption=\"[^\"]*\"" "$data/sonolux.$1.gui" | sed 's/.*caption="//; s/"$//'; }
window_of() {
  local w
  for _ in $(seq 300); do
    w=$(xdotool search --name "^$1( - .*)?\$" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
key_to() { xdotool windowraise "$1"; xdotool windowfocus --sync "$1" 2>/dev/null; xdotool key --clearmodifiers "$2"; }
# Places in a window are given at uiScale 1.
click_in() { xdotool windowraise "$1"; xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)) click 1; }
shoot() {
  xdotool windowraise "$1"
  sleep 0.4
  xwd -id "$1" -silent | convert xwd:- "$out/$2.png" && echo "shot: $out/$2.png"
}

for lang in $languages; do
  for scheme in $schemes; do
    printf '[]\nlanguage=%s\ncolorScheme=%s\nuiScale=%s\n' "$lang" "$scheme" "$scale" >"$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
    tag=$lang-$scheme$suffix
    (cd "$work" && exec "$bin/sonolux" demo.mid >"$work/log" 2>&1) &
    pid=$!
    recorder=$(window_of "$(caption_of "$lang" MIDIrecorderWindow)") || { echo "no recorder"; cat "$work/log"; exit 1; }
    tool=$(window_of "$(caption_of "$lang" ToolBarWindow)")
    sleep 0.5
    key_to "$recorder" ctrl+KP_Add
    sleep 3
    shoot "$recorder" "recorder-$tag"
    shoot "$tool" "toolwindow-$tag"
    key_to "$tool" ctrl+s
    synth=$(window_of "$(caption_of "$lang" MIDIsynthesizerWindow)")
    sleep 1.5
    shoot "$synth" "synthesizer-$tag"
    meter=$(window_of "Main Level") && shoot "$meter" "meter-$tag"
    status=$(window_of "Status") && shoot "$status" "status-$tag"
    key_to "$recorder" ctrl+KP_Add
    sleep 0.5

    # The drum pattern as a document handed to the running program.
    (cd "$work" && "$bin/sonolux" groove.drum >/dev/null 2>&1)
    drums=$(window_of "$(caption_of "$lang" MIDIdrumWindow)")
    sleep 0.5
    key_to "$drums" ctrl+KP_Add
    sleep 2.3
    shoot "$drums" "drums-$tag"
    key_to "$drums" ctrl+KP_Add
    sleep 0.5

    # The editor from the recorder's "Edit events" button (third of the lower row), playing.
    click_in "$recorder" 460 503
    editor=$(window_of "$(caption_of "$lang" MIDIeditorWindow)") || echo "no editor"
    if [ -n "${editor:-}" ]; then
      sleep 0.5
      click_in "$editor" 70 631
      sleep 2
      shoot "$editor" "editor-$tag"
      click_in "$editor" 70 631
      key_to "$editor" Escape
    fi
    sleep 0.5
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
  done
done

#!/usr/bin/env bash
# The event editor opened in the real program the way a user opens it: `sonolux SONG.mid` (the
# recorder window with the song), then the recorder's "Edit events" button. Prints the time from the
# click until the editor's window is on the screen, the program's peak memory (/usr/bin/time -v),
# and the time of a click on a row and of Page Down there. With OUT_DIR, screenshots of the editor
# (just opened, scrolled to the middle with a range selected) go there.
# Needs an X display (scripts/services.sh start_services) and xdotool; ImageMagick for screenshots.
# Usage: bench/editor/open_in_program.sh BUILD_DIR SONG.mid [OUT_DIR] [LANGUAGE]
set -u
bin=$(cd "$1/bin" && pwd)
song=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=${3:-}
lang=${4:-en}
stem=$(basename "$song" .mid)
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
[ -n "$out" ] && mkdir -p "$out"
work=$(mktemp -d /tmp/sonolux-editor-bench.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 SONOLUX_MIDI_API=none
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ORVEX" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[]\nlanguage=%s\n' "$lang" >"$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

caption_of() { grep -o "<form name=\"$1\" caption=\"[^\"]*\"" "$data/sonolux.$lang.gui" | sed 's/.*caption="//; s/"$//'; }
window_of() {  # name, tries of 50 ms
  local w
  for _ in $(seq "${2:-600}"); do
    w=$(xdotool search --onlyvisible --name "^$1( - .*)?\$" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}
now_ms() { date +%s%3N; }
shoot() {
  [ -z "$out" ] && return 0
  xdotool windowraise "$1"
  sleep 0.5
  xwd -id "$1" -silent | convert xwd:- "$out/$2.png" && echo "shot: $out/$2.png"
}

${SONOLUX_BENCH_WRAP:-/usr/bin/time -v -o $work/time} "$bin/sonolux" "$song" >"$work/log" 2>&1 &
pid=$!
recorder=$(window_of "$(caption_of MIDIrecorderWindow)") || { echo "no recorder"; cat "$work/log"; exit 1; }
sleep 1
xdotool windowraise "$recorder"
xdotool mousemove --window "$recorder" 460 503
t0=$(now_ms)
xdotool click 1
editor=$(window_of "$(caption_of MIDIeditorWindow)" 1200) || { echo "no editor"; exit 1; }
t1=$(now_ms)
# The window is mapped; the first draw follows in the same dispatch. An input event answered
# means the window thread is free again.
xdotool mousemove --window "$editor" 700 20
xdotool getmouselocation >/dev/null
t2=$(now_ms)
echo "song: $song"
echo "open_editor_ms=$((t1 - t0)) (click to window on screen)"
echo "open_editor_responsive_ms=$((t2 - t0))"
shoot "$editor" "editor-$stem-open-$lang"
# A click on the third row, then Page Down five times, each answered before the next.
xdotool windowraise "$editor"
t0=$(now_ms)
xdotool mousemove --window "$editor" 200 125 click 1
xdotool key --window "$editor" Page_Down Page_Down Page_Down Page_Down Page_Down
xdotool getmouselocation >/dev/null
t1=$(now_ms)
echo "click_and_5_page_down_ms=$((t1 - t0)) (xdotool round trips included)"
# Scroll to the middle with the scroll bar (a click in its track pages; End then Page Up), select a
# range with Shift+click.
xdotool key --window "$editor" End
xdotool mousemove --window "$editor" 200 200 click 1
xdotool keydown shift mousemove --window "$editor" 200 400 click 1 keyup shift
sleep 0.3
shoot "$editor" "editor-$stem-range-$lang"
xdotool windowfocus --sync "$editor" 2>/dev/null
xdotool key --clearmodifiers Escape
sleep 1
# The program itself ends (not the time command that measures it), so that its figures are written.
kill $(pgrep -P "$pid") 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
grep -E "Maximum resident|Elapsed" "$work/time" | sed 's/^\s*/program: /'

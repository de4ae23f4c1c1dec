#!/usr/bin/env bash
# The real workbench on an X display, driven like a user with xdotool:
#  1. the tool window's Ctrl shortcuts open their windows (checked by window title; the titles are
#     the form captions of the English GUI file, and a tool whose form the file lacks is not built);
#  2. `sonolux FILE` while an instance runs: it exits 0 and the running instance opens a recorder
#     that reads FILE;
#  3. Ctrl+keypad-plus starts and stops playback in the recorder in the foreground (with the test
#     services' audio device only);
#  4. the language box switches the next start between English and German.
# Usage: workbench_windows.sh BIN_DIR DATA_DIR
# Exit 77 (skipped) without a display, unless SONOLUX_REQUIRE_DISPLAY says one was promised.
# SONOLUX_SHOT_DIR: when set, xwd dumps of the tool window in both languages are left there.
set -u
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)

if [ -z "${DISPLAY:-}" ] || ! xdotool getmouselocation >/dev/null 2>&1; then
  if [ -n "${SONOLUX_REQUIRE_DISPLAY:-}" ]; then echo "FAIL: no X display at '${DISPLAY:-}'"; exit 1; fi
  echo "skipped: no X display"; exit 77
fi

work=$(mktemp -d /tmp/sonolux-workbench.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8
# The synthesizer's audio goes into the test JACK server when the test services run.
[ -n "${SONOLUX_TEST_ASOUNDRC:-}" ] && export ALSA_CONFIG_PATH=$SONOLUX_TEST_ASOUNDRC
unset LC_ALL LC_MESSAGES
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pid=""
failures=0

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Window ids whose title is exactly $1, or $1 followed by " - " and a file name (a recorder with a song).
windows() { xdotool search --name "^$1( - .*)?\$" 2>/dev/null; }
count() { windows "$1" | wc -l; }
# Waits until $2 windows titled $1 exist (at most ~20 s).
wait_count() {
  for _ in $(seq 200); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  return 1
}
caption_of() { grep -o "<form name=\"$1\" caption=\"[^\"]*\"" "$data/sonolux.en.gui" | sed 's/.*caption="//; s/"$//'; }

start() {
  "$bin/sonolux" "$@" >"$work/log" 2>&1 &
  pid=$!
}
# Asks the tool window titled $1 to close (Escape closes a popup) and waits for the program to end.
stop() {
  local w
  w=$(windows "$1" | head -1)
  [ -n "$w" ] && xdotool windowfocus --sync "$w" key Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "closing '$1' did not end the program"; kill "$pid"; fi
  wait "$pid" 2>/dev/null
  local status=$?
  # A sanitized build reports its findings by its exit status.
  [ "$status" -eq 0 ] || { fail "the program ended with status $status"; cat "$work/log"; }
  pid=""
}
focus_and_key() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}

# --- 1. shortcuts ---
start
wait_count "Sonolux tools" 1 || { cat "$work/log"; fail "the tool window did not appear"; exit 1; }
tool=$(windows "Sonolux tools" | head -1)
# The device dialog comes before the synthesizer window: with the synthesizer's meter windows up, the
# modal dialog does not get the Escape key under Xvfb without a window manager.
for entry in "ctrl+r MIDIrecorderWindow" "ctrl+d MIDIdrumWindow" "ctrl+l MIDIloopEditor" \
             "ctrl+m MIDIdeviceDialog" "ctrl+s MIDIsynthesizerWindow"; do
  key=${entry% *}
  form=${entry#* }
  title=$(caption_of "$form")
  if [ -z "$title" ]; then echo "not in this build: $form ($key)"; continue; fi
  before=$(count "$title")
  focus_and_key "$tool" "$key"
  if wait_count "$title" $((before + 1)); then
    echo "ok: $key opened '$title'"
  else
    fail "$key did not open a window titled '$title'"
  fi
  # The device dialog is modal: Escape cancels it before the next key (sent again while the dialog
  # is still there: without a window manager the focus may arrive late).
  if [ "$form" = MIDIdeviceDialog ]; then
    for _ in $(seq 10); do
      w=$(windows "$title" | head -1)
      [ -z "$w" ] && break
      focus_and_key "$w" Escape
      sleep 0.5
    done
    [ "$(count "$title")" -eq 0 ] || fail "Escape did not close '$title'"
  fi
done

# --- 2. a second start hands its document over ---
recorder=$(caption_of MIDIrecorderWindow)
song="$work/a song.mid"
cp "$data/demo.mid" "$song"
touch -a -d 2001-01-01 "$song"
before=$(count "$recorder")
t0=$(date +%s%N)
(cd "$work" && timeout 10 "$bin/sonolux" "a song.mid" >"$work/second.log" 2>&1)
status=$?
t1=$(date +%s%N)
echo "second start: exit $status after $(( (t1 - t0) / 1000000 )) ms"
[ "$status" -eq 0 ] || { cat "$work/second.log"; fail "the second start exited with $status"; }
if wait_count "$recorder" $((before + 1)); then
  echo "ok: the running instance opened a recorder"
else
  fail "no new '$recorder' window after the hand-over"
fi
kill -0 "$pid" 2>/dev/null || fail "the first instance is gone"
# The song was read (its access time moved), unless the file system keeps no access times.
if ! findmnt -no OPTIONS -T "$work" 2>/dev/null | grep -q noatime; then
  for _ in $(seq 50); do [ "$(stat -c %X "$song")" -gt 1000000000 ] && break; sleep 0.1; done
  [ "$(stat -c %X "$song")" -gt 1000000000 ] || fail "the running instance did not read the song"
fi

# --- 3. the play shortcut goes to the recorder in the foreground ---
# Its play button (x 316..428, y 10..36 of the form) reads "Stop" while playing: the pixels there
# change when playback starts and return when it stops.
button_pixels() {
  local dump=$work/window.xwd header ncolors bpl offset y
  xwd -id "$1" -silent >"$dump"
  read -r header < <(od -An -tu4 --endian=big -j0 -N4 "$dump")
  read -r bpl < <(od -An -tu4 --endian=big -j48 -N4 "$dump")
  read -r ncolors < <(od -An -tu4 --endian=big -j76 -N4 "$dump")
  offset=$((header + ncolors * 12))
  for y in $(seq 10 36); do
    dd if="$dump" bs=1 skip=$((offset + y * bpl + 316 * 4)) count=$((112 * 4)) status=none
  done | md5sum
}
if [ -n "${SONOLUX_TEST_ASOUNDRC:-}" ] && ! jack_lsp >/dev/null 2>&1; then
  if [ -n "${SONOLUX_REQUIRE_JACK:-}" ]; then fail "the JACK server of the test services does not answer"
  else echo "play shortcut not checked: no JACK server"; fi
elif [ -n "${SONOLUX_TEST_ASOUNDRC:-}" ]; then
  newest=$(windows "$recorder" | tail -1)
  xdotool windowfocus --sync "$newest"
  sleep 0.5
  idle=$(button_pixels "$newest")
  focus_and_key "$newest" ctrl+KP_Add
  sleep 1
  playing=$(button_pixels "$newest")
  focus_and_key "$newest" ctrl+KP_Add
  sleep 1
  stopped=$(button_pixels "$newest")
  if [ "$idle" != "$playing" ] && [ "$idle" = "$stopped" ]; then
    echo "ok: Ctrl+keypad-plus started and stopped the foreground recorder"
  else
    fail "the play shortcut did not start and stop the foreground recorder"
  fi
else
  echo "play shortcut not checked: no audio device for the synthesizer (run under scripts/services.sh)"
fi
stop "Sonolux tools"

# --- 4. the language box takes effect at the next start ---
ini="$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
rm -f "$ini"
shoot() { [ -n "${SONOLUX_SHOT_DIR:-}" ] && sleep 0.5 && xwd -id "$1" -silent >"$SONOLUX_SHOT_DIR/$2.xwd"; return 0; }
click_language_box() {
  # The box sits at the start of the second row of the form (96 dpi, scale 1 under Xvfb).
  xdotool mousemove --window "$1" 18 66 click 1
  sleep 0.3
}
# A first start under an English locale shows English with the box cleared: a click stores German,
# the next start is German with the box checked, and a click there stores English again.
for step in "Sonolux tools:de" "Sonolux Werkzeuge:en" "Sonolux tools:"; do
  title=${step%:*}
  expect=${step#*:}
  start
  if ! wait_count "$title" 1; then
    fail "expected the tool window '$title' (settings: $(cat "$ini" 2>/dev/null | tr '\n' ' '); windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ','))"
    cat "$work/log"
    kill "$pid"; wait "$pid" 2>/dev/null; pid=""
    break
  fi
  w=$(windows "$title" | head -1)
  echo "ok: started as '$title'"
  shoot "$w" "toolwindow-${expect:-final}"
  if [ -n "$expect" ]; then
    click_language_box "$w"
    grep -qx "language=$expect" "$ini" 2>/dev/null || fail "the language box did not store '$expect' ($(cat "$ini" 2>/dev/null | tr '\n' ' '))"
  fi
  stop "$title"
done

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)"; cat "$work/log"
exit 1

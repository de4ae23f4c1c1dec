#!/usr/bin/env bash
# Closing the real workbench with unsaved work, driven with xdotool on an X display and the test
# services' JACK server, in English and in German:
#  1. a take recorded in a recorder from a JACK source (jack_midiseq playing three notes), and one
#     hit drawn in a drum window (Add row, a click into the grid);
#  2. closing the tool window (Escape) asks the recorder's question; Cancel (Escape) keeps the
#     program, the recorder and the drum window;
#  3. closing again: Yes, the save dialog, a name typed without extension; the drum window's
#     question, Yes, a name; the program ends with status 0, and the files hold the take and the hit;
#  4. a drum window that plays while the tool window is closed (its question answered Yes): the
#     program ends with status 0 (run it from a sanitized build to have its reports fail this).
# Usage: close_workbench.sh BIN_DIR DATA_DIR
# Exit 77 (skipped) without a display or JACK server, unless the test services promised them.
# SONOLUX_SHOT_DIR: screenshots of the questions are left there (PNG with ImageMagick, else xwd).
set -u
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)

if [ -z "${DISPLAY:-}" ] || ! xdotool getmouselocation >/dev/null 2>&1; then
  if [ -n "${SONOLUX_REQUIRE_DISPLAY:-}" ]; then echo "FAIL: no X display at '${DISPLAY:-}'"; exit 1; fi
  echo "skipped: no X display"; exit 77
fi
if ! jack_lsp >/dev/null 2>&1; then
  if [ -n "${SONOLUX_REQUIRE_JACK:-}" ]; then echo "FAIL: the JACK server does not answer"; exit 1; fi
  echo "skipped: no JACK server"; exit 77
fi

work=$(mktemp -d /tmp/sonolux-close.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
# No audio device: the synthesizer stays silent, the MIDI ports are JACK's.
export SONOLUX_AUDIO_DEVICE=sonolux_no_such_device
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ORVEX" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pid=""
keys=""
failures=0

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$keys" ] && kill "$keys" 2>/dev/null && wait "$keys" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

windows() { xdotool search --name "^$1\$" 2>/dev/null; }
count() { windows "$1" | wc -l; }
wait_count() {
  for _ in $(seq 200); do [ "$(count "$1")" -eq "$2" ] && return 0; sleep 0.1; done
  return 1
}
focus_and_key() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}
shoot() {
  [ -n "${SONOLUX_SHOT_DIR:-}" ] || return 0
  sleep 0.5
  if command -v import >/dev/null 2>&1; then import -window root "$SONOLUX_SHOT_DIR/$1.png"
  else xwd -root -silent >"$SONOLUX_SHOT_DIR/$1.xwd"; fi
}
# Types a file name into the file chooser titled $1 (its name field has the focus) and presses Enter.
# The chooser starts in the music folder, here $HOME; a bare name keeps its path completion out of
# the way.
save_as() {
  wait_count "$1" 1 || { fail "no save dialog '$1'"; return 1; }
  local w
  w=$(windows "$1" | head -1)
  xdotool windowfocus --sync "$w" 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers End shift+Home BackSpace
  xdotool type --delay 20 "$2"
  sleep 0.3
  xdotool key Return
  wait_count "$1" 0 || fail "the save dialog '$1' stayed"
}
# Presses $2 in the question titled $1 until it is gone (without a window manager the focus may
# arrive late).
answer() {
  local box
  for _ in $(seq 10); do
    box=$(windows "$1" | tail -1)
    [ -z "$box" ] && return 0
    [ "$(count "$1")" -lt "$3" ] && return 0
    focus_and_key "$box" "$2"
    sleep 0.7
  done
  fail "the question '$1' did not take $2"
}
# The program ends by itself within ~10 s; its exit status must be 0.
wait_exit() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1: the program did not end"
    xdotool search --name . getwindowname %@ 2>/dev/null | sort | uniq -c
    kill "$pid"
  fi
  wait "$pid" 2>/dev/null
  local status=$?
  pid=""
  [ "$status" -eq 0 ] || { fail "$1: the program ended with status $status"; cat "$work/log"; }
  if grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error:' -e 'ERROR: LeakSanitizer' "$work/log"; then
    fail "$1: sanitizer report"; cat "$work/log"
  fi
}
# Note-ons (velocity > 0) in a Standard MIDI File.
note_ons() {
  python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
count, pos = 0, 14
while pos + 8 <= len(data):
    length = int.from_bytes(data[pos + 4:pos + 8], 'big')
    chunk, pos = data[pos + 8:pos + 8 + length], pos + 8 + length
    i, status = 0, 0
    while i < len(chunk):
        while chunk[i] & 0x80: i += 1
        i += 1
        if chunk[i] & 0x80: status = chunk[i]; i += 1
        kind = status & 0xF0
        if status == 0xFF:
            i += 1
            n = 0
            while True:
                b = chunk[i]; i += 1; n = (n << 7) | (b & 0x7F)
                if not b & 0x80: break
            i += n
        elif status in (0xF0, 0xF7):
            n = 0
            while True:
                b = chunk[i]; i += 1; n = (n << 7) | (b & 0x7F)
                if not b & 0x80: break
            i += n
        elif kind in (0xC0, 0xD0): i += 1
        else:
            if kind == 0x90 and chunk[i + 1] > 0: count += 1
            i += 2
print(count)
EOF
}

# The JACK source: three notes every half second.
jack_midiseq sonolux-keys 22050 0 60 3000 7000 64 3000 14000 67 3000 >/dev/null 2>&1 &
keys=$!
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^sonolux-keys:' && break; sleep 0.1; done

# Positions in the windows (scale 1 under Xvfb): the recorder's record button, the drum window's Add
# row button and the first cell of its grid.
record_x=${SONOLUX_RECORD_X:-683} record_y=${SONOLUX_RECORD_Y:-23}
addrow_x=${SONOLUX_ADDROW_X:-88} addrow_y=${SONOLUX_ADDROW_Y:-567}
cell_x=${SONOLUX_CELL_X:-260} cell_y=${SONOLUX_CELL_Y:-196}

for language in en de; do
  echo "language=$language" >"$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
  tool_title=$(grep -o '<form name="ToolBarWindow" caption="[^"]*"' "$data/sonolux.$language.gui" | sed 's/.*caption="//; s/"$//')
  recorder_title=$(grep -o '<form name="MIDIrecorderWindow" caption="[^"]*"' "$data/sonolux.$language.gui" | sed 's/.*caption="//; s/"$//')
  drum_title=$(grep -o '<form name="MIDIdrumWindow" caption="[^"]*"' "$data/sonolux.$language.gui" | sed 's/.*caption="//; s/"$//')
  drum_box=$(grep -o '<string id="334" caption="[^"]*"' "$data/sonolux.$language.gui" | sed 's/.*caption="//; s/"$//')
  save_title=$(grep -o '<string id="321" caption="[^"]*"' "$data/sonolux.$language.gui" | sed 's/.*caption="//; s/"$//')
  recorder_box="MIDI Recorder"
  out=$HOME

  # --- 1. a take and a hit ---
  "$bin/sonolux" >"$work/log" 2>&1 &
  pid=$!
  wait_count "$tool_title" 1 || { cat "$work/log"; fail "$language: no tool window"; break; }
  tool=$(windows "$tool_title" | head -1)
  focus_and_key "$tool" ctrl+r
  wait_count "$recorder_title" 1 || fail "$language: no recorder"
  recorder=$(windows "$recorder_title" | head -1)
  xdotool windowfocus --sync "$recorder"
  click_at "$recorder" "$record_x" "$record_y"
  sleep 1.5
  click_at "$recorder" "$record_x" "$record_y"
  focus_and_key "$tool" ctrl+d
  wait_count "$drum_title" 1 || fail "$language: no drum window"
  drum=$(windows "$drum_title" | head -1)
  xdotool windowfocus --sync "$drum"
  click_at "$drum" "$addrow_x" "$addrow_y"
  click_at "$drum" "$cell_x" "$cell_y"
  shoot "close-work-$language"

  # --- 2. close, Cancel ---
  focus_and_key "$tool" Escape
  if [ "$recorder_box" = "$recorder_title" ]; then boxes=2; else boxes=1; fi
  if wait_count "$recorder_box" "$boxes"; then
    echo "ok ($language): closing asks the recorder's question"
    shoot "close-recorder-question-$language"
    answer "$recorder_box" Escape "$boxes"
    wait_count "$recorder_box" $((boxes - 1)) || fail "$language: Cancel did not close the question"
    sleep 1
    if kill -0 "$pid" 2>/dev/null && [ "$(count "$tool_title")" -eq 1 ] && [ "$(count "$recorder_title")" -eq 1 ] &&
       [ "$(count "$drum_title")" -eq 1 ]; then
      echo "ok ($language): Cancel kept the program, the recorder and the drum window"
    else
      fail "$language: Cancel did not keep everything"
    fi
  else
    fail "$language: closing the tool window asked nothing"
  fi

  # --- 3. close, Yes and Yes ---
  if kill -0 "$pid" 2>/dev/null; then
    focus_and_key "$tool" Escape
    wait_count "$recorder_box" "$boxes" || fail "$language: no recorder question the second time"
    answer "$recorder_box" Return "$boxes"
    save_as "$save_title" "take-$language"
    if wait_count "$drum_box" 1; then
      shoot "close-drum-question-$language"
      answer "$drum_box" Return 1
      save_as "$save_title" "beat-$language"
    else
      fail "$language: no drum question"
    fi
    wait_exit "$language close"
    if [ -f "$out/take-$language.mid" ] && [ "$(note_ons "$out/take-$language.mid")" -gt 0 ]; then
      echo "ok ($language): take.mid holds $(note_ons "$out/take-$language.mid") recorded notes"
    else
      fail "$language: take.mid is missing or holds no notes ($(ls "$out"))"
    fi
    if [ -f "$out/beat-$language.drum" ] && [ "$(note_ons "$out/beat-$language.drum")" -eq 1 ]; then
      echo "ok ($language): beat.drum holds the hit"
    else
      fail "$language: beat.drum is missing or does not hold one hit ($(ls "$out"))"
    fi
  fi
  [ -n "$pid" ] && { kill "$pid"; wait "$pid" 2>/dev/null; pid=""; }
done

# --- 4. closing while the drum window plays ---
echo "language=en" >"$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
"$bin/sonolux" >"$work/log" 2>&1 &
pid=$!
if wait_count "Sonolux tools" 1; then
  tool=$(windows "Sonolux tools" | head -1)
  focus_and_key "$tool" ctrl+d
  wait_count "Drum Patterns" 1 || fail "playing: no drum window"
  drum=$(windows "Drum Patterns" | head -1)
  xdotool windowfocus --sync "$drum"
  click_at "$drum" "$addrow_x" "$addrow_y"
  click_at "$drum" "$cell_x" "$cell_y"
  focus_and_key "$drum" ctrl+KP_Add
  sleep 1.5
  focus_and_key "$tool" Escape
  if wait_count "Drum pattern" 1; then
    answer "Drum pattern" Return 1
    save_as "Save file as" "playing"
  else
    fail "playing: no drum question"
  fi
  wait_exit "closing while the drum window plays"
  [ "$failures" -eq 0 ] && echo "ok: closing while the drum window played ended with status 0"
else
  fail "playing: no tool window"
fi

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)"
exit 1

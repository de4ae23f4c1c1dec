#!/usr/bin/env bash
# Closing the real workbench with unsaved work, driven with xdotool as a user does it, in English
# and in German, on an X screen of its own and the test services' JACK server:
#  1. Ctrl+R opens a recorder, its Record button records notes from a JACK source (jack_midiseq),
#     Record again stops; Ctrl+D opens a drum window, Add row and a click into the grid draw a hit;
#  2. closing the tool window (Escape) asks the recorder's question; Cancel keeps the program, the
#     recorder and the drum window;
#  3. closing again: the recorder's question, Yes, a name in the save dialog; the drum window's
#     question, Yes, and the save dialog cancelled: the program keeps running with the drum window;
#  4. closing again: no question for the saved take; the drum window's question, Yes, a name; the
#     program ends with status 0, and the files hold the take and the hit;
#  5. a drum window that plays while the tool window is closed (its question answered Yes, saved):
#     the program ends with status 0 (run from a sanitized build, a sanitizer report fails this).
# Usage: close_workbench.sh BIN_DIR DATA_DIR [LANGUAGES]   (default "en de")
# Exit 77 (skipped) without Xvfb/xdotool or a JACK server, unless the test services promised them.
# SONOLUX_SHOT_DIR: screenshots of the work and of the questions are left there (PNG).
# SONOLUX_KEEP_WORK: the program's home, settings and saved files are kept and their folder named.
set -u
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
languages=${3:-en de}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/forms_xdo.sh
source "$here/../support/forms_xdo.sh"

for tool in Xvfb xdotool xwd python3; do
  if ! command -v $tool >/dev/null; then
    [ -n "${SONOLUX_REQUIRE_TOOLS:-}" ] && { echo "FAIL: $tool is missing"; exit 1; }
    echo "skipped: $tool is missing"; exit 77
  fi
done
if ! jack_lsp >/dev/null 2>&1; then
  if [ -n "${SONOLUX_REQUIRE_JACK:-}" ]; then echo "FAIL: the JACK server does not answer"; exit 1; fi
  echo "skipped: no JACK server"; exit 77
fi

work=$(mktemp -d /tmp/sonolux-close.XXXXXX)
pid=""
keys=""
failures=0
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$keys" ] && kill "$keys" 2>/dev/null && wait "$keys" 2>/dev/null
  stop_private_display
  [ -n "${SONOLUX_KEEP_WORK:-}" ] && echo "work kept in $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Other tests' windows on the shared display would take the focus the keys need.
private_display || { echo "FAIL: the private X display did not come up"; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
# No audio device: the synthesizer stays silent; the drum window plays to the first JACK MIDI port.
export SONOLUX_AUDIO_DEVICE=sonolux_no_such_device
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ORVEX" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export FORMS_DUMP=$work/dump

shoot() {
  [ -n "${SONOLUX_SHOT_DIR:-}" ] || return 0
  mkdir -p "$SONOLUX_SHOT_DIR"
  sleep 0.5
  if command -v convert >/dev/null 2>&1; then xwd -root -silent | convert xwd:- "$SONOLUX_SHOT_DIR/$1.png"
  else xwd -root -silent >"$SONOLUX_SHOT_DIR/$1.xwd"; fi
}

# The program with a fresh dump folder; waits for the tool window.
start_program() {
  rm -rf "$FORMS_DUMP"
  mkdir -p "$FORMS_DUMP"
  printf 'language=%s\n' "$1" >"$XDG_CONFIG_HOME/ORVEX/sonolux.ini"
  SONOLUX_LAYOUT_DUMP=$FORMS_DUMP "$bin/sonolux" >"$work/log" 2>&1 &
  pid=$!
  wait_form ToolBarWindow || { cat "$work/log"; fail "$1: no tool window"; return 1; }
}

# Adds a file name to the folder the save dialog shows in its name field (it starts in the music
# folder, here $HOME) and presses Enter. The name is typed after the folder: a name typed into the
# emptied field would be completed against the working folder by the toolkit's chooser.
save_as() {
  local w
  wait_other_window "$1" || { fail "no save dialog '$1'"; return 1; }
  w=$(other_window "$1")
  xdotool windowfocus --sync "$w" 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers End
  xdotool type --delay 20 "/$2"
  sleep 0.3
  xdotool key --clearmodifiers Return
  for _ in $(seq 50); do xdotool getwindowname "$w" >/dev/null 2>&1 || return 0; sleep 0.1; done
  fail "the save dialog '$1' stayed"
}

# A question box titled $1 comes; screenshot $3 is taken; key $2 answers it.
question() {
  if ! wait_other_window "$1" 100; then fail "$lang: no question '$1'"; return 1; fi
  [ -n "${3:-}" ] && shoot "$3"
  answer_window "$1" "$2" || { fail "$lang: the question '$1' did not take $2"; return 1; }
}

no_question() {
  sleep 1.5
  if other_window "$1" >/dev/null; then fail "$lang: unexpected question '$1' ($2)"; answer_window "$1" Escape; fi
}

still_running() {
  sleep 1
  local missing=""
  kill -0 "$pid" 2>/dev/null || missing="the program"
  for form in "$@"; do [ -n "$(form_window "$form")" ] || missing="$missing $form"; done
  if [ -z "$missing" ]; then echo "ok ($lang): $step kept the program and $*"
  else fail "$lang: after $step, gone: $missing"; fi
}

# The program ends by itself; its exit status must be 0 and its log free of sanitizer reports.
wait_exit() {
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1: the program did not end"; shoot "not-ended"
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

# Note-ons (velocity > 0) in a Standard MIDI File (a .drum file is one too).
note_ons() {
  python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
count, pos = 0, 14
def number(chunk, i):
    n = 0
    while True:
        b = chunk[i]; i += 1; n = (n << 7) | (b & 0x7F)
        if not b & 0x80: return n, i
while pos + 8 <= len(data):
    length = int.from_bytes(data[pos + 4:pos + 8], 'big')
    chunk, pos = data[pos + 8:pos + 8 + length], pos + 8 + length
    i, status = 0, 0
    while i < len(chunk):
        _, i = number(chunk, i)
        if chunk[i] & 0x80: status = chunk[i]; i += 1
        kind = status & 0xF0
        if status == 0xFF:
            n, i = number(chunk, i + 1); i += n
        elif status in (0xF0, 0xF7):
            n, i = number(chunk, i); i += n
        elif kind in (0xC0, 0xD0): i += 1
        else:
            if kind == 0x90 and chunk[i + 1] > 0: count += 1
            i += 2
print(count)
EOF
}

# The JACK source: three notes every half second, looping.
jack_midiseq sonolux-keys 22050 0 60 3000 7000 64 3000 14000 67 3000 >/dev/null 2>&1 &
keys=$!
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^sonolux-keys:' && break; sleep 0.1; done

caption() { grep -o "<$2 [^>]*caption=\"[^\"]*\"" "$data/sonolux.$1.gui" | head -1 | sed 's/.*caption="//; s/"$//'; }

# A hit in the drum window: Add row, then a click into the first row of the grid.
draw_hit() {
  click_control MIDIdrumWindow 258 || fail "$lang: no Add row button"
  sleep 0.5
  click_control MIDIdrumWindow 266 250 34 || fail "$lang: no pattern grid"
}

for lang in $languages; do
  # The recorder's question is titled with its fixed name; the drum window's and the save dialog's
  # titles come from the GUI file.
  recorder_box="MIDI Recorder"
  drum_box=$(caption "$lang" 'string id="334"')
  save_title=$(caption "$lang" 'string id="321"')
  out=$HOME
  rm -f "$out"/*.mid "$out"/*.drum

  start_program "$lang" || continue
  # --- 1. a take and a hit ---
  key_to_form ToolBarWindow ctrl+r
  wait_form MIDIrecorderWindow || fail "$lang: Ctrl+R opened no recorder"
  click_control MIDIrecorderWindow 245 || fail "$lang: no Record button"
  sleep 2
  click_control MIDIrecorderWindow 245
  sleep 0.5
  key_to_form ToolBarWindow ctrl+d
  wait_form MIDIdrumWindow || fail "$lang: Ctrl+D opened no drum window"
  draw_hit
  shoot "close-work-$lang"

  # --- 2. close, Cancel ---
  step="Cancel in the recorder's question"
  key_to_form ToolBarWindow Escape
  question "$recorder_box" Escape "close-recorder-question-$lang" &&
    no_question "$drum_box" "the drum window is asked after Cancel"
  still_running ToolBarWindow MIDIrecorderWindow MIDIdrumWindow

  # --- 3. close: Yes, saved; the drum window's Yes, the save dialog cancelled ---
  key_to_form ToolBarWindow Escape
  question "$recorder_box" Return && save_as "$save_title" "take-$lang"
  step="a cancelled save dialog after the drum window's Yes"
  question "$drum_box" Return "close-drum-question-$lang" &&
    { wait_other_window "$save_title" && answer_window "$save_title" Escape ||
      fail "$lang: no save dialog for the drum pattern"; }
  still_running ToolBarWindow MIDIdrumWindow
  if [ -f "$out/take-$lang.mid" ] && [ "$(note_ons "$out/take-$lang.mid")" -gt 0 ]; then
    echo "ok ($lang): take-$lang.mid holds $(note_ons "$out/take-$lang.mid") recorded notes"
  else
    fail "$lang: take-$lang.mid is missing or holds no notes ($(ls "$out"))"
  fi

  # --- 4. close: no question for the saved take; the drum window's Yes, saved ---
  key_to_form ToolBarWindow Escape
  question "$drum_box" Return && save_as "$save_title" "beat-$lang"
  no_question "$recorder_box" "the saved take is asked about"
  wait_exit "$lang close"
  if [ -f "$out/beat-$lang.drum" ] && [ "$(note_ons "$out/beat-$lang.drum")" -eq 1 ]; then
    echo "ok ($lang): beat-$lang.drum holds the hit"
  else
    fail "$lang: beat-$lang.drum is missing or does not hold one hit ($(ls "$out"))"
  fi
  [ -n "$pid" ] && { kill "$pid"; wait "$pid" 2>/dev/null; pid=""; }
done

# --- 5. closing while the drum window plays ---
lang=en
if start_program en; then
  key_to_form ToolBarWindow ctrl+d
  wait_form MIDIdrumWindow || fail "playing: Ctrl+D opened no drum window"
  draw_hit
  click_control MIDIdrumWindow 148 || fail "playing: no Play button"
  sleep 1.5
  key_to_form ToolBarWindow Escape
  question "$(caption en 'string id="334"')" Return && save_as "$(caption en 'string id="321"')" playing
  wait_exit "closing while the drum window plays"
  [ "$failures" -eq 0 ] && echo "ok: closing while the drum window played ended with status 0"
fi

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)"
exit 1

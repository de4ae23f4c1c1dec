#!/usr/bin/env bash
# Every form as the user meets it: the real `sonolux` runs with SONOLUX_LAYOUT_DUMP set, and each
# window is opened the way a user opens it, with xdotool: the tool window's shortcuts (Ctrl+D, L,
# S, M), the recorder's buttons (Channels, Filter rules, Metronome, Instrument, Edit events), the
# editor's (Channel volume, Swap channels) and the drum window's (Add row, Volume, Stereo). The
# program writes each shown window's control geometry; this script checks, for every form, in
# English and German and at uiScale 1 and 2:
#  - every form of the GUI file was opened and dumped;
#  - every shown control has a size and lies inside its window and its container;
#  - no two shown controls of the same container overlap;
#  - every caption fits the place where its control draws it.
# The recorder is opened by a song named on the command line (its editor's tools need events).
# Usage: form_layout.sh BIN_DIR DATA_DIR [LANGUAGES [SCALES]]   (default: "en de" "1 2")
# The windows run on a private Xvfb screen large enough for uiScale 2 (3840x2400). Exit 77
# (skipped) without Xvfb or xdotool. SONOLUX_SHOT_DIR: when set, a PNG of every window is left there
# (needs ImageMagick's convert), named LANGUAGE-xSCALE-FORM.png; SONOLUX_SHOT_SCHEME=dark takes them
# in the dark colour scheme (default light).
set -u
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
languages=${3:-en de}
scales=${4:-1 2}

for tool in Xvfb xdotool xwd; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/sonolux-forms.XXXXXX)
# The synthesizer's audio goes into the test JACK server when the test services run.
[ -n "${SONOLUX_TEST_ASOUNDRC:-}" ] && export ALSA_CONFIG_PATH=$SONOLUX_TEST_ASOUNDRC
xvfb=""
jack=""
pid=""
failures=0
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$jack" ] && kill "$jack" 2>/dev/null && wait "$jack" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

display=120
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 3840x2400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getmouselocation >/dev/null 2>&1 || { echo "FAIL: private X display $DISPLAY did not come up"; exit 1; }

# The metronome window comes with the metronome, which needs an output that opens. A JACK server of
# its own: on the shared test server the first output port may belong to another test's client,
# which can be gone by the time the metronome opens it. Here the only output is the synthesizer,
# whose audio goes into this server through the test ALSA configuration.
if [ -n "${SONOLUX_REQUIRE_JACK:-}" ] || jack_lsp >/dev/null 2>&1; then
  export JACK_DEFAULT_SERVER="sonolux-forms-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
  jack=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
fi

# The forms of the GUI file and their window captions.
forms_of() { grep -o '<form name="[^"]*"' "$data/sonolux.$1.gui" | sed 's/<form name="//; s/"$//'; }
caption_of() { grep -o "<form name=\"$2\" caption=\"[^\"]*\"" "$data/sonolux.$1.gui" | sed 's/.*caption="//; s/"$//'; }

# --- one session: the program in one language at one scale ---
session() {
  local lang=$1 scale=$2
  local home=$work/$lang-$scale
  dump=$home/dump
  mkdir -p "$home/home" "$home/config/ORVEX" "$dump" "$home/data"
  mkdir -m 700 "$home/run"
  printf 'language=%s\nuiScale=%s\ncolorScheme=%s\n' "$lang" "$scale" "${SONOLUX_SHOT_SCHEME:-light}" >"$home/config/ORVEX/sonolux.ini"
  # A song on the command line opens the recorder with it: the editor's tools need events.
  cp "$data/demo.mid" "$home/song.mid"
  HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    LANG=C.UTF-8 SONOLUX_LAYOUT_DUMP=$dump "$bin/sonolux" "$home/song.mid" >"$home/log" 2>&1 &
  pid=$!
  current_lang=$lang
  current_tag="$lang-x$scale"
  skipped_forms=""

  opened ToolBarWindow || { cat "$home/log"; return; }
  # Modal dialogs first: with the synthesizer's meter windows up, a modal dialog may not get the
  # Escape key under Xvfb without a window manager.
  key_opens ctrl+m MIDIdeviceDialog && escape MIDIdeviceDialog
  opened MIDIrecorderWindow
  click_opens MIDIrecorderWindow 240 MIDIchannelsWindow && away MIDIchannelsWindow
  click_opens MIDIrecorderWindow 241 MIDIfilterWindow && away MIDIfilterWindow
  if jack_lsp >/dev/null 2>&1; then
    click_opens MIDIrecorderWindow 250 MetronomWindow && away MetronomWindow
  elif [ -n "${SONOLUX_REQUIRE_JACK:-}" ]; then
    fail "$current_tag: the JACK server of this test does not answer: no metronome window (see its log)"
    cat "$work/jackd.log"
  else
    echo "not checked: MetronomWindow (no JACK server for the metronome's output)"
    skipped_forms="MetronomWindow"
  fi
  click_opens MIDIrecorderWindow 228 InstrumentWindow && away InstrumentWindow
  if click_opens MIDIrecorderWindow 253 MIDIeditorWindow; then
    click MIDIeditorWindow 204  # a row: the channel tools work on the selected rows
    sleep 0.5
    click_opens MIDIeditorWindow 229 ChannelVolume && escape ChannelVolume
    click_opens MIDIeditorWindow 230 SwapChannel && escape SwapChannel
    # Its Cancel button: Escape is not taken while the event list has the focus.
    click MIDIeditorWindow 2
    gone MIDIeditorWindow
  fi
  away MIDIrecorderWindow
  if key_opens ctrl+d MIDIdrumWindow; then
    click MIDIdrumWindow 258  # a row: volume and stereo need one
    sleep 1
    click MIDIdrumWindow 258
    sleep 1
    click_opens MIDIdrumWindow 229 PatternVolume && escape PatternVolume
    click_opens MIDIdrumWindow 260 PatternStereo && escape PatternStereo
    away MIDIdrumWindow
  fi
  key_opens ctrl+l MIDIloopEditor && away MIDIloopEditor
  key_opens ctrl+s MIDIsynthesizerWindow

  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  for form in $(forms_of "$lang"); do
    [ "$form" = "${skipped_forms:-}" ] && continue
    [ -s "$dump/$form.txt" ] || fail "$current_tag: $form was not opened (no window through the user's path)"
  done
  for file in "$dump"/*.txt; do
    [ -e "$file" ] && check "$file"
  done
}

# The X window of a form: from its dump, while a window with that id exists (captions with umlauts
# cannot be searched for by name).
window_of() {
  local id
  id=$(awk -F'\t' '$1 == "window" { print $5 }' "$dump/$1.txt" 2>/dev/null)
  [ -n "$id" ] && [ "$id" != 0 ] && xdotool getwindowname "$id" >/dev/null 2>&1 && echo "$id"
}

# Waits for the dump of a form (the window was shown) and keeps a screenshot when asked.
opened() {
  local form=$1
  for _ in $(seq 150); do [ -s "$dump/$form.txt" ] && break; sleep 0.1; done
  if [ ! -s "$dump/$form.txt" ]; then
    fail "$current_tag: $form did not open"
    if [ -n "${SONOLUX_SHOT_DIR:-}" ] && command -v convert >/dev/null; then
      xwd -root -silent | convert xwd:- -crop 1600x1000+0+0 "$SONOLUX_SHOT_DIR/$current_tag-$form-missing.png"
    fi
    # A message box may stand in the way of the next steps.
    xdotool key --clearmodifiers Escape
    return 1
  fi
  # The pointer leaves the window it opened: a control's tooltip would pop up over the picture.
  xdotool mousemove 3839 2399 2>/dev/null
  sleep 0.7  # drawn, and any resize after showing has written its dump
  if [ -n "${SONOLUX_SHOT_DIR:-}" ] && command -v convert >/dev/null; then
    local w
    w=$(window_of "$form")
    mkdir -p "$SONOLUX_SHOT_DIR"
    # Raised first: without a window manager a covered part of the window reads back black.
    [ -n "$w" ] && xdotool windowraise "$w" 2>/dev/null && sleep 0.3 &&
      xwd -id "$w" -silent | convert xwd:- "$SONOLUX_SHOT_DIR/$current_tag-$form.png"
  fi
  return 0
}

key_opens() {
  local tool
  tool=$(window_of ToolBarWindow)
  xdotool windowfocus --sync "$tool" 2>/dev/null
  xdotool key --clearmodifiers "$1"
  opened "$2"
}

# Clicks the middle of control $2 of the window of form $1, where the dump says it is.
click() {
  local form=$1 id=$2 w at
  w=$(window_of "$form")
  at=$(awk -F'\t' -v id="$id" '$1 == "control" && $4 == id && $10 == 1 { print int($6 + $8 / 2), int($7 + $9 / 2); exit }' \
         "$dump/$form.txt")
  if [ -z "$w" ] || [ -z "$at" ]; then fail "$current_tag: no control $id to click in $form"; return 1; fi
  xdotool windowraise "$w" 2>/dev/null
  xdotool windowfocus --sync "$w" 2>/dev/null
  # shellcheck disable=SC2086
  xdotool mousemove --window "$w" $at click 1
}

click_opens() { click "$1" "$2" && opened "$3"; }

# Escape closes a popup; sent again while it is there (the focus may arrive late without a WM).
escape() {
  local w
  for _ in $(seq 20); do
    w=$(window_of "$1")
    [ -z "$w" ] && return 0
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key --clearmodifiers Escape
    sleep 0.3
  done
  fail "$current_tag: Escape did not close $1"
}

# Waits until the window of form $1 is gone.
gone() {
  for _ in $(seq 50); do [ -z "$(window_of "$1")" ] && return 0; sleep 0.1; done
  fail "$current_tag: $1 did not close"
}

# Moves a window out of the way of the next clicks.
away() {
  local w
  w=$(window_of "$1")
  [ -n "$w" ] && xdotool windowmove "$w" 3000 2000
}

# Checks one dump; prints each fault.
check() {
  local found
  found=$(awk -F'\t' -v tag="$current_tag" '
    $1 == "window" { form = $2; W = $3; H = $4; next }
    $1 != "control" { next }
    {
      i = $2; parent[i] = $3; id[i] = $4; cls[i] = $5; x[i] = $6; y[i] = $7; w[i] = $8; h[i] = $9
      shown[i] = $10; holds[i] = $11; scrolled[i] = $12; aw[i] = $13; ah[i] = $14; tw[i] = $15; th[i] = $16
      cap[i] = $17; n = i + 1
    }
    function name(k) { return cls[k] " " id[k] (cap[k] != "" ? " \"" cap[k] "\"" : "") }
    END {
      for (k = 0; k < n; k++) {
        if (!shown[k]) continue
        where = tag " " form ": " name(k)
        if (w[k] <= 0 || h[k] <= 0) { print where " has no size (" w[k] "x" h[k] ")"; continue }
        if (x[k] < 0 || y[k] < 0 || x[k] + w[k] > W || y[k] + h[k] > H)
          print where " at " x[k] "," y[k] " " w[k] "x" h[k] " is not inside the window (" W "x" H ")"
        p = parent[k]
        if (p >= 0 && !scrolled[k] && (x[k] < x[p] || y[k] < y[p] || x[k] + w[k] > x[p] + w[p] || y[k] + h[k] > y[p] + h[p]))
          print where " at " x[k] "," y[k] " " w[k] "x" h[k] " sticks out of its container " name(p)
        if (cap[k] != "" && aw[k] > 0 && (tw[k] > aw[k] || th[k] > ah[k]))
          print where ": the caption needs " tw[k] "x" th[k] " but has " aw[k] "x" ah[k]
        for (j = k + 1; j < n; j++) {
          if (!shown[j] || parent[j] != parent[k] || w[j] <= 0 || h[j] <= 0) continue
          if (x[k] < x[j] + w[j] && x[j] < x[k] + w[k] && y[k] < y[j] + h[j] && y[j] < y[k] + h[k])
            print where " overlaps " name(j)
        }
      }
    }' "$1")
  if [ -n "$found" ]; then
    while IFS= read -r line; do fail "$line"; done <<<"$found"
  else
    echo "ok: $current_tag $(basename "$1" .txt)"
  fi
}

for lang in $languages; do
  for scale in $scales; do
    session "$lang" "$scale"
  done
done
[ "$failures" -eq 0 ] || { echo "$failures fault(s)"; exit 1; }
echo "all forms laid out"

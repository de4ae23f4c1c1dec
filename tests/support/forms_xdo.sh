# Driving the real `sonolux` with xdotool through the geometry it writes with SONOLUX_LAYOUT_DUMP
# (paneo/LayoutDump.h): windows are found by form name and controls by id, so nothing depends on
# window captions (umlauts, song names) or on where a control happens to be drawn.
# Source it, set FORMS_DUMP to the dump folder the program writes, and call:
#   form_window FORM           the X window of a shown form (empty when it is not shown)
#   wait_form FORM [TENTHS]    waits until the form is shown (default 15 s)
#   wait_form_gone FORM        waits until the form is no longer shown (10 s)
#   control_at FORM ID [DX DY] the point of a control, its middle or DX,DY from its top left corner
#   click_control FORM ID [DX DY]
#   key_to_form FORM KEY       focuses the form's window and presses KEY
#   other_window NAME          a window named NAME that is not a shown form (a message box, a dialog)
#   answer_window NAME KEY     presses KEY in the window named NAME until it is gone (10 tries)
#   private_display            starts an Xvfb screen of its own and exports DISPLAY; stop it with
#                              stop_private_display

form_window() {
  local id
  id=$(awk -F'\t' '$1 == "window" { print $5 }' "$FORMS_DUMP/$1.txt" 2>/dev/null)
  [ -n "$id" ] && [ "$id" != 0 ] && xdotool getwindowname "$id" >/dev/null 2>&1 && echo "$id"
}

wait_form() {
  for _ in $(seq "${2:-150}"); do
    [ -n "$(form_window "$1")" ] && sleep 0.3 && return 0
    sleep 0.1
  done
  return 1
}

wait_form_gone() {
  for _ in $(seq 100); do [ -z "$(form_window "$1")" ] && return 0; sleep 0.1; done
  return 1
}

control_at() {
  awk -F'\t' -v id="$2" -v dx="${3:-}" -v dy="${4:-}" '
    $1 == "control" && $4 == id && $10 == 1 {
      if (dx == "") print int($6 + $8 / 2), int($7 + $9 / 2); else print $6 + dx, $7 + dy
      exit
    }' "$FORMS_DUMP/$1.txt" 2>/dev/null
}

# Without a window manager the window that gets the click must be raised and focused first.
click_control() {
  local w at
  w=$(form_window "$1")
  at=$(control_at "$@")
  [ -n "$w" ] && [ -n "$at" ] || return 1
  xdotool windowraise "$w" 2>/dev/null
  xdotool windowfocus --sync "$w" 2>/dev/null
  # shellcheck disable=SC2086
  xdotool mousemove --window "$w" $at click 1
  sleep 0.3
}

key_to_form() {
  local w
  w=$(form_window "$1")
  [ -n "$w" ] || return 1
  xdotool windowraise "$w" 2>/dev/null
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}

# The form windows' own ids, to tell them from a box of the same caption.
form_windows() { awk -F'\t' '$1 == "window" { print $5 }' "$FORMS_DUMP"/*.txt 2>/dev/null; }

other_window() {
  local forms w
  forms=" $(form_windows | tr '\n' ' ') "
  for w in $(xdotool search --name "^$1\$" 2>/dev/null); do
    [[ "$forms" == *" $w "* ]] || { echo "$w"; return 0; }
  done
  return 1
}

wait_other_window() {
  for _ in $(seq "${2:-150}"); do other_window "$1" >/dev/null && sleep 0.3 && return 0; sleep 0.1; done
  return 1
}

# Without a window manager the focus may arrive after the key: the key is sent again while the
# window is there.
answer_window() {
  local w
  for _ in $(seq 10); do
    w=$(other_window "$1") || return 0
    xdotool windowraise "$w" 2>/dev/null
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key --clearmodifiers "$2"
    for _ in $(seq 10); do xdotool getwindowname "$w" >/dev/null 2>&1 || return 0; sleep 0.1; done
  done
  return 1
}

PRIVATE_XVFB=""
private_display() {
  local display=140
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 "${1:-1280x1024}x24" -nolisten tcp >/dev/null 2>&1 &
  PRIVATE_XVFB=$!
  export DISPLAY=":$display"
  for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

stop_private_display() {
  [ -n "$PRIVATE_XVFB" ] && kill "$PRIVATE_XVFB" 2>/dev/null && wait "$PRIVATE_XVFB" 2>/dev/null
  PRIVATE_XVFB=""
}

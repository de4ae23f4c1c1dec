# Test services: Xvfb on a free display and a JACK dummy server under a private name, with ALSA's
# default device routed into it. Sourced by test.sh and by anyone running ctest by hand.
#
# start_services exports SONOLUX_REQUIRE_DISPLAY=1, SONOLUX_REQUIRE_JACK=1 and
# SONOLUX_REQUIRE_TOOLS=1: tests that need the display, the server or a tool of the installed
# packages skip when it is missing only if nobody provided it for them; with these set, a service
# that did not come up (or went away), or a tool that is missing, makes those tests fail with a
# message naming it.
XVFB_PID=""
JACK_PID=""

start_services() {
  local display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":${display}"
  export SONOLUX_REQUIRE_DISPLAY=1
  # The tools the scripts install (scripts/common.sh) are there: a test that misses one fails.
  export SONOLUX_REQUIRE_TOOLS=1
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X${display}" ] || echo "services: X display ${DISPLAY} did not come up" >&2

  # A JACK server that was killed leaves its entry in the shared registry, and the registry holds
  # only a few servers; with no server running, every entry there is stale.
  if ! pgrep -x jackd >/dev/null 2>&1; then rm -f /dev/shm/jack-shm-registry /dev/shm/jack_sem.* 2>/dev/null; fi
  export JACK_DEFAULT_SERVER="sonolux-test-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  export SONOLUX_REQUIRE_JACK=1
  # Real-time scheduling where the machine grants it, as a studio runs JACK: a dummy server without
  # it falls behind on a busy machine and then catches up cycles early, which moves the frames that
  # messages sent in time land on. The server's threads get 70, above the players' threads (20).
  local realtime=(--no-realtime)
  if chrt -f 1 true 2>/dev/null; then realtime=(--realtime --realtime-priority 70); fi
  jackd "${realtime[@]}" -d dummy -r 44100 -p 256 >/tmp/sonolux-jackd-$$.log 2>&1 &
  JACK_PID=$!
  local up=""
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && up=1 && break; sleep 0.1; done
  [ -n "$up" ] || echo "services: JACK server ${JACK_DEFAULT_SERVER} did not come up (see /tmp/sonolux-jackd-$$.log)" >&2
  # ALSA's "default" PCM goes into the private JACK server.
  export SONOLUX_TEST_ASOUNDRC="$ROOT/tests/data/asoundrc"
}

stop_services() {
  [ -n "$JACK_PID" ] && kill "$JACK_PID" 2>/dev/null && wait "$JACK_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  JACK_PID=""
  XVFB_PID=""
  unset SONOLUX_REQUIRE_DISPLAY SONOLUX_REQUIRE_JACK SONOLUX_REQUIRE_TOOLS
  return 0
}

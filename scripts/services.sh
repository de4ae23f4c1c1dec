# Test services: Xvfb on a free display and a JACK dummy server under a private name, with ALSA's
# default device routed into it. Sourced by test.sh and by anyone running ctest by hand.
XVFB_PID=""
JACK_PID=""

start_services() {
  local display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":${display}"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done

  export JACK_DEFAULT_SERVER="sonolux-test-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 256 >/tmp/sonolux-jackd-$$.log 2>&1 &
  JACK_PID=$!
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  # ALSA's "default" PCM goes into the private JACK server.
  export SONOLUX_TEST_ASOUNDRC="$ROOT/tests/data/asoundrc"
}

stop_services() {
  [ -n "$JACK_PID" ] && kill "$JACK_PID" 2>/dev/null && wait "$JACK_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}

#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need (a virtual X display and a
# private JACK dummy server) and runs the whole suite with ctest.
source "$(dirname "$0")/common.sh"
install_packages
build build
source "$ROOT/scripts/services.sh"
start_services
trap stop_services EXIT
cd "$ROOT/build"
# The JACK dummy server runs without real-time scheduling, so on a busy machine it can miss cycles
# and drop MIDI; a failed test runs once more, and one that fails twice fails the suite.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"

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
# A failed test still runs once more: two window tests are known to fail under load on their first
# try (the layout test's metronome window at uiScale 2, the second recorder's placement); until they
# are made robust the retry stays, and it goes as soon as they are.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"

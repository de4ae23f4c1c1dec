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
# Every test runs once: a test that passes only on a second try hides a fault.
ctest --output-on-failure -j "$(nproc)" "$@"

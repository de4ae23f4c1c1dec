#!/usr/bin/env bash
# Installs what is missing, builds and runs sonolux with the given arguments.
source "$(dirname "$0")/common.sh"
install_packages
build build >&2
exec "$ROOT/build/bin/sonolux" "$@"

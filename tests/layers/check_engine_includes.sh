#!/bin/sh
# Fails, naming each file and line, when engine code includes the window layer (paneo, paneoGUI,
# FLTK). Windows live in the gui/ sub-folders and in app/, which are not checked.
# Usage: check_engine_includes.sh SOURCE_DIR
set -u
root=${1:?usage: check_engine_includes.sh SOURCE_DIR}
status=0
for layer in foundation platform midi synth ports player editor drums loops; do
    [ -d "$root/$layer" ] || continue
    hits=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](paneo|paneoGUI|FL)/' "$root/$layer" |
        grep -vE "^$root/$layer/(.*/)?gui/")
    if [ -n "$hits" ]; then
        printf '%s\n' "$hits" | while IFS= read -r hit; do
            echo "engine code includes the window layer: ${hit#"$root"/}"
        done
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "engine code includes no window code"
exit "$status"

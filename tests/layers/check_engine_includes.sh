#!/bin/sh
# Fails, naming each file and line, when the layering of the sources is broken:
# - engine code includes the window layer (paneo, paneoGUI, FLTK) or the bridge between them;
#   windows live in the gui/ sub-folders, the bridge and app/, which are not engine code;
# - the foundation includes anything above itself;
# - a feature's gui/ folder includes another feature's gui/ folder: windows of different features
#   meet only through the bridge.
# Usage: check_engine_includes.sh SOURCE_DIR
set -u
root=${1:?usage: check_engine_includes.sh SOURCE_DIR}
status=0
report() {
    if [ -n "$2" ]; then
        printf '%s\n' "$2" | while IFS= read -r hit; do echo "$1: ${hit#"$root"/}"; done
        status=1
    fi
}
includes() {
    grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)/" "$1"
}
for layer in foundation platform midi synth ports player editor drums loops; do
    [ -d "$root/$layer" ] || continue
    report "engine code includes the window layer" \
        "$(includes "$root/$layer" 'paneo|paneoGUI|FL|bridge' | grep -vE "^$root/$layer/(.*/)?gui/")"
    if [ -d "$root/$layer/gui" ]; then
        report "a feature's windows include another feature's windows" \
            "$(includes "$root/$layer/gui" '[a-z]+/gui' | grep -vE "[<\"]$layer/gui/")"
    fi
done
report "the foundation includes a layer above it" \
    "$(includes "$root/foundation" '[A-Za-z]+' | grep -F '"' | grep -vF '"foundation/')"
[ "$status" -eq 0 ] && echo "the layers include only what lies below them"
exit "$status"

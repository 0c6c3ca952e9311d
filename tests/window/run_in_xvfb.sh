#!/usr/bin/env bash
# Runs a 64-bit Windows test program under wine64 in a virtual X display of
# its own, and takes a picture of the About dialog when the program says it is
# open (see ScreenshotHandshake.h).
#   run_in_xvfb.sh WINE PREFIX PICTURE.png PROGRAM [ARGS...]
# Everything started here is stopped here; every wait is bounded.
set -uo pipefail
wine="$1"; prefix="$2"; picture="$3"; shift 3

missing=()
[[ -x "$wine" ]] || missing+=("wine64")
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "SKIPPED: ${missing[*]} missing (scripts/setup.sh all installs them)"
    exit 77
fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    WINEPREFIX="$prefix" timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
    echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CORVANE_SCREENSHOT_DIR="Z:$work"
rm -f "$picture"

timeout -k 5 240 "$wine" "$@" &
program=$!
while kill -0 "$program" 2>/dev/null; do
    if [[ -e "$work/dialog-open" && ! -e "$work/dialog-shot" ]]; then
        window="$(timeout 10 xdotool search --name '^About\.\.\.$' | head -n 1)"
        timeout 20 import -window "${window:-root}" "$picture" || echo "import failed"
        touch "$work/dialog-shot"
    fi
    sleep 0.1
done
wait "$program"
status=$?
if [[ $status -eq 0 && ! -s "$picture" ]]; then
    echo "FAILED: no picture of the dialog was taken"; status=1
fi
[[ -s "$picture" ]] && echo "picture of the dialog: $picture"
exit $status

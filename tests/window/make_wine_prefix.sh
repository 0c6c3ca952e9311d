#!/usr/bin/env bash
# Creates a fresh wine prefix for the window tests: a new prefix each test run,
# so that nothing from an earlier run (window positions, registry) carries over.
#   make_wine_prefix.sh WINE PREFIX
# Without a window manager, wine's "managed" windows take seconds to close and
# its undecorated ones draw no title bar; both are switched off here.
set -euo pipefail
wine="$1"
prefix="$2"
wineserver="$(dirname "$wine")/wineserver"
if [[ ! -x "$wine" ]]; then
    echo "SKIPPED: wine64 missing (scripts/setup.sh all installs it)"
    exit 77
fi

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$prefix"
mkdir -p "$prefix"
timeout 120 "$wine" wineboot -i
key='HKCU\Software\Wine\X11 Driver'
timeout 60 "$wine" reg add "$key" /v Managed /t REG_SZ /d N /f >/dev/null
timeout 60 "$wine" reg add "$key" /v Decorated /t REG_SZ /d N /f >/dev/null
# The registry reaches the prefix's files when its server ends.
timeout 60 "$wineserver" -w
echo "wine prefix ready: $prefix"

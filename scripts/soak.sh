#!/usr/bin/env bash
# The long soak: the link soak test with 1000 forced drops (or the count given),
# from the native tree. Usage: scripts/soak.sh [drops]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/native"
drops="${1:-1000}"
if ! [[ "$drops" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [drops]  (a positive count)" >&2
    exit 2
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j 2 --target corvane_integration_tests
# About 45 ms a drop natively; the limit leaves room for a slow machine.
limit=$(( 60 + drops / 5 ))
CORVANE_SOAK_DROPS="$drops" timeout --signal=KILL "$limit" \
    "$build/tests/corvane_integration_tests" --gtest_filter='LinkSoakTest.*'

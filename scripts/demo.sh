#!/usr/bin/env bash
# Sets up, builds and runs the main job: `corvane demo`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" native
cmake -S "$root" -B "$root/build/demo" -G Ninja -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/demo" --target corvane_cli >/dev/null
exec "$root/build/demo/tools/corvane/corvane" demo "$@"

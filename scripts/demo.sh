#!/usr/bin/env bash
# Sets up, builds and runs the main job: `corvane demo`, the library at work on
# its built-in PLC simulator. Arguments go to the demo (--seconds N, --plain ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/demo"
bash "$root/scripts/setup.sh" native
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVANE_BUILD_TESTS=OFF >"$build/configure.log" 2>&1; then
    tail -n 40 "$build/configure.log" >&2
    echo "demo: configuring failed; see $build/configure.log" >&2
    exit 1
fi
echo "demo: building the library and the corvane tool in $build"
if ! cmake --build "$build" --target corvane_cli >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" >&2
    echo "demo: the build failed; see $build/build.log" >&2
    exit 1
fi
status=0
"$build/tools/corvane/corvane" demo "$@" || status=$?
# Where to find what was built, for running it again by hand (see the README).
echo "demo: the tool is $build/tools/corvane/corvane; scripts/corvane runs it (scripts/corvane --help)"
echo "demo: the standalone simulator: cmake --build $build --target plcsim, then $build/tools/plcsim/plcsim --help"
exit "$status"

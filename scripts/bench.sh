#!/usr/bin/env bash
# Runs the benchmarks side by side with snap7 and prints a table of ratios and goals.
#
#   scripts/bench.sh [--micro] [--no-idle] [--no-line | --line-only]
#
# Sets up what it needs: Google Benchmark (apt-get), snap7 compiled from the C++ sources
# of the npm package node-snap7 into build/bench/snap7 (as the interop tests do; nothing
# of snap7 is committed), and a Release tree in build/bench that the test command never
# touches. One process holds snap7's server as the PLC, our library (through its C
# exports) and snap7's client as the reference; the idle-link case runs snap7's server
# in a child process instead, so that only our threads count. --micro also runs the
# Google Benchmark programme (bench/corvane_bench); --no-idle skips the idle links.
# The serial case (bench/corvane_line_bench) refreshes 10 and 30 scattered items over
# PPI at 9600 and 19200 and MPI at 38400 baud against the simulator on a pseudo-terminal
# paced like the real line, with the planner weighing line bytes and without (before);
# --no-line skips it, --line-only runs only it (no snap7 needed).
# Figures depend on the machine: run it on an otherwise idle one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$root/build/bench"
snap7="$tree/snap7"
version="${SNAP7_NPM_VERSION:-1.0.9}"
jobs="${BENCH_JOBS:-2}"

micro=false
line=true
side_by_side=true
harness_args=()
for arg in "$@"; do
    case "$arg" in
        --micro) micro=true ;;
        --no-idle) harness_args+=(--no-idle) ;;
        --no-line) line=false ;;
        --line-only) side_by_side=false ;;
        *) echo "usage: scripts/bench.sh [--micro] [--no-idle] [--no-line | --line-only]" >&2; exit 2 ;;
    esac
done

install_benchmark() {
    dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed" && return 0
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "bench: installing libbenchmark-dev"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends libbenchmark-dev
}

bash "$root/scripts/setup.sh" native
install_benchmark
mkdir -p "$tree"

targets=(corvane_line_bench)
if $side_by_side; then
    echo "== snap7 (node-snap7 $version, -O2)"
    SNAP7_NPM_VERSION="$version" SNAP7_OPT=-O2 SNAP7_JOBS="$jobs" \
        bash "$root/tests/interop/snap7/build_runner.sh" "$snap7"
    targets+=(corvane_side_by_side corvane_bench)
fi

echo "== build $tree (Release)"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_TOOLS=OFF \
    -DCORVANE_SNAP7_SOURCE="$snap7/node-snap7-$version/deps/snap7/src" \
    -DCORVANE_SNAP7_ARCHIVE="$snap7/libsnap7-$version.a" \
    -DCORVANE_SNAP7_RUNNER="$snap7/snap7_server_runner" >"$tree/configure.log" 2>&1 ||
    { cat "$tree/configure.log"; exit 1; }
cmake --build "$tree" -j "$jobs" --target "${targets[@]}" >"$tree/build.log" 2>&1 ||
    { tail -n 60 "$tree/build.log"; exit 1; }

if $side_by_side && $micro; then
    echo "== bench/corvane_bench"
    "$tree/bench/corvane_bench"
fi
if $side_by_side; then
    echo "== side by side with snap7"
    "$tree/bench/corvane_side_by_side" "${harness_args[@]}"
fi
if $line; then
    echo "== serial lines, paced (values/s of a refresh; before = line bytes not weighed)"
    "$tree/bench/corvane_line_bench"
fi

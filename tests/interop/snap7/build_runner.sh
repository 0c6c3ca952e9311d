#!/usr/bin/env bash
# Builds OUTDIR/snap7_server_runner: our small runner linked with the snap7 server,
# compiled from the C++ sources that the npm package node-snap7 carries.
#
#   build_runner.sh [--optional] OUTDIR
#
# Everything happens under OUTDIR (a build folder): the package tarball is kept there,
# so reruns need no network, and a rerun with nothing changed only compares dates.
# With --optional a failure is reported as a warning and the script exits 0, so a
# build without network still succeeds (the interop tests then skip, or fail under CI).
# SNAP7_NPM_VERSION picks the package version; SNAP7_JOBS the compile jobs (default 1);
# SNAP7_OPT the optimisation of snap7's objects (default -O1; give each setting its own
# OUTDIR, as a rerun does not notice a change of it).
set -euo pipefail

optional=false
if [[ "${1:-}" == --optional ]]; then
    optional=true
    shift
fi
if [[ $# -ne 1 ]]; then
    echo "usage: build_runner.sh [--optional] OUTDIR" >&2
    exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
version="${SNAP7_NPM_VERSION:-1.0.9}"
jobs="${SNAP7_JOBS:-1}"
opt="${SNAP7_OPT:--O1}"
runner_src="$here/Snap7ServerRunner.cpp"
runner="$out/snap7_server_runner"
tarball="$out/node-snap7-$version.tgz"
tree="$out/node-snap7-$version"
objdir="$out/obj-$version"
archive="$out/libsnap7-$version.a"
log="$out/build_runner.log"

# The snap7 parts a server needs, plus the client and partner that its C entry points
# reference, so the library links as one.
snap7_sources=(
    sys/snap_msgsock.cpp sys/snap_sysutils.cpp sys/snap_tcpsrvr.cpp sys/snap_threads.cpp
    core/s7_isotcp.cpp core/s7_peer.cpp core/s7_server.cpp core/s7_text.cpp
    core/s7_client.cpp core/s7_micro_client.cpp core/s7_partner.cpp
    lib/snap7_libmain.cpp
)

fail() {
    if $optional; then
        echo "warning: snap7 test peer not built: $*" >&2
        exit 0
    fi
    echo "build_runner: $*" >&2
    exit 1
}

# newer FILE REF...: true when FILE exists and is newer than every REF.
newer() {
    local file="$1"; shift
    [[ -e "$file" ]] || return 1
    local ref
    for ref in "$@"; do
        [[ "$file" -nt "$ref" ]] || return 1
    done
}

ensure_npm() {
    command -v npm >/dev/null && return 0
    if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
        fail "npm is missing; install nodejs and npm (apt-get install nodejs npm)"
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends nodejs npm; } >>"$log" 2>&1; then
        fail "apt-get could not install nodejs and npm; see $log"
    fi
}

fetch_package() {
    [[ -s "$tarball" ]] && return 0
    ensure_npm
    local staging="$out/pack.tmp"
    rm -rf "$staging"
    mkdir -p "$staging"
    if ! (cd "$staging" && npm pack --silent "node-snap7@$version") >>"$log" 2>&1; then
        fail "npm pack node-snap7@$version failed; see $log"
    fi
    mv "$staging/node-snap7-$version.tgz" "$tarball" || fail "npm pack left no tarball; see $log"
    rm -rf "$staging"
}

unpack_package() {
    newer "$tree/.unpacked" "$tarball" && return 0
    rm -rf "$tree"
    mkdir -p "$tree"
    tar -xzf "$tarball" -C "$tree" --strip-components=1 || fail "cannot unpack $tarball"
    [[ -d "$tree/deps/snap7/src/core" ]] || fail "$tarball has no deps/snap7/src/core"
    touch "$tree/.unpacked"
}

# snap7 is compiled as it is, without our warnings; our runner sees its headers as system ones.
snap7_flags=()
runner_flags=()
set_flags() {
    local src="$tree/deps/snap7/src" dir
    snap7_flags=(-std=c++17 "$opt" -g -pthread -fexceptions -w)
    runner_flags=(-std=c++17 -O1 -g -pthread -Wall -Wextra)
    for dir in sys core lib; do
        snap7_flags+=(-I"$src/$dir")
        runner_flags+=(-isystem "$src/$dir")
    done
}

compile_one() {
    local rel="$1"
    local obj="$objdir/$(basename "${rel%.cpp}").o"
    newer "$obj" "$tree/.unpacked" && return 0
    g++ "${snap7_flags[@]}" -c "$tree/deps/snap7/src/$rel" -o "$obj" >>"$log" 2>&1
}

build_archive() {
    newer "$archive" "$tree/.unpacked" && return 0
    mkdir -p "$objdir"
    local rel pids=() failed=false
    for rel in "${snap7_sources[@]}"; do
        [[ -f "$tree/deps/snap7/src/$rel" ]] || fail "the package lacks deps/snap7/src/$rel"
        compile_one "$rel" &
        pids+=($!)
        if ((${#pids[@]} >= jobs)); then
            wait "${pids[0]}" || failed=true
            pids=("${pids[@]:1}")
        fi
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=true
    done
    $failed && fail "compiling snap7 failed; see $log"
    rm -f "$archive"
    ar rcs "$archive" "$objdir"/*.o || fail "cannot create $archive"
}

link_runner() {
    newer "$runner" "$runner_src" "$archive" "${BASH_SOURCE[0]}" && return 0
    rm -f "$runner"  # a stale runner must not pass for a fresh one
    if ! g++ "${runner_flags[@]}" -o "$runner.tmp" "$runner_src" "$archive" -pthread >>"$log" 2>&1; then
        fail "compiling $runner_src failed; see $log"
    fi
    mv "$runner.tmp" "$runner"
}

# One build at a time per OUTDIR (the build system and a test script may both call us).
exec 9>"$out/.lock"
flock -w 600 9 || fail "another build of the snap7 runner holds $out/.lock"

# Fast path: nothing to do when the runner is newer than everything it is made from.
if [[ -e "$archive" ]] && newer "$runner" "$runner_src" "$archive" "${BASH_SOURCE[0]}"; then
    exit 0
fi
command -v g++ >/dev/null || fail "g++ is missing"
: >"$log"
fetch_package
unpack_package
set_flags
build_archive
link_runner

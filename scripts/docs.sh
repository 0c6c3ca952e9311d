#!/usr/bin/env bash
# Builds the documentation into build/docs: the C reference (include/corvane.h,
# docs/groups.dox and the guide) in html/, the Python package's reference in
# python/, and re-renders the guide's pictures (docs/pictures/*.dot to SVG).
# Any doxygen warning fails it: an undocumented function, an undocumented
# parameter or return value, a broken command or reference.
#   scripts/docs.sh                  install doxygen, Graphviz and help2man if missing; build all
#   scripts/docs.sh --no-setup       install nothing (the docs test)
#   scripts/docs.sh --reference-only only the two doxygen runs; leave docs/pictures alone
#   scripts/docs.sh --header FILE    document FILE in place of include/corvane.h
#   scripts/docs.sh --out DIR        write to DIR instead of build/docs
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

setup=1
pictures=1
header=include/corvane.h
out=build/docs
while [[ $# -gt 0 ]]; do
    case "$1" in
        --no-setup) setup=0 ;;
        --reference-only) pictures=0 ;;
        --header) header="$(realpath "$2")"; shift ;;
        --out) mkdir -p "$2"; out="$(realpath "$2")"; shift ;;
        -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "docs: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
cd "$root"

if [[ $setup -eq 1 ]]; then
    bash "$root/scripts/setup.sh" docs
fi
if ! command -v doxygen >/dev/null; then
    echo "docs: doxygen is not installed (scripts/setup.sh docs installs it)" >&2
    exit 77
fi

if [[ $pictures -eq 1 ]]; then
    if ! command -v dot >/dev/null; then
        echo "docs: dot (Graphviz) is not installed (scripts/setup.sh docs installs it)" >&2
        exit 77
    fi
    for source in docs/pictures/*.dot; do
        [[ -e "$source" ]] || continue
        dot -Tsvg "$source" -o "${source%.dot}.svg"
    done
fi

version="$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
mkdir -p "$out"

# Runs doxygen on CONFIG with the settings of this run appended; doxygen's own
# FAIL_ON_WARNINGS gives a non-zero status after printing every warning.
run_doxygen() {
    local config="$1"
    shift
    {
        cat "$config"
        echo "PROJECT_NUMBER = $version"
        echo "OUTPUT_DIRECTORY = $out"
        printf '%s\n' "$@"
    } | doxygen -
}

status=0
run_doxygen docs/Doxyfile "INPUT = $header docs/groups.dox docs/guide.md" || status=1
# The guide's pictures, where its relative links find them.
mkdir -p "$out/html/pictures"
cp docs/pictures/*.svg "$out/html/pictures/"
run_doxygen docs/Doxyfile-python || status=1
if [[ $status -ne 0 ]]; then
    echo "docs: doxygen warned (above); the reference is incomplete" >&2
    exit 1
fi
echo "docs: $out/html/index.html and $out/python/index.html"

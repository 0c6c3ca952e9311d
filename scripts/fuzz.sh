#!/usr/bin/env bash
# Fuzzes every target of fuzz/ for longer than the test command does, then
# minimises each corpus (seeds plus what the run found) with -merge=1.
#   fuzz.sh [seconds-per-target] [--save] [--coverage] [target...]
#     seconds-per-target  default 600; 0 skips fuzzing (minimise and coverage only)
#     target...           only these (e.g. mpi_link ppi_link serial_line); default all
#     --save              replaces fuzz/corpus/<target> with the minimised corpus
#     --coverage          prints the line coverage of each target's corpus, from a
#                         -fprofile-instr-generate -fcoverage-mapping build (llvm-cov-14)
# A finding stops nothing else but fails the script; its reproducer is named.
# The targets, their dictionaries and the files each drives come from the
# corvane_fuzz_target() calls of fuzz/CMakeLists.txt, via the configured tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
seconds=600 save=0 coverage=0
targets=()
for argument in "$@"; do
    case "$argument" in
        --save) save=1 ;;
        --coverage) coverage=1 ;;
        -*)
            echo "usage: fuzz.sh [seconds-per-target] [--save] [--coverage] [target...]" >&2
            exit 2 ;;
        *[!0-9]*) targets+=("$argument") ;;
        *) seconds="$argument" ;;
    esac
done

bash "$root/scripts/setup.sh" fuzz

# configure TREE [cmake options...]
configure() {
    local tree="$1"; shift
    mkdir -p "$build"
    cmake -S "$root" -B "$build/$tree" -G Ninja -DCMAKE_C_COMPILER=clang-14 \
        -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF \
        -DCORVANE_BUILD_TOOLS=OFF "$@" >"$build/$tree.configure.log" ||
        { tail -n 40 "$build/$tree.configure.log"; exit 1; }
}

# build TREE
build_tree() {
    cmake --build "$build/$1" -j 2 >"$build/$1.build.log" ||
        { tail -n 40 "$build/$1.build.log"; exit 1; }
}

# The targets as fuzz/CMakeLists.txt defines them: name|dictionary|driven files.
configure fuzz
all_targets=()
declare -A dictionary_of driven
while IFS='|' read -r name dictionary sources; do
    [[ -z "$name" ]] && continue
    all_targets+=("$name")
    dictionary_of[$name]="$dictionary"
    driven[$name]="$sources"
done <"$build/fuzz/fuzz/fuzz-targets.txt"
for target in "${targets[@]}"; do
    if [[ " ${all_targets[*]} " != *" $target "* ]]; then
        echo "fuzz.sh: no fuzz target $target; there are: ${all_targets[*]}" >&2
        exit 2
    fi
done
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

build_tree fuzz
failed=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz/corvane_fuzz_$target"
    work="$build/fuzz/long/$target"
    seeds="$root/fuzz/corpus/$target"
    dictionary=()
    [[ -n "${dictionary_of[$target]}" ]] && dictionary=("${dictionary_of[$target]}")
    if [[ "$seconds" -gt 0 ]]; then
        echo "== fuzz $target for $seconds s"
        bash "$root/fuzz/run-target.sh" "$binary" "$seeds" "$work" "$seconds" "${dictionary[@]}" ||
            failed+=("$target")
    fi
    mkdir -p "$work/corpus"
    rm -rf "$work/minimised" && mkdir -p "$work/minimised"
    "$binary" -merge=1 -timeout=10 "$work/minimised" "$seeds" "$work/corpus" >"$work/merge.log" 2>&1 ||
        { echo "merge of $target failed, see $work/merge.log"; failed+=("$target"); continue; }
    echo "   $target: $(ls "$work/minimised" | wc -l) inputs after minimising ($work/minimised)"
    if [[ $save -eq 1 ]]; then
        rm -f "$seeds"/* && cp "$work/minimised"/* "$seeds"/
    fi
done

if [[ $coverage -eq 1 ]]; then
    configure fuzz-coverage -DCORVANE_FUZZ_COVERAGE=ON
    build_tree fuzz-coverage
    for target in "${targets[@]}"; do
        binary="$build/fuzz-coverage/fuzz/corvane_fuzz_$target"
        profile="$build/fuzz-coverage/profiles/$target"
        mkdir -p "$profile" && rm -f "$profile"/*
        LLVM_PROFILE_FILE="$profile/replay.profraw" "$binary" -runs=0 \
            "$build/fuzz/long/$target/minimised" >"$profile/replay.log" 2>&1
        llvm-profdata-14 merge -sparse "$profile/replay.profraw" -o "$profile/replay.profdata"
        echo "== line coverage of $target ($(ls "$build/fuzz/long/$target/minimised" | wc -l) inputs)"
        # shellcheck disable=SC2086 # the list of sources is meant to split
        (cd "$root" && llvm-cov-14 report "$binary" -instr-profile="$profile/replay.profdata" \
            ${driven[$target]}) |
            awk '$2 ~ /^[0-9]+$/ { printf "   %-22s %5d lines, %4d missed, %s\n", $1, $8, $9, $10 }'
    done
fi

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "findings or failures in: ${failed[*]}" >&2
    exit 1
fi

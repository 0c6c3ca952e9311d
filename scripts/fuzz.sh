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
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
seconds=600 save=0 coverage=0
all_targets=(iso_tcp ibh_link s7_services exchange_step s7_utils plcsim_request serial_line
             ppi_link mpi_link marked_input)
targets=()
for argument in "$@"; do
    case "$argument" in
        --save) save=1 ;;
        --coverage) coverage=1 ;;
        *[!0-9]*)
            if [[ " ${all_targets[*]} " == *" $argument "* ]]; then
                targets+=("$argument")
            else
                echo "usage: fuzz.sh [seconds-per-target] [--save] [--coverage] [target...]" >&2
                exit 2
            fi ;;
        *) seconds="$argument" ;;
    esac
done
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")
# The sources each target drives, for its coverage report.
declare -A driven=(
    [iso_tcp]="src/net/PlexaTCP.cpp src/net/KySocketBase.cpp src/s7/PlexaBase.cpp"
    [ibh_link]="src/net/PlexaIBHMPI.cpp src/net/PlexaIBHPPI.cpp src/net/IbhGateway.cpp
                src/net/IbhHandshake.cpp"
    [s7_services]="src/s7/PlexaBase.cpp src/s7/PlexaServices.cpp src/s7/PlexaItemServices.cpp"
    [exchange_step]="src/link/ExchangeStep.cpp src/link/ExchangeTransfer.cpp src/link/BatchPlanner.cpp
                     src/link/ValueCodec.cpp src/link/ScanRotation.cpp src/link/ExchangePacing.cpp"
    [s7_utils]="src/codec/S7Utils.cpp"
    [plcsim_request]="tools/plcsim/IsoFrame.cpp tools/plcsim/S7Pdu.cpp tools/plcsim/S7Responder.cpp
                      tools/plcsim/S7VarService.cpp tools/plcsim/S7UserData.cpp"
    [serial_line]="src/serial/KyCommPort.cpp src/serial/KyCommModem.cpp src/serial/ModemDialogue.cpp"
    [ppi_link]="src/serial/PlexaPPI.cpp src/serial/PpiFraming.cpp"
    [mpi_link]="src/serial/PlexaMPI.cpp src/serial/MpiPrimitives.cpp src/serial/MpiAdapterSteps.cpp
                src/serial/MpiPlcSteps.cpp src/serial/MpiFraming.cpp src/serial/MpiTelegram.cpp"
    [marked_input]="src/platform/posix/MarkedInput.h"
)

bash "$root/scripts/setup.sh" fuzz

# configure TREE [cmake options...]
configure() {
    local tree="$1"; shift
    cmake -S "$root" -B "$build/$tree" -G Ninja -DCMAKE_C_COMPILER=clang-14 \
        -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF \
        -DCORVANE_BUILD_TOOLS=OFF "$@" >"$build/$tree.configure.log"
    cmake --build "$build/$tree" -j 2 >"$build/$tree.build.log" ||
        { tail -n 40 "$build/$tree.build.log"; exit 1; }
}

configure fuzz
failed=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz/corvane_fuzz_$target"
    work="$build/fuzz/long/$target"
    seeds="$root/fuzz/corpus/$target"
    dictionary=()
    [[ "$target" != s7_utils && "$target" != serial_line && "$target" != marked_input ]] && dictionary=("$root/fuzz/s7.dict")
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

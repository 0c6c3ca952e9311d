#!/usr/bin/env bash
# Runs one fuzz target: every input of its seed corpus first (a regression
# set), then fuzzing for a bounded time. New inputs go to the work folder,
# never into the repository; a finding fails the run and names its reproducer.
#   run-target.sh BINARY SEED-CORPUS WORK-FOLDER SECONDS [DICTIONARY]
set -uo pipefail
binary="$1" seeds="$2" work="$3" seconds="$4" dictionary="${5:-}"
mkdir -p "$work/corpus" "$work/findings"
rm -f "$work/findings"/*
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$work/findings/")
[[ -n "$dictionary" ]] && options+=(-dict="$dictionary")
# ASan's periodic return of freed memory to the system (madvise) stalled for
# over 10 s on a loaded machine, which libFuzzer reports as a timeout of the
# input at hand; the targets' memory is bounded by -rss_limit_mb instead.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"
"$binary" "${options[@]}" "$work/corpus" "$seeds" >"$work/last-run.log" 2>&1
status=$?
tail -n 12 "$work/last-run.log"
shopt -s nullglob
findings=("$work/findings"/*)
if [[ $status -ne 0 || ${#findings[@]} -gt 0 ]]; then
    grep -E "ERROR|SUMMARY|runtime error" "$work/last-run.log" | head -n 20
    for finding in "${findings[@]}"; do echo "reproducer: $finding  (replay: $binary $finding)"; done
    echo "full log: $work/last-run.log"
    exit 1
fi

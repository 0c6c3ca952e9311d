#!/usr/bin/env bash
# Sets up and runs every test: the Linux suite (plain, under ASan/UBSan and under TSan),
# the 32-bit Windows DLL's export check, the 64-bit Windows suite under wine64, and a
# short run of every fuzz target (clang, ASan/UBSan) over its seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
log="$build/test-summary.log"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/setup.sh" all
mkdir -p "$build"
: >"$log"

# configure NAME [cmake options...]: configure and build one tree.
configure_and_build() {
    local name="$1"; shift
    echo "== build $name"
    cmake -S "$root" -B "$build/$name" -G Ninja "$@" >"$build/$name.configure.log" 2>&1 ||
        { cat "$build/$name.configure.log"; return 1; }
    cmake --build "$build/$name" -j "$jobs" >"$build/$name.build.log" 2>&1 ||
        { tail -n 60 "$build/$name.build.log"; return 1; }
}

# run_suite NAME [ctest options...]: run one tree's tests and keep its summary.
failed_suites=()
run_suite() {
    local name="$1"; shift
    echo "== test $name"
    if ctest --test-dir "$build/$name" --output-on-failure --timeout 600 "$@" | tee "$build/$name.test.log"; then
        :
    else
        failed_suites+=("$name")
    fi
    grep -E "tests passed, [0-9]+ tests? failed out of" "$build/$name.test.log" | sed "s/^/$name: /" >>"$log" || true
}

# The plain trees build as a release does (-O2) without debug information, which
# nothing here reads and which costs a third of the compile time.
release_build=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")

configure_and_build native "${release_build[@]}" -DCORVANE_WERROR=ON
run_suite native -j "$jobs"

# The sanitizer and wine trees run several times slower, and a few integration tests
# that wait on reconnection timing can miss their bounds there; such a test gets one
# more run (a fault that is there every time still fails). The native tree is strict.
slow_tree_retry=(--repeat until-pass:2)
# The sanitizer trees build lightly optimised with line tables only: enough for
# the sanitizers and their stack traces, and much faster to compile than -O2 -g.
sanitizer_build=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

configure_and_build asan -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_TOOLS=OFF "${sanitizer_build[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite asan -j "$jobs" "${slow_tree_retry[@]}"

configure_and_build tsan -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_TOOLS=OFF "${sanitizer_build[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_suite tsan -j "$jobs" "${slow_tree_retry[@]}"

configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCORVANE_BUILD_TOOLS=OFF "${release_build[@]}"
run_suite win32

configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCORVANE_BUILD_TOOLS=OFF "${release_build[@]}"
export WINEDEBUG=-all WINEPREFIX="$build/wineprefix"
run_suite win64 "${slow_tree_retry[@]}"

# Each fuzz target is one ctest test: its corpus, then 20 s of fuzzing.
configure_and_build fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_TOOLS=OFF \
    -DCORVANE_FUZZ_SECONDS=20
run_suite fuzz -j "$jobs"

echo "== summary"
cat "$log"
awk '{ for (i = 1; i <= NF; i++) if ($i == "failed" && $(i+1) == "out") { failed += $(i-2); total += $(i+3) } }
     END { printf "%d passed, %d failed\n", total - failed, failed }' "$log"
if [[ ${#failed_suites[@]} -gt 0 ]]; then
    echo "failing suites: ${failed_suites[*]}" >&2
    exit 1
fi

#!/usr/bin/env bash
# The sanitizer stages of the test command, each in a build tree of its own:
#  - build-asan: clang with address and undefined-behaviour sanitizers, the
#    whole test suite, and the libFuzzer targets of tests/fuzz run briefly;
#  - build-tsan: clang with ThreadSanitizer, only the plug-in and the CLAP
#    tests, which drive its queue, relay and message loop from several threads.
# clang, because libFuzzer comes with it; one sanitized tree serves both the
# suite and the fuzz targets. Benchmarks are not built here, and programs of
# others that load the module (they carry no sanitizer runtime) are not run.
# TARNWELL_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan="${TARNWELL_ASAN_BUILD_DIR:-$root/build-asan}"
tsan="${TARNWELL_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${TARNWELL_JOBS:-$(nproc)}"
source "$root/tools/stage.sh"
stage_tag=sanitize
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Without these ccache passes every compilation that uses a precompiled
    # header on to the compiler uncached.
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi

# Any finding stops the program with a report; leaks count as findings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

configure() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNWELL_SANITIZE="$2" -DTARNWELL_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
}

echo "[sanitize] address and undefined behaviour: $asan"
configure "$asan" address
stage "address build" cmake --build "$asan" -j "$jobs"
stage "address tests" ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 -E '^fuzz\.'
stage "fuzz runs" ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 -R '^fuzz\.'

echo "[sanitize] threads: $tsan"
configure "$tsan" thread
stage "thread build" cmake --build "$tsan" -j "$jobs" --target clap_tests
stage "thread tests" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 600 -R '^clap\.clap_tests\.'

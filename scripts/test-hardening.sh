#!/usr/bin/env bash
# The native tests under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan/: every program, the library and the children the tests start),
# the class-registration concurrency tests and ftpdeploy's unit tests (whose
# runs list and send over several connections at once) under
# ThreadSanitizer (build-tsan/), and a bounded fuzzing run of every fuzz target.
# Usage: scripts/test-hardening.sh [FUZZ_SECONDS_PER_TARGET]   (default: 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test ftp fuzz

configure() {
    local tree=$1 flags=$2
    shift 2
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTQ_WERROR=ON \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" "$@" >/dev/null
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the native tests"
configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build build-asan -j"$(nproc)"
# ASan's dlopen interceptor becomes the caller of dlopen, so the loader never
# sees rtq-deploy's run path; the library folder is named here instead.
LD_LIBRARY_PATH="$PWD/build-asan/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$(nproc)"

echo "== ThreadSanitizer: first calls of the class functions from many threads"
configure build-tsan "-fsanitize=thread"
cmake --build build-tsan -j"$(nproc)" --target provider_tests library_tests rtq_library ftpdeploy_tests
# First calls happen once a process: every round is a process of its own.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
quietly() {
    local output
    output=$("$@" 2>&1) || { echo "$output"; return 1; }
}
for round in $(seq 20); do
    quietly build-tsan/bin/provider_tests --gtest_filter='DeployProviderClass.*:ClassRegistry.*'
    quietly build-tsan/bin/library_tests --gtest_filter='LoadedLibrary.Concurrent*'
done
echo "ThreadSanitizer: 20 rounds, no finding"
echo "== ThreadSanitizer: ftpdeploy's runs over several connections"
quietly build-tsan/bin/ftpdeploy_tests
unset TSAN_OPTIONS
echo "ThreadSanitizer: no finding in ftpdeploy_tests"

echo "== Fuzzing"
bash scripts/fuzz.sh "${1:-60}"

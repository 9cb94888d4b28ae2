#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and fuzzes each one for a
# bounded time, all at once, starting from the seeds in fuzz/corpus/.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default: 60)
# A crash leaves its input in build-fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(descriptor parameters arguments listing replies statefile)

bash scripts/install-deps.sh build fuzz
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTQ_WERROR=ON -DRTQ_FUZZ=ON -DRTQ_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts build-fuzz/logs
pids=()
for target in "${targets[@]}"; do
    # New finds go to a work folder; the committed seeds stay as they are.
    mkdir -p "build-fuzz/corpus/$target"
    dict=()
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    build-fuzz/bin/fuzz_$target -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        "${dict[@]}" -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"build-fuzz/logs/$target.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$target.log")
        echo "fuzz_$target: ${runs:-?} inputs in ${seconds}s, no finding"
    else
        failed=1
        echo "fuzz_$target: FAILED, see build-fuzz/logs/$target.log:" >&2
        tail -n 40 "build-fuzz/logs/$target.log" >&2
    fi
done
exit $failed

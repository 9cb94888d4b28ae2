#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ and runs them all; the figures of the
# run go into bench/RESULTS.md, between its figure markers.
# Usage: bench/run.sh [--rounds N] [--rerun-only | --rtt-only | --rtt-large-only | --sftp-only | --tls-only]
#        (bench/run.py --help)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build bench ftp
# ProFTPD and Pure-FTPd of the TLS section, unpacked as the tests have them.
bash scripts/install-ftpservers.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTQ_WERROR=ON -DRTQ_BENCH=ON -DRTQ_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target \
    bench_writer bench_exit bench_spawn_loop bench_relay bench_descriptor rtq-deploy rtq_library ftpdeploy
exec /usr/bin/python3 bench/run.py --bin build-bench/bin "$@"

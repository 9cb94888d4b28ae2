#!/usr/bin/env bash
# Cross-builds the 32-bit Windows tree in build-win32/ (outputs in
# build-win32/bin/), installing the cross compiler, Wine and the library
# sources it needs first. Arguments go to the configure step.
# RTQ_WIN32_TARGETS="a b" builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test win32 wine
bash scripts/fetch-win32-sources.sh build-win32/_sources
cmake -S . -B build-win32 \
    --toolchain "$PWD/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    -DRTQ_WERROR=ON \
    -DRTQ_PUGIXML_SOURCE_DIR="$PWD/build-win32/_sources/pugixml" \
    -DRTQ_CURL_SOURCE_DIR="$PWD/build-win32/_sources/curl" \
    -DRTQ_LIBSSH2_SOURCE_DIR="$PWD/build-win32/_sources/libssh2" \
    -DRTQ_OPENSSL_SOURCE_DIR="$PWD/build-win32/_sources/openssl" \
    "$@"
targets=()
for target in ${RTQ_WIN32_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build build-win32 -j"$(nproc)" "${targets[@]}"

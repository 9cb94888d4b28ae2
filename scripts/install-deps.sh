#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# Usage: scripts/install-deps.sh [GROUP...]   (default: build test)
set -euo pipefail

declare -A GROUPS_PACKAGES=(
    # ftpdeploy links libcurl, libssh2 (the sessions that write one large file
    # in ranges) and libcrypto (host key fingerprints) itself: every build needs them.
    [build]="build-essential cmake pkg-config libpugixml-dev libcurl4-openssl-dev libssh2-1-dev libssl-dev"
    [test]="libgtest-dev libgmock-dev googletest"
    # sshd and ssh-keygen/ssh-keyscan for the SFTP tests; strace for the waits
    # of an SFTP upload and the source scan's system calls.
    [ftp]="libcurl4-openssl-dev libssh2-1-dev libssl-dev vsftpd python3-pyftpdlib python3-openssl openssl lftp curl iproute2 openssh-server openssh-client strace"
    # groff renders the manual pages as text for the zip.
    [win32]="g++-mingw-w64-i686 dpkg-dev groff-base"
    # CPack's .deb (dpkg-shlibdeps, file), man and lintian for its tests.
    [package]="dpkg-dev file man-db lintian"
    # libFuzzer and the sanitizer runtimes; the benchmarks and their probes.
    [fuzz]="clang libclang-rt-14-dev"
    [bench]="valgrind strace linux-perf lftp curl rclone time"
    # libgnutls30 is only recommended, but Wine's Schannel (TLS) needs it;
    # locales has the sources from which wine-env.sh builds the code pages' locales.
    [wine]="wine wine32:i386 libgnutls30:i386 locales"
    # A 64-bit (WoW64) prefix, for tests that need both registry views.
    [wine64]="wine wine32:i386 libgnutls30:i386 wine64 libgnutls30 locales"
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test)

wanted=()
for group in "${groups[@]}"; do
    [ -n "${GROUPS_PACKAGES[$group]+x}" ] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for package in ${GROUPS_PACKAGES[$group]}; do wanted+=("$package"); done
done

# A name without an architecture means the native one: asked bare, dpkg-query
# answers once for each architecture installed (libgnutls30 with i386 beside
# amd64). Packages of architecture all answer only to the bare name.
native=$(dpkg --print-architecture)
status_of() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }
missing=()
for package in "${wanted[@]}"; do
    if [[ $package == *:* ]]; then
        status=$(status_of "$package")
    else
        status=$(status_of "$package:$native")
        [ -n "$status" ] || status=$(status_of "$package")
    fi
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from the i386 architecture.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
# Another install (a second test run, the system's own updates) may hold
# apt's locks: wait for them instead of failing at once.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${wait_lock[@]}" update -q </dev/null
"${sudo[@]}" apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}" </dev/null

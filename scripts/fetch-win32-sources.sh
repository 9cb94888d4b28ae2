#!/usr/bin/env bash
# Fetches Debian's source packages of the libraries the Windows build compiles
# itself (Debian ships no mingw build of them), into a cache outside the
# committed tree. Idempotent: a package already unpacked is not fetched again.
# Usage: scripts/fetch-win32-sources.sh [CACHE_DIR]   (default: build-win32/_sources)
# Leaves CACHE_DIR/<package> as a link to the unpacked source folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=$(realpath -m "${1:-build-win32/_sources}")
packages=(pugixml curl libssh2 openssl)

# The file in each unpacked source that shows it is complete.
declare -A MARKER=([pugixml]=src/pugixml.cpp [curl]=include/curl/curl.h [libssh2]=include/libssh2.h
                  [openssl]=include/openssl/evp.h)

unpacked() { [ -f "$cache/$1/${MARKER[$1]}" ]; }

missing=()
for package in "${packages[@]}"; do unpacked "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

bash scripts/install-deps.sh win32    # dpkg-source comes with dpkg-dev

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "fetch-win32-sources: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi

has_deb_src() {
    grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

# A deb-src entry for the suite the system runs, from the same mirror.
if ! has_deb_src; then
    . /etc/os-release
    suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
    uri="" keyring=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # deb822: the first stanza whose suites include the release itself.
        read -r uri keyring < <(awk -v suite="$suite" '
            function flush() { if (!done && uris != "" && (" " suites " ") ~ (" " suite " ")) { print uris, key; done = 1 } uris = suites = key = "" }
            /^[[:space:]]*$/ { flush(); next }
            /^URIs:/      { uris = $2 }
            /^Suites:/    { $1 = ""; suites = $0 }
            /^Signed-By:/ { key = $2 }
            END { flush() }' /etc/apt/sources.list.d/debian.sources) || true
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk -v suite="$suite" '$1 == "deb" && $0 !~ /\[/ && $3 == suite { print $2; exit }' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "fetch-win32-sources: no Debian mirror for '$suite' found in the apt sources" >&2; exit 1; }
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: $suite"
        echo "Components: main"
        [ -z "$keyring" ] || echo "Signed-By: $keyring"
    } | "${sudo[@]}" tee /etc/apt/sources.list.d/rtq-deb-src.sources >/dev/null
    echo "fetch-win32-sources: added deb-src for $suite from $uri" >&2
fi

mkdir -p "$cache"
for package in "${missing[@]}"; do
    if ! (cd "$cache" && apt-get source --print-uris -qq "$package" >/dev/null 2>&1); then
        "${sudo[@]}" apt-get update -q </dev/null
    fi
    # A fresh folder per fetch, so that a fetch cut short leaves nothing half-unpacked behind.
    work=$(mktemp -d "$cache/.fetch-$package.XXXXXX")
    chmod 755 "$work"    # apt downloads as _apt where it can
    (cd "$work" && apt-get source -q "$package" </dev/null)
    folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)
    [ -n "$folder" ] && [ -f "$folder/${MARKER[$package]}" ] \
        || { echo "fetch-win32-sources: apt-get source $package gave no $package-*/${MARKER[$package]}" >&2; exit 1; }
    name=$(basename "$folder")
    rm -rf "${cache:?}/$name"
    mv "$folder" "$cache/$name"
    rm -rf "$work"
    ln -sfn "$name" "$cache/$package"
    echo "fetch-win32-sources: $package in $cache/$name" >&2
done

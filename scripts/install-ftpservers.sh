#!/usr/bin/env bash
# Unpacks ProFTPD (with mod_tls) and Pure-FTPd for the ftpdeploy tests into
# /var/cache/rtq-ftpservers/root, and installs the libraries they need.
# They conflict with vsftpd as packages (ftp-server), so they are never
# installed; the tests start them from the unpacked tree.
# Skips the unpacking when the tree holds the versions apt offers.
# Usage: scripts/install-ftpservers.sh [FOLDER]
set -euo pipefail

folder=${1:-/var/cache/rtq-ftpservers}
packages=(proftpd-core proftpd-mod-crypto pure-ftpd)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-ftpservers: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

candidate() {
    apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ { print $2 }'
}

versions() {
    local package version
    for package in "${packages[@]}"; do
        version=$(candidate "$package")
        [ -n "$version" ] && [ "$version" != "(none)" ] || return 1
        echo "$package=$version"
    done
}

# A fresh machine may have no package lists yet.
wanted=$(versions) || { "${sudo[@]}" apt-get update -q </dev/null; wanted=$(versions); }

if [ "$(cat "$folder/versions" 2>/dev/null)" != "$wanted" ] || [ ! -x "$folder/root/usr/sbin/proftpd" ] \
        || [ ! -x "$folder/root/usr/sbin/pure-ftpd" ]; then
    echo "install-ftpservers: unpacking $(echo $wanted) into $folder" >&2
    "${sudo[@]}" mkdir -p "$folder"
    work=$("${sudo[@]}" mktemp -d "$folder/download.XXXXXX")
    trap '"${sudo[@]}" rm -rf "$work"' EXIT
    # As root apt drops to _apt, which cannot write a folder of root's own.
    # shellcheck disable=SC2086
    (cd "$work" && "${sudo[@]}" apt-get download -q -o APT::Sandbox::User=root $wanted </dev/null)
    "${sudo[@]}" mkdir "$work/root"
    for deb in "$work"/*.deb; do
        "${sudo[@]}" dpkg -x "$deb" "$work/root"
        # Only the libraries: the packages' other dependencies are for the service.
        dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' \
            | grep '^lib' || true
    done | sort -u | "${sudo[@]}" tee "$work/libraries" >/dev/null
    "${sudo[@]}" rm -rf "$folder/root"
    "${sudo[@]}" mv "$work/root" "$folder/root"
    "${sudo[@]}" mv "$work/libraries" "$folder/libraries"
    echo "$wanted" | "${sudo[@]}" tee "$folder/versions" >/dev/null
fi

missing=()
arch=$(dpkg --print-architecture)
while read -r package; do
    [ -n "$package" ] || continue
    # Of this architecture: Wine's i386 libraries may be there too.
    status=$(dpkg-query -W -f='${Status}' "$package:$arch" 2>/dev/null \
        || dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done <"$folder/libraries"
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-ftpservers: installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# Both must start: a library still missing shows here, not in the tests.
"$folder/root/usr/sbin/proftpd" -v >/dev/null
if ldd "$folder/root/usr/sbin/pure-ftpd" "$folder/root/usr/sbin/proftpd" \
        "$folder/root/usr/lib/proftpd/mod_tls.so" | grep 'not found' >&2; then
    echo "install-ftpservers: libraries are missing" >&2
    exit 1
fi

#!/usr/bin/env bash
# install-deps.sh [LIST...]: installs the Debian/Ubuntu packages of the named lists in tools/packages/
# (e.g. `build`), or of every list when none is named. Installs only what is missing; uses sudo when not run
# as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here"/packages/*.txt)
if [ $# -gt 0 ]; then
    lists=()
    for name in "$@"; do
        [ -f "$here/packages/$name.txt" ] || { echo "install-deps.sh: no package list $name" >&2; exit 2; }
        lists+=("$here/packages/$name.txt")
    done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
        echo "install-deps.sh: installing them needs root, and sudo is not installed. Run this script as root" >&2
        echo "(su -c '$0 $*'), or as root install sudo and add yourself to the sudo group" >&2
        echo "(apt-get install sudo; adduser $(id -un) sudo; then log in again)." >&2
        exit 1
    fi
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# A package named PACKAGE:ARCH (e.g. wine32:i386) needs that architecture enabled before the update.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
done
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

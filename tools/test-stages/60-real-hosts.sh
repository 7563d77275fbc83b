#!/usr/bin/env bash
# Loads the built plug-in into the scanners of three real hosts and checks what they report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
cmake --build "$build" --target KeyholdVst2 >/dev/null
"$root/tools/hosts/check-real-hosts.sh" "$build/Keyhold.so"

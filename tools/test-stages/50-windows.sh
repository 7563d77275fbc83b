#!/usr/bin/env bash
# Cross-builds the plug-in and its tests for Windows x64 with MinGW-w64 in a tree of their own and runs the
# tests there under 64-bit wine (the toolchain file makes wine the tests' emulator). The test keyhold_exports
# checks with objdump -p that Keyhold.dll exports only main and VSTPluginMain and imports only system DLLs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}-windows
jobs=${KEYHOLD_JOBS:-$(nproc)}
export WINEPREFIX=${WINEPREFIX:-/tmp/keyhold-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"

# wine's server outlives the first program and holds on to whatever output pipes that program had, so a
# build step or test that starts it waits for it. Start it (and the prefix) detached, before anything runs.
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYHOLD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"

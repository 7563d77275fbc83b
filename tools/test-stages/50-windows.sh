#!/usr/bin/env bash
# Cross-builds the plug-in and its tests for Windows x64 (or, with KEYHOLD_WINDOWS_ARCH=x86, for 32-bit
# Windows) with MinGW-w64 in a tree of their own and runs the tests there under wine (the toolchain file makes
# wine the tests' emulator), on a virtual X display for the tests that open windows. The test keyhold_exports
# checks with objdump -p that Keyhold.dll exports only main and VSTPluginMain and imports only system DLLs.
# Then cpack makes the .zip and the installer, and the installer is tried under wine
# (tools/test-stages/lib/windows-installer.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case ${KEYHOLD_WINDOWS_ARCH:-x64} in
x64) toolchain=mingw-w64-x86_64 suffix=-windows ;;
x86) toolchain=mingw-w64-i686 suffix=-windows-x86 ;;
*) echo "KEYHOLD_WINDOWS_ARCH must be x64 or x86" >&2; exit 2 ;;
esac
build=${KEYHOLD_BUILD_DIR:-$root/build}$suffix
jobs=${KEYHOLD_JOBS:-$(nproc)}
# The build tree's own prefix, as its configure step would choose: one left from earlier work may be broken.
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
# Window tests fail rather than skip when no window can be made.
export KEYHOLD_REQUIRE_WINDOWS=1
. "$root/tools/test-stages/lib/wine-loader.sh"

# Xvfb picks a free display itself and writes its number once it accepts clients.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
xvfb=$!
scratch=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$number" "$scratch" "$wine_loader_dir"' EXIT
for _ in $(seq 200); do
    [ -s "$number" ] && break
    sleep 0.05
done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$number")"

# wine's server outlives the first program and holds on to whatever output pipes that program had, so a
# build step or test that starts it waits for it. Start it (and the prefix) detached, before anything runs.
mkdir -p "$build"
wineserver -p </dev/null >/dev/null 2>&1 || true
status=0
wine cmd /c exit </dev/null >"$build/wine-start.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "wine cannot start a program in the prefix $WINEPREFIX (exit $status):" >&2
    cat "$build/wine-start.log" >&2
    echo "If that prefix was made by an older or a 64-bit-only wine, delete it and run this again." >&2
    exit 1
fi

# Where no 32-bit program runs, the 32-bit build cannot run its own moduleinfo.json writer either.
moduleinfo=ON
[ "${KEYHOLD_WINDOWS_ARCH:-x64}" = x86 ] && [ "$KEYHOLD_WINE_32BIT" = 0 ] && moduleinfo=OFF
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYHOLD_BUILD_BENCH=OFF -DKEYHOLD_VST3_MODULEINFO_FILE=$moduleinfo >/dev/null
cmake --build "$build" --parallel "$jobs"
if [ "${KEYHOLD_WINDOWS_ARCH:-x64}" = x86 ] && [ "$KEYHOLD_WINE_32BIT" = 0 ]; then
    # Built (warnings and all), but neither its tests nor its installer can run on this machine.
    echo "SKIPPED: the 32-bit Windows tests and installer: this machine cannot run 32-bit programs"
    exit 0
fi
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"

source "$root/tools/test-stages/lib/windows-installer.sh"
failures=0
. "$root/tools/test-stages/lib/check.sh"
echo "-- cpack"
(cd "$build" && rm -rf packages && cpack >"$scratch/cpack.log" 2>&1) || {
    sed 's/^/   | /' "$scratch/cpack.log"
    echo "  FAIL  cpack"
    exit 1
}
installer_check "$build" "${KEYHOLD_WINDOWS_ARCH:-x64}"
[ "$failures" -eq 0 ] || { echo "Windows installer: $failures check(s) failed"; exit 1; }
echo "Windows installer: all checks passed"

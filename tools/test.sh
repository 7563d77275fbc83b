#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine, builds Keyhold and runs every test: the CTest suite, then each
# further stage in tools/test-stages/ (other builds and checks that need a build tree of their own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" -DKEYHOLD_BUILD_TESTS=ON -DKEYHOLD_BUILD_BENCH=ON -DKEYHOLD_WERROR=ON
build=${KEYHOLD_BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
for stage in "$root"/tools/test-stages/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage")"
    started=$SECONDS
    KEYHOLD_BUILD_DIR="$build" bash "$stage"
    echo "== $(basename "$stage"): $((SECONDS - started)) s"
done
echo "All tests passed."

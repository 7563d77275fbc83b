#!/usr/bin/env bash
# Builds keyhold-render and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (in the same
# sanitizer tree as the plug-in's stage) and runs them there: the MIDI reader's malformed files and the
# whole renders, the tool itself running under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}-asan
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEYHOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target render_tests
export ASAN_OPTIONS=detect_leaks=1
"$build/tests/render/render_tests" --gtest_brief=1

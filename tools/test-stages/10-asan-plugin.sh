#!/usr/bin/env bash
# Builds the plug-in, its base classes and their host-level tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own, and runs those tests there.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}-asan
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEYHOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null
tests=(keyhold_vst_tests keyhold_plugin_tests keyhold_host_tests keyhold_failed_editor_test
    keyhold_toolkit_tests keyhold_editor_tests keyhold_editor_host_tests keyhold_engine_tests
    keyhold_gate_plugin_tests keyhold_x11_tests)
cmake --build "$build" --parallel "$(nproc)" --target Keyhold "${tests[@]}"
export ASAN_OPTIONS=detect_leaks=1
for test in "${tests[@]}"; do
    "$(find "$build/tests" -name "$test" -type f -perm -u+x | head -n 1)" --gtest_brief=1
done

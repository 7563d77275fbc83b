#!/usr/bin/env bash
# Runs the tests that load the built plug-in as a host does under valgrind's memcheck, on the main build:
# any invalid access, use of an undefined value or definite leak fails the stage. The runs go side by side;
# the validation sweep, the longest, is split by format and layout.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
runs=(keyhold_host_tests keyhold_failed_editor_test keyhold_editor_host_tests keyhold_vst2_module_tests
    keyhold_clap_tests
    keyhold_validation_tests:*ValidationSweep.*/Vst2_ReplacingIntoSeparateBuffers
    keyhold_validation_tests:*ValidationSweep.*/Vst2_ReplacingInPlace
    keyhold_validation_tests:*ValidationSweep.*/Vst2_AccumulatingIntoSeparateBuffers
    keyhold_validation_tests:*ValidationSweep.*/Vst3_ReplacingIntoSeparateBuffers
    keyhold_validation_tests:*ValidationSweep.*/Vst3_ReplacingInPlace
    keyhold_validation_tests:*ValidationSweep.*/Clap_ReplacingIntoSeparateBuffers
    keyhold_validation_tests:*ValidationSweep.*/Clap_ReplacingInPlace
    keyhold_validation_tests:*ValidationSweep.*/Lv2_ReplacingIntoSeparateBuffers
    keyhold_validation_tests:*ValidationSweep.*/Lv2_ReplacingInPlace
    keyhold_validation_tests:ExtremeHostValues.*)
programs=($(printf '%s\n' "${runs[@]%%:*}" | sort -u))
cmake --build "$build" --target "${programs[@]}" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for i in "${!runs[@]}"; do
    program=${runs[$i]%%:*}
    filter='*'
    [[ ${runs[$i]} == *:* ]] && filter=${runs[$i]#*:}
    binary=$(find "$build/tests" -name "$program" -type f -perm -u+x | head -n 1)
    [ -n "$binary" ] || { echo "memcheck: $program not built"; exit 1; }
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect --track-origins=yes \
        "$binary" --gtest_brief=1 --gtest_filter="$filter" >"$scratch/$i.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!runs[@]}"; do
    if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
    echo "memcheck $result: ${runs[$i]}"
    [ $result = passed ] || cat "$scratch/$i.log"
done
exit $status

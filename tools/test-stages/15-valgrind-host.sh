#!/usr/bin/env bash
# Runs the tests that load the built plug-in as a host does under valgrind's memcheck, on the main build:
# any invalid access, use of an undefined value or definite leak fails the stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
tests=(keyhold_host_tests keyhold_failed_editor_test keyhold_validation_tests)
cmake --build "$build" --target "${tests[@]}" >/dev/null
# One memcheck run per test program, all at once; each log is shown, and any failure fails the stage.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for test in "${tests[@]}"; do
    binary=$(find "$build/tests" -name "$test" -type f -perm -u+x | head -n 1)
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect --track-origins=yes "$binary" --gtest_brief=1 \
        >"$scratch/$test.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!tests[@]}"; do
    if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
    echo "memcheck $result: ${tests[$i]}"
    [ $result = passed ] || cat "$scratch/${tests[$i]}.log"
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on) in a tree of their
# own and runs each from the committed corpus, all at once, for KEYHOLD_FUZZ_SECONDS (default 60) seconds:
# the effect's scripts, the MIDI file reader, the CLAP, VST3 and LV2 intakes and the saved-state decoder.
# New inputs go to a temporary folder; the committed corpus is only read. A failing input is kept in
# <build>-fuzz/artifacts/ and fails the stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}-fuzz
seconds=${KEYHOLD_FUZZ_SECONDS:-60}
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-coverage=trace-cmp -fno-sanitize-recover=all -fno-omit-frame-pointer"
link="-fsanitize=address,undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKEYHOLD_BUILD_BENCH=OFF -DKEYHOLD_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" -DCMAKE_EXE_LINKER_FLAGS="$link" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" >/dev/null
kinds=(audio text midi clap vst3 lv2 state)
cmake --build "$build" --parallel "${KEYHOLD_JOBS:-$(nproc)}" --target "${kinds[@]/#/keyhold_fuzz_}"

artifacts=$build/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
export UBSAN_OPTIONS=print_stacktrace=1
pids=()
for kind in "${kinds[@]}"; do
    mkdir -p "$scratch/$kind"
    # The format intakes run a few dozen inputs a second: inputs of full length from the start, or a minute
    # ends before they are long enough to reach a second block.
    length=()
    case $kind in clap | vst3 | lv2) length=(-len_control=0 -max_len=2048) ;; esac
    "$build/tests/fuzz/keyhold_fuzz_$kind" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$kind-" "${length[@]}" \
        "$scratch/$kind" "$root/tests/fuzz/corpus/$kind" >"$scratch/$kind.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!kinds[@]}"; do
    kind=${kinds[$i]}
    if wait "${pids[$i]}"; then
        # The last coverage line and the final counts, for the record.
        grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$scratch/$kind.log" | tail -n 1 | sed "s/^/$kind: /"
        grep -E 'stat::(number_of_executed_units|peak_rss_mb)' "$scratch/$kind.log" | sed "s/^/$kind: /"
        echo "$kind: $(ls "$scratch/$kind" | wc -l) new corpus inputs (not kept)"
    else
        echo "$kind fuzzer failed:"
        tail -n 60 "$scratch/$kind.log"
        status=1
    fi
done
[ "$status" = 0 ] || { echo "failing inputs: $(ls "$artifacts")"; exit 1; }

#!/usr/bin/env bash
# The benchmarks once, briefly, on the main build, so that they keep building and running: the engine bench
# at every vector level this machine runs (its tables must show the same bits as the reference everywhere),
# the format bench, and the callgrind count of a block. The figures of so short a run mean nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
cmake --build "$build" --target keyhold_engine_bench keyhold_format_bench keyhold_block_cost >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/engine/keyhold_engine_bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 \
    --benchmark_enable_random_interleaving=false >"$out"
if grep -q DIFFER "$out" || ! grep -q "one held note" "$out"; then
    cat "$out"
    echo "70-bench-smoke: the engine bench gave no table or bits that differ" >&2
    exit 1
fi
grep -A3 '^vector levels' "$out" | head -2
"$build/bench/formats/keyhold_format_bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 \
    --benchmark_enable_random_interleaving=false >"$out"
if ! grep -q '^clap ' "$out"; then
    cat "$out"
    echo "70-bench-smoke: the format bench gave no table" >&2
    exit 1
fi
"$root/bench/engine/block_cost.sh" "$build/bench/engine/keyhold_block_cost" 64

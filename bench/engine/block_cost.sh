#!/usr/bin/env bash
# Instructions per block through the host path, counted by callgrind (deterministic, unlike times on a shared
# machine): the whole block, the part outside the mix loops (the fixed cost of a block: effProcessEvents with
# an empty list and processReplacing up to the first mixed sample), a plain gain copy of the same buffers,
# and that copy's module through the same host path (what any stereo effect's block costs there). Valgrind
# emulates no AVX-512, so the modules run their AVX2 loops here.
# Usage: block_cost.sh PATH/TO/keyhold_block_cost [FRAMES [WORKLOAD...]], workloads floor held chord (the
# default) and reversed (30000 events a block).
set -euo pipefail
program=$1
frames=${2:-64}
shift $(($# < 2 ? $# : 2))
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=(floor held chord)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-8s %6s %12s %14s %12s %12s %12s\n' workload frames block "outside loops" loops "gain copy" "copy (host)"
# Ir of one run of the program with only the named function (and what it calls) counted; kernels=1 counts
# only the instructions of the mix loops' own functions.
count() {
    blocks=1000
    [ "$1" != reversed ] || blocks=3
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="*$2*" "$program" "$1" "$frames" \
        "$blocks" >/dev/null 2>"$work/log"
    callgrind_annotate --threshold=100 "$work/out" 2>/dev/null >"$work/annotated"
    if [ "${3:-0}" = 1 ]; then
        { grep -E '::(sse2|avx2|avx512|plain)::[A-Za-z]+\(' "$work/annotated" || true; } |
            awk '{gsub(",", "", $1); sum += $1} END {print sum + 0}'
    else
        awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$work/annotated"
    fi
}
copyHost=$(count copy hostBlocks)
for workload in "${workloads[@]}"; do
    host=$(count "$workload" hostBlocks)
    loops=$(count "$workload" hostBlocks 1)
    copy=$(count "$workload" copyBlocks)
    blocks=1000
    [ "$workload" != reversed ] || blocks=3
    awk -v w="$workload" -v f="$frames" -v h="$host" -v l="$loops" -v c="$copy" -v n="$blocks" -v ch="$copyHost" \
        'BEGIN {printf "%-8s %6d %12.0f %14.0f %12.0f %12.0f %12.0f\n", w, f, h / n, (h - l) / n, l / n, c / n,
                ch / 1000}'
done

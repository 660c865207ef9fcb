#!/usr/bin/env bash
# The window on files it did not make: for each pathological input (see
# pathological_inputs.h) and the largest configuration, a fresh window opens
# the file and shows each page, then opens the check panel (F7) and waits for
# its list. Printed for both moments: the memory beyond the window's own
# start-up as a multiple of the file's size (target 10x), and the seconds
# since the file was chosen (target 10 s; the wait for the check gives up at
# 60). Refusals are listed under the row.
#
# usage: bench/window_memory_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=${1:-build}
bench="$build/bench/gui_bench"
source "$(dirname "$0")/bench_inputs.sh"
bench_set_up window_memory_bench.sh "$build" "$bench"

printf '%-20s %9s %9s  %-24s %s\n' input "file MiB" "start MiB" "pages shown" "and checked (F7)"
for case in largest million-directions million-foreign million-masks long-name long-names; do
    f=${input[$case]}
    size=$(stat -c %s "$f")
    read -r startup peak seconds checkedPeak checkedSeconds < <(QT_QPA_PLATFORM=offscreen "$bench" \
        --open "$f" 2> >(grep "^said: " >"$work/said"))
    awk -v c="$case" -v s="$size" -v a="$startup" -v p="$peak" -v t="$seconds" -v q="$checkedPeak" \
        -v u="$checkedSeconds" 'BEGIN {
        printf "%-20s %9.1f %9.1f  %6.2fx %6.2f s          %6.2fx %6.2f s\n", c, s / 1048576, a / 1024,
               (p - a) * 1024 / s, t, (q - a) * 1024 / s, u }'
    sed 's/^/    /' "$work/said"
done

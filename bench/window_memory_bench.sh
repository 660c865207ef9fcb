#!/usr/bin/env bash
# The window on files it did not make: for each pathological input (see
# pathological_inputs.h) and the largest configuration, a fresh window opens
# the file and shows each page. Printed: the memory beyond the window's own
# start-up as a multiple of the file's size (target 10x), and the seconds
# until every page was drawn (target 10 s). Refusals are listed under the row.
#
# usage: bench/window_memory_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=${1:-build}
bench="$build/bench/gui_bench"
maker="$build/bench/pathological_inputs"
largest="$build/bench/largest_configuration"
for program in "$bench" "$maker" "$largest"; do
    if [[ ! -x $program ]]; then
        echo "window_memory_bench.sh: $program not found; build the project first" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ats-window-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
declare -A input
while read -r name path; do input[$name]=$path; done < <("$maker" "$work")
"$largest" "$work/largest.def"
input[largest]="$work/largest.def"

printf '%-20s %9s %11s %9s %11s %8s\n' input "file MiB" "start MiB" "peak MiB" "extra/file" seconds
for case in largest million-directions million-foreign million-masks long-name long-names; do
    f=${input[$case]}
    size=$(stat -c %s "$f")
    read -r startup peak seconds < <(QT_QPA_PLATFORM=offscreen "$bench" --open "$f" 2> >(grep "^said: " >"$work/said"))
    awk -v c="$case" -v s="$size" -v a="$startup" -v p="$peak" -v t="$seconds" 'BEGIN {
        printf "%-20s %9.1f %11.1f %9.1f %10.2fx %8.2f\n", c, s / 1048576, a / 1024, p / 1024,
               (p - a) * 1024 / s, t }'
    sed 's/^/    /' "$work/said"
done

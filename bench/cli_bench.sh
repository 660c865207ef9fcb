#!/usr/bin/env bash
# `ats-config save` and `ats-config show` of the largest configuration, each
# run several times beside the baseline of reading the same file with
# `cat FILE > /dev/null` plus starting the tool (`ats-config --version`),
# and beside Python's configparser reading and writing the same file (when
# python3 is there). Prints the median wall time of each and its ratios.
#
# usage: bench/cli_bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 9)
set -euo pipefail

build=${1:-build}
runs=${2:-9}
tool="$build/bin/ats-config"
maker="$build/bench/largest_configuration"
source "$(dirname "$0")/bench_inputs.sh"
bench_folder cli_bench.sh "$tool" "$maker"
file="$work/largest.def"
"$maker" "$file"
size=$(stat -c %s "$file")

# Milliseconds of one run of the command given as arguments; output discarded.
elapsed() {
    local start end
    start=$EPOCHREALTIME
    "$@" > /dev/null
    end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }'
}

# Median of `runs` runs of the command; `prepare` (a function name or :) runs
# untimed before each.
median() {
    local prepare=$1
    shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        "$prepare"
        times+=("$(elapsed "$@")")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] }'
}

catFile() { cat "$file"; }
saveOver() { "$tool" save "$file" "$work/over.def"; }
saveNew() { "$tool" save "$file" "$work/new.def"; }
showFile() { "$tool" show "$file"; }
dropNew() { rm -f "$work/new.def"; }
# configparser reads the file and writes it into a new one: what a save does.
configparser() {
    python3 - "$file" "$work/py.def" <<'PY'
import configparser, sys
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.optionxform = str
with open(sys.argv[1], encoding="cp1251", newline="") as f:
    c.read_file(f)
with open(sys.argv[2], "w", encoding="cp1251", newline="\r\n") as f:
    c.write(f)
PY
}

# Warm the page cache and the target of the save over a file.
cat "$file" > /dev/null
"$tool" save "$file" "$work/over.def"

cat_ms=$(median : catFile)
start_ms=$(median : "$tool" --version)
over_ms=$(median : saveOver)
new_ms=$(median dropNew saveNew)
show_ms=$(median : showFile)
py_ms=0
if command -v python3 > /dev/null; then
    py_runs=$runs
    runs=$(((runs + 2) / 3))  # seconds a run: fewer of them
    py_ms=$(median : configparser)
    runs=$py_runs
fi

echo "Largest configuration: $size bytes; median of $runs runs each; load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v cat="$cat_ms" -v start="$start_ms" -v over="$over_ms" -v new="$new_ms" -v show="$show_ms" -v py="$py_ms" 'BEGIN {
    base = cat + start
    printf "  %-40s %8.1f ms\n", "cat FILE > /dev/null", cat
    printf "  %-40s %8.1f ms\n", "ats-config --version (process start)", start
    printf "  %-40s %8.1f ms\n", "baseline: cat + start", base
    printf "  %-40s %8.1f ms  %5.2fx (target 6x)\n", "ats-config save, over the same text", over, over / base
    printf "  %-40s %8.1f ms  %5.2fx (target 6x)\n", "ats-config save, into a new file", new, new / base
    printf "  %-40s %8.1f ms  %5.2fx (target 6x)\n", "ats-config show", show, show / base
    if (py > 0) {
        printf "  %-40s %8.1f ms\n", "python3 configparser: read and write", py
        printf "  %-40s %8.3f of configparser (target 0.03)\n", "save, over the same text", over / py
        printf "  %-40s %8.3f of configparser (target 0.03)\n", "save, into a new file", new / py
        printf "  %-40s %8.3f of configparser\n", "show", show / py
    }
}'

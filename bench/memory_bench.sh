#!/usr/bin/env bash
# Peak memory of every `ats-config` command on the pathological inputs (see
# pathological_inputs.h), each beside the size of what the command reads:
# the ratio is peak resident memory / input size (target 4x). A second tool,
# e.g. one built from an earlier commit, gets a column of its own.
#
# usage: bench/memory_bench.sh [BUILD_DIR] [OTHER_ATS_CONFIG]   (default: build)
set -euo pipefail

build=${1:-build}
other=${2:-}
tool="$build/bin/ats-config"
peak="$build/bench/peak_memory"
source "$(dirname "$0")/bench_inputs.sh"
bench_set_up memory_bench.sh "$build" "$tool" "$peak" ${other:+"$other"}
printf '[Incoming_1]\r\nName=a\r\n\r\n[Outgoing_1]\r\nName=b\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n' > "$work/small.def"

# "MiB ratio exit" of one run of the tool given first, the input size in
# bytes second, the command after them.
measure() {
    local program=$1 size=$2
    shift 2
    rm -f "$work/out.def"
    [[ -n ${target_from:-} ]] && cp "$target_from" "$work/target.def"
    read -r kib code < <("$peak" "$program" "$@")
    awk -v k="$kib" -v s="$size" -v c="$code" 'BEGIN { printf "%7.1f MiB %5.2fx %s", k / 1024, k * 1024 / s, (c == 0 ? "" : "(exit " c ")") }'
}

sizeOf() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }

printf '%-20s %-26s %10s  %-26s %s\n' input command "input MiB" "peak, ratio" ${other:+"other tool"}
row() {
    local case=$1 label=$2
    shift 2
    local files=() a
    for a in "$@"; do [[ -f $a && $a != "$work/out.def" ]] && files+=("$a"); done
    local size
    size=$(sizeOf "${files[@]}")
    printf '%-20s %-26s %10.1f  %-26s' "$case" "$label" "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" \
        "$(measure "$tool" "$size" "$@")"
    [[ -n $other ]] && printf ' %s' "$(measure "$other" "$size" "$@")"
    printf '\n'
}

for case in largest million-directions million-foreign million-masks long-name; do
    f=${input[$case]}
    row "$case" "show" show "$f"
    row "$case" "check" check "$f"
    row "$case" "matrix" matrix "$f"
    row "$case" "diff FILE FILE" diff "$f" "$f"
    row "$case" "save FILE NEW --force" save "$f" "$work/out.def" --force
    # Each tool saves over its own fresh copy of the file.
    target_from=$f
    cp "$f" "$work/target.def"
    row "$case" "save SMALL FILE" save "$work/small.def" "$work/target.def"
    target_from=
done
row build-json "build JSON NEW" build "${input[build-json]}" "$work/out.def"
# diff and check where what they print quotes a line of 30 MB: the name of a
# direction only one side has, a mask line the check finds not canonical.
for json in "" --json; do
    row long-name "diff FILE SMALL $json" diff $json "${input[long-name]}" "$work/small.def"
    row long-mask "check $json" check $json "${input[long-mask]}"
done

# What build is given by a careless or hostile writer: a number of ten million
# digits, and a string of 100 MB that is never closed (both refused).
{ printf '{"incoming":'; head -c 10000000 /dev/zero | tr '\0' 7; printf '}'; } >"$work/long-number.json"
row long-number "build JSON NEW" build "$work/long-number.json" "$work/out.def"
{ printf '{"incoming":"'; head -c 100000000 /dev/zero | tr '\0' s; } >"$work/open-string.json"
row open-string "build JSON NEW" build "$work/open-string.json" "$work/out.def"
rm -f "$work/long-number.json" "$work/open-string.json"
echo "Peak resident memory of the command (getrusage of the child); ratio to the bytes it reads."
echo "Process start alone: $(measure "$tool" 1048576 --version | awk '{ print $1, $2 }')"

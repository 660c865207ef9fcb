#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ with clang (Qt-free, in build-fuzz/)
# and runs each for a short while from its seed corpus in fuzz/corpus/TARGET/.
# A target that does not build, a seed folder missing, a crash, a leak, a
# sanitizer report or a unit that hangs fails the script; each target's
# runs, speed and coverage are printed.
#
# usage: scripts/fuzz-smoke.sh [SECONDS]   (default 20 seconds a target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

# Every fuzz/fuzz_*.cpp is a target of that name: one left out of the
# build's list fails here, not by being skipped.
targets=()
for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    if [[ ! -d fuzz/corpus/$name ]] || [[ -z $(ls -A "fuzz/corpus/$name") ]]; then
        echo "fuzz-smoke: no seed corpus fuzz/corpus/$name" >&2
        exit 1
    fi
    targets+=("$name")
done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DATS_FUZZ=ON -DATS_GUI=OFF -DATS_WERROR=ON \
    >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/ats-fuzz-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Undefined behaviour ends the run like a crash instead of scrolling past.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
printf '%-26s %10s %10s %8s %8s\n' target runs "execs/s" cov ft
for name in "${targets[@]}"; do
    # New inputs go to a folder of the run's own, the first one named: the
    # seeds in the tree stay as they are.
    mkdir -p "$work/$name"
    log="$work/$name.log"
    if ! "$build/fuzz/$name" "$work/$name" "fuzz/corpus/$name" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name-" >"$log" 2>&1; then
        failed+=("$name")
        echo "fuzz-smoke: $name failed; the end of its log:" >&2
        tail -n 40 "$log" >&2
        for artifact in "$work/$name"-*; do
            [[ -f $artifact ]] || continue
            echo "fuzz-smoke: input that failed ($artifact), as hex:" >&2
            od -An -tx1 "$artifact" | head -n 20 >&2
        done
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    printf '%-26s %10s %10s %8s %8s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}"
done

if ((${#failed[@]} > 0)); then
    echo "fuzz-smoke: failed: ${failed[*]}" >&2
    exit 1
fi

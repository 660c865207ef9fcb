# Sourced by the memory benches. `bench_set_up NAME BUILD PROGRAM...` stops
# with a message unless BUILD's input makers and the PROGRAMs were built, then
# writes the pathological inputs (see pathological_inputs.h) and the largest
# configuration into a folder of their own, removed on exit: `$work`, with
# each input's path in `input[CASE]`.
bench_set_up() {
    local script=$1 build=$2 program name path
    shift 2
    local maker="$build/bench/pathological_inputs" largest="$build/bench/largest_configuration"
    for program in "$maker" "$largest" "$@"; do
        if [[ ! -x $program ]]; then
            echo "$script: $program not found; build the project first" >&2
            exit 2
        fi
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/ats-${script%.sh}-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    declare -gA input
    while read -r name path; do input[$name]=$path; done < <("$maker" "$work")
    "$largest" "$work/largest.def"
    input[largest]="$work/largest.def"
}

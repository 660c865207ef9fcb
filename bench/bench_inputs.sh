# Sourced by the benches that run the built programs.

# `bench_folder NAME PROGRAM...` stops with a message unless the PROGRAMs were
# built, then makes a folder of the bench's own, removed on exit: `$work`.
bench_folder() {
    local script=$1 program
    shift
    for program in "$@"; do
        if [[ ! -x $program ]]; then
            echo "$script: $program not found; build the project first" >&2
            exit 2
        fi
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/ats-${script%.sh}-XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# `bench_set_up NAME BUILD PROGRAM...` is bench_folder with BUILD's input
# makers, and writes the pathological inputs (see pathological_inputs.h) and
# the largest configuration there, each input's path in `input[CASE]`.
bench_set_up() {
    local script=$1 build=$2 name path
    shift 2
    local maker="$build/bench/pathological_inputs" largest="$build/bench/largest_configuration"
    bench_folder "$script" "$maker" "$largest" "$@"
    declare -gA input
    while read -r name path; do input[$name]=$path; done < <("$maker" "$work")
    "$largest" "$work/largest.def"
    input[largest]="$work/largest.def"
}

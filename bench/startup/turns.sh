# Sourced by the start-up comparisons: two ways of starting, timed or
# counted in turns so that both meet the same load, and their medians.

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# take_turns RUNS FIRST SECOND: runs the commands FIRST and SECOND (names of
# functions) in turn, RUNS times each; leaves what each printed per run in
# the arrays a and b, and their medians in ma and mb.
take_turns() {
  local runs=$1 first=$2 second=$3 i
  a=() b=()
  for ((i = 0; i < runs; i++)); do
    a+=("$("$first")")
    b+=("$("$second")")
  done
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
}

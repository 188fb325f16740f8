#!/usr/bin/env bash
# instructions.sh WATCHER UPDATER BARE [RUNS]: on the present X display,
# counts the instructions that UPDATER (on an empty bus folder of its own)
# and BARE execute from process start to their first window shown, each
# under callgrind and ended by WATCHER as soon as the window is mapped, RUNS
# times each (default 3); prints each median and the figure line. Unlike the
# milliseconds of compare.sh, the counts hardly move with the machine's load.
# All threads count; a child that the toolkit forks (the session bus's
# autolaunch) writes a profile of its own, which is left out. Needs valgrind;
# exits non-zero when it is missing or any run showed no window.
set -euo pipefail
watcher=$1
updater=$2
bare=$3
runs=${4:-3}

command -v valgrind >/dev/null || { echo "FAILED: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fennik5-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bus"

source "$(dirname "$0")/turns.sh"

# count PROGRAM: the instructions of one start, the program's own profile
# being the largest (a forked child's stops counting at its fork).
count() {
  rm -f "$work"/cg.*
  KORVEL_VUSB_DIR=$work/bus "$watcher" --timeout 300 \
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$1" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; return 1; }
  local best=0 n
  for f in "$work"/cg.*; do
    n=$(awk '/^summary:/ { print $2 }' "$f")
    [ -n "$n" ] && [ "$n" -gt "$best" ] && best=$n
  done
  [ "$best" -gt 0 ] || { echo "FAILED: no callgrind profile of $1" >&2; return 1; }
  echo "$best"
}

count_updater() { count "$updater"; }
count_bare() { count "$bare"; }
take_turns "$runs" count_updater count_bare
echo "updater (instructions): ${a[*]}"
echo "bare dialog (instructions): ${b[*]}"
awk -v a="$ma" -v b="$mb" -v n="$runs" 'BEGIN {
  printf "figure  %-44s %10.1f %-4s reference %10.1f %-4s ratio %7.3f\n",
    "start-up instructions to window shown, median of " n, a / 1e6, "M", b / 1e6, "M", a / b
}'

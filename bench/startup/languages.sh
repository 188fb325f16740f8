#!/usr/bin/env bash
# languages.sh WATCHER UPDATER RUNS LANG...: on the present X display, times
# the start of UPDATER (on an empty bus folder of its own) from process start
# to its first window shown, in English and in each LANG in turn, RUNS
# times each; prints each language's median beside English's and the
# figure line: what the language adds (goal: at most 5 ms). Exits non-zero
# when any run showed no window or a language's catalogue was not found.
set -euo pipefail
watcher=$1
updater=$2
runs=$3
shift 3

bus=$(mktemp -d "${TMPDIR:-/tmp}/fennik5-startup.XXXXXX")
trap 'rm -rf "$bus"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
start() { KORVEL_VUSB_DIR=$bus FENNIK_LANG=$1 "$watcher" "$updater"; }

# English is the program's own texts: no catalogue is looked for.
start en >/dev/null
for lang in "$@"; do
  catalogue=$(dirname "$updater")/../locale/$lang/LC_MESSAGES/fennik5.mo
  [ -f "$catalogue" ] || { echo "FAILED: no catalogue $catalogue" >&2; exit 1; }
  start "$lang" >/dev/null
  english=() other=()
  for ((i = 0; i < runs; i++)); do
    english+=("$(start en)")
    other+=("$(start "$lang")")
  done
  me=$(printf '%s\n' "${english[@]}" | median)
  mo=$(printf '%s\n' "${other[@]}" | median)
  echo "English (ms): ${english[*]}"
  echo "$lang (ms): ${other[*]}"
  awk -v a="$mo" -v b="$me" -v n="$runs" -v lang="$lang" 'BEGIN {
    d = a - b
    printf "figure  %-44s %10.3f %-4s reference %10.3f %-4s added %7.3f ms (goal <= 5 ms) %s\n",
      "start-up in " lang ", median of " n, a, "ms", b, "ms", d, (d <= 5) ? "met" : "MISSED"
  }'
done

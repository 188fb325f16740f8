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

source "$(dirname "$0")/turns.sh"
start() { KORVEL_VUSB_DIR=$bus FENNIK_LANG=$1 "$watcher" "$updater"; }
start_english() { start en; }
start_language() { start "$lang"; }

# English is the program's own texts: no catalogue is looked for.
start en >/dev/null
for lang in "$@"; do
  catalogue=$(dirname "$updater")/../locale/$lang/LC_MESSAGES/fennik5.mo
  [ -f "$catalogue" ] || { echo "FAILED: no catalogue $catalogue" >&2; exit 1; }
  start "$lang" >/dev/null
  take_turns "$runs" start_language start_english
  echo "$lang (ms): ${a[*]}"
  echo "English (ms): ${b[*]}"
  awk -v a="$ma" -v b="$mb" -v n="$runs" -v lang="$lang" 'BEGIN {
    d = a - b
    printf "figure  %-44s %10.3f %-4s reference %10.3f %-4s added %7.3f ms (goal <= 5 ms) %s\n",
      "start-up in " lang ", median of " n, a, "ms", b, "ms", d, (d <= 5) ? "met" : "MISSED"
  }'
done

#!/usr/bin/env bash
# compare.sh WATCHER UPDATER BARE RUNS: on the present X display, times the
# start of UPDATER (on an empty bus folder of its own) and of BARE, in turn,
# RUNS times each, from process start to the first window shown; prints
# each median and the figure line. Exits non-zero when any run showed no
# window.
set -euo pipefail
watcher=$1
updater=$2
bare=$3
runs=$4

bus=$(mktemp -d "${TMPDIR:-/tmp}/fennik5-startup.XXXXXX")
trap 'rm -rf "$bus"' EXIT

source "$(dirname "$0")/turns.sh"
start_updater() { KORVEL_VUSB_DIR=$bus "$watcher" "$updater"; }
start_bare() { "$watcher" "$bare"; }

# One warm-up each, so that neither pays for a cold file cache alone.
KORVEL_VUSB_DIR=$bus "$watcher" "$updater" >/dev/null
"$watcher" "$bare" >/dev/null

take_turns "$runs" start_updater start_bare
echo "updater (ms): ${a[*]}"
echo "bare dialog (ms): ${b[*]}"
awk -v a="$ma" -v b="$mb" -v n="$runs" 'BEGIN {
  r = a / b
  printf "figure  %-44s %10.3f %-4s reference %10.3f %-4s ratio %7.3f  (goal <= 1.20) %s\n",
    "start-up to window shown, median of " n, a, "ms", b, "ms", r, (r <= 1.2) ? "met" : "MISSED"
}'

#!/usr/bin/env bash
# The CI's wall time on a two-core machine, measured by hand (not a test):
# a fresh clone of the current commit into a temporary folder, built with an
# empty compiler cache, `.ci/run` pinned to two processors. Prints the time of
# each phase (packages, configure, build, tests), the total and the machine's
# load before and after (other work on those processors slows the figure).
# Usage: scripts/ci-time.sh [processors]   (default 0,1; taskset's list form)
# Uncommitted changes are not measured: commit first.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cpus=${1:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/zem-ci-time-XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone -q --no-local "$repo" "$work/zem"
echo "ci-time: commit $(git -C "$work/zem" rev-parse --short HEAD), processors $cpus"
echo "ci-time: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
export CCACHE_DIR=$work/ccache  # empty: every compilation runs
mkdir -p "$CCACHE_DIR"

start=$(date +%s)
status=0
taskset -c "$cpus" bash "$work/zem/.ci/run" >"$work/log" 2>&1 || status=$?
end=$(date +%s)

grep -E '^ci: ' "$work/log" || true
# "ci: <phase> took W s (processor time U s user + S s system)"
awk '/^ci: / && /processor time/ {
       for (i = 1; i <= NF; i++) { if ($i == "user") u = $(i - 2); if ($i == "system)") s = $(i - 2) }
       sub(/^\(/, "", u); est = (u + s) / 2
       printf "ci-time: %s on a quiet two-core machine: %.0f s\n", $2, est
       if ($2 == "build" || $2 == "tests") sum += est
     }
     END { if (sum) printf "ci-time: build + tests on a quiet two-core machine: %.0f s (%.1f min; budget 45 min)\n", sum, sum / 60 }' "$work/log"
grep -E 'tests passed|tests failed' "$work/log" | tail -1 || true
echo "ci-time: total $((end - start)) s ($(((end - start) / 60)) min $(((end - start) % 60)) s), exit $status"
echo "ci-time: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" -ne 0 ]; then
  kept="${TMPDIR:-/tmp}/zem-ci-time-failed.log"
  cp "$work/log" "$kept"
  echo "ci-time: the run failed; its whole log is kept in $kept, its last lines:" >&2
  tail -40 "$work/log" >&2
fi
exit "$status"

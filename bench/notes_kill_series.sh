#!/usr/bin/env bash
# The full series of notes kill trials (the whole program under its own Xvfb, in a private /tmp):
# tests/e2e/cases/24-notes-kill.sh with more trials, its figures printed at the end. Not part of
# the test run (make test runs the scenario with 3 and 2 trials).
#   bench/notes_kill_series.sh [trials on 300 notes, default 50] [trials on 3,300 notes, default 20]
# Each trial kills the program once (while typing, or every fourth while it starts) and starts
# it again, so the counts are both the kill series and the kill-and-restart series.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Abstract X sockets are shared between mount namespaces: the displays other X servers of the
# machine hold (ss lists them with or without the leading @) are marked taken in the private
# /tmp, so the test environment picks another, and the program never reaches another's display.
# The numbers below a random one are skipped too, so runs started together do not race for one.
free_display='taken=$(ss -xlH); skip=$((150 + RANDOM % 200)); for n in $(seq 90 400); do if ((n < skip)) || grep -qE "[ @]/tmp/.X11-unix/X$n " <<<"$taken"; then touch /tmp/.X$n-lock; fi; done'
small=${1:-50}
large=${2:-20}
report=$(mktemp "${BUILD_DIR:-$root/build}/kill-series.XXXXXX")
set +e
unshare -m --propagation private bash -c "mount -t tmpfs tmpfs /tmp && $free_display && source '$root/scripts/test-env.sh' &&
  QUILLO_KILL_TRIALS_SMALL=$small QUILLO_KILL_TRIALS_LARGE=$large QUILLO_KILL_REPORT=$report \
  bash '$root/tests/e2e/cases/24-notes-kill.sh'"
status=$?
set -e
echo "--- figures"
cat "$report"
rm -f "$report"
exit "$status"

#!/usr/bin/env bash
# Whole-program checks of build/quillo: each scenario in cases/ starts the program with a /tmp,
# a home, a display, a sound server and an MCP port of its own (lib.sh). Every scenario runs even
# when an earlier one failed; `run.sh <name>...` runs only the scenarios whose file names contain
# one of the names. A scenario with the line "# e2e: by name only" runs only when named.
#
# A scenario that runs past its time limit (QUILLO_E2E_SCENARIO_LIMIT seconds, 300 by default) is
# stopped and counted as failed (scripts/timed-steps.sh).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
limit=${QUILLO_E2E_SCENARIO_LIMIT:-300}
timed_heading="e2e scenarios:" timed_prefix="--- e2e "
source "$here/../../scripts/timed-steps.sh"

for scenario in "$here"/cases/*.sh; do
  name=$(basename "$scenario" .sh)
  if (($#)); then
    wanted=
    for pattern in "$@"; do [[ $name == *"$pattern"* ]] && wanted=1; done
    [[ -n $wanted ]] || continue
  elif grep -qx '# e2e: by name only' "$scenario"; then
    continue
  fi
  echo "--- e2e $name"
  timed_note=$(mktemp /tmp/quillo-e2e-note.XXXXXX)
  QUILLO_E2E_STOP_NOTE=$timed_note timed_step "$name" "$limit" bash "$scenario"
  rm -f "$timed_note"
done
echo "$timed_heading"
timed_summary
if ((${#timed_failed[@]})); then
  echo "e2e: failed scenarios: ${timed_failed[*]}"
  exit 1
fi
echo "e2e: all scenarios passed"

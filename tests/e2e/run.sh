#!/usr/bin/env bash
# Whole-program checks of build/quillo: each scenario in cases/ starts the program with a /tmp,
# a home, a display, a sound server and an MCP port of its own (lib.sh). Every scenario runs even
# when an earlier one failed; `run.sh <name>...` runs only the scenarios whose file names contain
# one of the names.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failed=()
for scenario in "$here"/cases/*.sh; do
  name=$(basename "$scenario" .sh)
  if (($#)); then
    wanted=
    for pattern in "$@"; do [[ $name == *"$pattern"* ]] && wanted=1; done
    [[ -n $wanted ]] || continue
  fi
  echo "--- e2e $name"
  started=$SECONDS
  bash "$scenario" || failed+=("$name")
  echo "--- e2e $name: $((SECONDS - started)) s"
done
if ((${#failed[@]})); then
  echo "e2e: failed scenarios: ${failed[*]}"
  exit 1
fi
echo "e2e: all scenarios passed"

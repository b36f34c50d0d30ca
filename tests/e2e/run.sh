#!/usr/bin/env bash
# Whole-program checks of build/quillo on the test environment's display: each scenario in cases/
# starts the program in a fresh home of its own. Every scenario runs even when an earlier one
# failed; `run.sh <name>...` runs only the scenarios whose file names contain one of the names.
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
  bash "$scenario" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "e2e: failed scenarios: ${failed[*]}"
  exit 1
fi
echo "e2e: all scenarios passed"

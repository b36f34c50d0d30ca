#!/usr/bin/env bash
# Runs every test suite: native (ctest), pages (Vitest), browser (Chromium), the Windows build
# (under Wine) and whole-program (under Xvfb). Every suite runs even when an earlier one failed; the status says whether all passed.
# The run has a /tmp of its own where the system allows it (scripts/private-tmp.sh), so the
# program's debug log and the tests' folders there meet no other run's.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/private-tmp.sh"
enter_private_tmp "$0" "$@"
source "$root/scripts/test-env.sh"

failed=()
suite() {
  local name=$1
  shift
  local started=$SECONDS
  echo "=== $name"
  if "$@"; then
    echo "=== $name: passed in $((SECONDS - started)) s"
  else
    echo "=== $name: FAILED in $((SECONDS - started)) s"
    failed+=("$name")
  fi
}

suite native ctest --test-dir "$root/build" --output-on-failure --timeout 300 -j "$(nproc)"
suite pages bash -c "cd '$root/web' && npx vitest run"
if [[ -d "$root/web/browser-tests" ]]; then
  suite browser bash -c "cd '$root/web' && node --test --test-concurrency=2 browser-tests/"
fi
if [[ -f "$root/tests/interop/package-lock.json" ]]; then
  suite interop bash -c "cd '$root/tests/interop' && QUILLO_BUILD_DIR='$root/build' node --test --test-concurrency=1 ."
fi
suite windows "$root/scripts/test-windows.sh"
if [[ -x "$root/tests/e2e/run.sh" ]]; then
  suite whole-program "$root/tests/e2e/run.sh"
fi

echo "=== all suites: $SECONDS s"
if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "All suites passed."

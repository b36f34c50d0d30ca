#!/usr/bin/env bash
# Runs every test suite: native (ctest), pages (Vitest), browser (Chromium), the Windows build
# (under Wine) and whole-program (under Xvfb). Every suite runs even when an earlier one failed; the status says whether all passed.
# The run has a /tmp of its own where the system allows it (scripts/private-tmp.sh), so the
# program's debug log and the tests' folders there meet no other run's.
# Each suite runs under a time limit (scripts/timed-steps.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/private-tmp.sh"
enter_private_tmp "$0" "$@"
source "$root/scripts/test-env.sh"
jobs=$("$root/scripts/cpus.sh")

timed_heading="=== suites (${jobs} processors):" timed_indent="    " timed_prefix="=== "
source "$root/scripts/timed-steps.sh"
# suite <name> <limit in seconds> <command...>
suite() {
  echo "=== $1"
  timed_step "$@"
}

suite native 480 ctest --test-dir "$root/build" --output-on-failure --timeout 300 -j "$jobs"
suite pages 480 bash -c "cd '$root/web' && npx vitest run --maxWorkers=$jobs"
if [[ -d "$root/web/browser-tests" ]]; then
  # --test-timeout bounds each test file as a whole (node runs each in a process of its own).
  suite browser 1800 bash -c "cd '$root/web' && node --test --test-concurrency=2 --test-timeout=600000 browser-tests/"
fi
if [[ -f "$root/tests/interop/package-lock.json" ]]; then
  suite interop 300 bash -c "cd '$root/tests/interop' && QUILLO_BUILD_DIR='$root/build' node --test --test-concurrency=1 --test-timeout=120000 ."
fi
suite windows 1200 "$root/scripts/test-windows.sh"
if [[ -x "$root/tests/e2e/run.sh" ]]; then
  suite whole-program 1200 "$root/tests/e2e/run.sh"
fi

echo "$timed_heading"
timed_summary
echo "=== all suites: $SECONDS s"
if ((${#timed_failed[@]})); then
  echo "FAILED suites: ${timed_failed[*]}"
  exit 1
fi
echo "All suites passed."

#!/usr/bin/env bash
# The Windows build under Wine: cross-builds win/ into build-win (with the Unicode tables the
# Linux build generated), runs each Win32 test program, then the sidecar's process table and the
# MCP client tests against quillo-notes-mcp-server.exe. Wine gets a prefix of its own in a
# temporary folder. Skips with one line when the cross compiler or Wine is missing or Wine
# cannot start; fails on any failed build or test.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLO_BUILD_DIR:-$root/build}
win_build=${QUILLO_WINDOWS_BUILD_DIR:-$root/build-win}
[[ -n ${DISPLAY:-} ]] || source "$root/scripts/test-env.sh"

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows: skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 0
  fi
done

# quillo.exe needs the WebView2 SDK, which the .NET SDK restores: without it the rest of the
# Windows run goes on, saying so, and under CI the run fails.
if ! QUILLO_WINDOWS_BUILD_DIR="$win_build" "$root/scripts/webview2-sdk.sh"; then
  echo "windows: FAILED: the WebView2 SDK could not be restored"
  exit 1
fi
if ! compgen -G "$win_build/nuget/microsoft.web.webview2/*/build/native/include/WebView2.h" >/dev/null; then
  echo "windows: quillo.exe and its WebView2 tests skipped: the WebView2 SDK is not restored (see the line above)"
  [[ ${CI:-} == true ]] && exit 1
fi

cmake -S "$root/win" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQUILLO_UNICODE_TABLES_DIR="$build/src/text/generated" -DQUILLO_CONTEXT_GENERATED_DIR="$build/src/context/generated" >/dev/null || exit 1
cmake --build "$win_build" || exit 1

wine_home=$(mktemp -d /tmp/quillo-wine.XXXXXX)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$wine_home"
}
trap cleanup EXIT
if ! wine wineboot --init >"$wine_home/wineboot.log" 2>&1 || ! wine cmd /c exit 0 >/dev/null 2>&1; then
  echo "windows: skipped: Wine cannot start here: $(grep -v '^[[:space:]]*$' "$wine_home/wineboot.log" | tail -1)"
  exit 0
fi
# One server for the whole run, so each program starts without setting Wine up again.
wineserver -p
# The test display runs no window manager, and Wine waits up to two seconds for one at every
# managed window it hides or destroys: the test windows are left unmanaged.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

failed=()
run() {
  local name=$1
  shift
  echo "--- windows: $name"
  "$@" || failed+=("$name")
}
for test_program in "$win_build"/tests/*.exe; do
  run "$(basename "$test_program")" wine "$test_program"
done
sidecar_exe="$win_build/quillo-notes-mcp-server.exe"
run "sidecar process table" env QUILLO_SIDECAR_UNDER_TEST="$sidecar_exe" "$build/tests/sidecar/sidecar_tests"
if [[ -d "$root/tests/interop/node_modules" ]]; then
  run "MCP client over stdio" bash -c "cd '$root/tests/interop' && QUILLO_SIDECAR_UNDER_TEST='$sidecar_exe' \
    QUILLO_BUILD_DIR='$build' node --test --test-concurrency=1 --test-name-pattern='over stdio' mcp.test.mjs"
else
  echo "--- windows: MCP client over stdio skipped: tests/interop has no node_modules (make build installs them)"
fi

if ((${#failed[@]})); then
  echo "windows: FAILED: ${failed[*]}"
  exit 1
fi
echo "windows: all passed"

#!/usr/bin/env bash
# The Windows build under Wine: cross-builds win/ into build-win (with the Unicode tables the
# Linux build generated), runs each Win32 test program, the HTTP host's raw-socket table and the
# MCP client against the Windows host, then the sidecar's process table and the MCP client tests
# against quillo-notes-mcp-server.exe. Wine gets a prefix and a sound server (PulseAudio, reached
# through PULSE_SERVER) of its own in a temporary folder. Skips with one line when the cross
# compiler or Wine is missing or Wine cannot start; fails on any failed build or test.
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

cmake -S "$root/win" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQUILLO_UNICODE_TABLES_DIR="$build/src/text/generated" >/dev/null || exit 1
cmake --build "$win_build" || exit 1

wine_home=$(mktemp -d /tmp/quillo-wine.XXXXXX)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
declare -F start_test_sound_server >/dev/null || source "$root/scripts/test-services.sh"
cleanup() {
  wineserver -k >/dev/null 2>&1
  stop_test_services
  rm -rf "$wine_home"
  if declare -F test_env_cleanup >/dev/null; then test_env_cleanup; fi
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
# Audio through Wine's PulseAudio driver, to a sound server of the run's own (a null sink whose
# monitor is the default source), which the audio test program adds its microphones to.
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
mkdir -m 700 "$wine_home/sound"
XDG_RUNTIME_DIR="$wine_home/sound" start_test_sound_server "$wine_home" &&
  export PULSE_SERVER="unix:$wine_home/sound/pulse/native"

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
# The desktop program's HTTP host built for Windows, driven from Linux by the Linux host's
# raw-socket table and by the official MCP client.
host_exe="$win_build/helpers/mcp_http_test_host.exe"
sidecar_exe="$win_build/quillo-notes-mcp-server.exe"
run "MCP host raw-socket table" env QUILLO_MCP_HOST_UNDER_TEST="$host_exe" \
  "$build/tests/mcp_host/mcp_desktop_tests" --gtest_filter='HttpHost.*'
if [[ -d "$root/tests/interop/node_modules" ]]; then
  # (The stdio suite, skipped by name, still starts its sidecar: the Windows one.)
  run "MCP client over HTTP" bash -c "cd '$root/tests/interop' && QUILLO_HOST_UNDER_TEST='$host_exe' \
    QUILLO_SIDECAR_UNDER_TEST='$sidecar_exe' QUILLO_BUILD_DIR='$build' node --test --test-concurrency=1 --test-name-pattern='over http' mcp.test.mjs"
fi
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

#!/usr/bin/env bash
# The Windows build under Wine: cross-builds win/ into build-win (with the Unicode tables the
# Linux build generated), runs each Win32 test program, the HTTP host's raw-socket table and the
# MCP client against the Windows host, then the sidecar's process table and the MCP client tests
# against quillo-notes-mcp-server.exe. The test programs get the Linux build's decoding of the
# embedded table (QUILLO_LINUX_DECODED_ASSETS) and a TLS stand-in on loopback
# (QUILLO_TLS_STAND_IN). Wine gets a prefix and a sound server (PulseAudio, reached through
# PULSE_SERVER) of its own in a temporary folder. Skips with one line when the cross compiler or
# Wine is missing or Wine cannot start; fails on any failed build or test.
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
  -DQUILLO_UNICODE_TABLES_DIR="$build/src/text/generated" -DQUILLO_CONTEXT_GENERATED_DIR="$build/src/context/generated" \
  -DQUILLO_EMBEDDED_ASSETS_SOURCE="$build/src/context/generated/embedded_assets.cpp" \
  -DQUILLO_ACCESS_TABLE_SOURCE="$build/src/access/builtin_access_table.cpp" >/dev/null || exit 1
cmake --build "$win_build" || exit 1

wine_home=$(mktemp -d /tmp/quillo-wine.XXXXXX)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
declare -F start_test_sound_server >/dev/null || source "$root/scripts/test-services.sh"
tls_pid=
cleanup() {
  if [[ -n $tls_pid ]]; then
    exec {tls_input}>&-
    wait "$tls_pid" 2>/dev/null
  fi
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
# The embedded table as the Linux build decodes it, for the Windows decoder's comparison.
"$build/tests/context/write_decoded_assets" "$wine_home/linux-decoded-assets" || failed+=("write_decoded_assets")
QUILLO_LINUX_DECODED_ASSETS=$(winepath -w "$wine_home/linux-decoded-assets" 2>/dev/null)
export QUILLO_LINUX_DECODED_ASSETS
# The TLS stand-in runs while its input is open; its first line names its ports.
tls_folder="$wine_home/tls"
mkdir -p "$tls_folder"
mkfifo "$wine_home/tls-input"
node "$root/tests/cloud/tls_stand_in.mjs" "$tls_folder" <"$wine_home/tls-input" >"$tls_folder/requests.jsonl" &
tls_pid=$!
exec {tls_input}>"$wine_home/tls-input"
for _ in $(seq 300); do
  [[ -s $tls_folder/requests.jsonl ]] && break
  kill -0 "$tls_pid" 2>/dev/null || break
  sleep 0.2
done
if QUILLO_TLS_STAND_IN=$(head -1 "$tls_folder/requests.jsonl") && [[ -n $QUILLO_TLS_STAND_IN ]]; then
  export QUILLO_TLS_STAND_IN
else
  echo "windows: the TLS stand-in did not start"
  failed+=("TLS stand-in")
fi

run() {
  local name=$1
  shift
  echo "--- windows: $name"
  "$@" || failed+=("$name")
}
for test_program in "$win_build"/tests/*.exe; do
  run "$(basename "$test_program")" wine "$test_program"
done
echo "windows: the TLS stand-in served $(($(wc -l <"$tls_folder/requests.jsonl") - 1)) requests"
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

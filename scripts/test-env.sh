# Sourced by the test scripts: a throw-away home, a display and the sound server for test runs.
# WebKit and the sound server write caches and sockets below HOME and XDG_RUNTIME_DIR.
test_home=$(mktemp -d /tmp/quillo-test-home.XXXXXX)
export HOME="$test_home"
export XDG_CONFIG_HOME="$test_home/.config" XDG_DATA_HOME="$test_home/.local/share" XDG_CACHE_HOME="$test_home/.cache"
export XDG_RUNTIME_DIR="$test_home/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

test_env_pids=()
test_env_cleanup() {
  for pid in "${test_env_pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$test_home"
}
trap test_env_cleanup EXIT

# A virtual display of our own, so tests never touch the user's screen.
display_number=90
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do display_number=$((display_number + 1)); done
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
test_env_pids+=($!)
export DISPLAY=":$display_number"
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display_number ]] && break; sleep 0.1; done

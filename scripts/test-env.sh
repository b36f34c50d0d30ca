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

# A sound server of our own: PulseAudio with a null sink whose monitor is the default source,
# so the audio tests record what they play into the sink. parec keeps the monitor running;
# without it the first audio of a recording comes about a second late.
sound_server_log="$test_home/pulseaudio.log"
pulseaudio -n --daemonize=no --exit-idle-time=-1 -L module-native-protocol-unix \
  -L "module-null-sink sink_name=vsink" -L module-always-sink >"$sound_server_log" 2>&1 &
test_env_pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if pactl info >/dev/null 2>&1; then
  pactl set-default-source vsink.monitor
  parec --latency-msec=20 -d vsink.monitor >/dev/null 2>&1 &
  test_env_pids+=($!)
else
  echo "test-env: the sound server did not start; the tests that need it will say so:" >&2
  cat "$sound_server_log" >&2
fi

# Sourced by the test scripts: the display and the sound server of a test run, each its own.
# start_test_display and start_test_sound_server add their processes to test_service_pids;
# stop_test_services ends them.
test_service_pids=()

# start_test_display <folder>: a virtual X display nobody else uses (Xvfb picks a free number,
# also free among the displays of other mount namespaces, which share the abstract socket names);
# exports DISPLAY. Its log is <folder>/xvfb.log.
start_test_display() {
  local folder=$1 number_file=$1/display-number
  : >"$number_file"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >"$folder/xvfb.log" 2>&1 &
  test_service_pids+=($!)
  local _
  for _ in $(seq 100); do
    [[ -s $number_file ]] && break
    sleep 0.1
  done
  if [[ ! -s $number_file ]]; then
    echo "test-services: the virtual display did not start:" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
}

# start_test_sound_server <folder>: PulseAudio with a null sink whose monitor is the default
# source, so the audio tests record what they play into the sink; its socket is in
# XDG_RUNTIME_DIR, its log <folder>/pulseaudio.log. parec keeps the monitor running; without it
# the first audio of a recording comes about a second late.
start_test_sound_server() {
  local log=$1/pulseaudio.log _
  pulseaudio -n --daemonize=no --exit-idle-time=-1 -L module-native-protocol-unix \
    -L "module-null-sink sink_name=vsink" -L module-always-sink >"$log" 2>&1 &
  test_service_pids+=($!)
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "test-services: the sound server did not start; the tests that need it will say so:" >&2
    cat "$log" >&2
    return 1
  fi
  pactl set-default-source vsink.monitor
  parec --latency-msec=20 -d vsink.monitor >/dev/null 2>&1 &
  test_service_pids+=($!)
}

stop_test_services() {
  local pid
  for pid in "${test_service_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${test_service_pids[@]}"; do wait "$pid" 2>/dev/null; done
  test_service_pids=()
}

# Sourced by the test scripts: a throw-away home, a display and the sound server for test runs.
# WebKit and the sound server write caches and sockets below HOME and XDG_RUNTIME_DIR.
test_home=$(mktemp -d /tmp/quillo-test-home.XXXXXX)
export HOME="$test_home"
export XDG_CONFIG_HOME="$test_home/.config" XDG_DATA_HOME="$test_home/.local/share" XDG_CACHE_HOME="$test_home/.cache"
export XDG_RUNTIME_DIR="$test_home/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
# The suites compare non-ASCII text that other programs print in the locale's character set: a
# bare environment (the C locale) gets the UTF-8 one every system has.
[[ $(locale charmap 2>/dev/null) == UTF-8 ]] || export LC_ALL=C.UTF-8
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER

source "$(dirname "${BASH_SOURCE[0]}")/test-services.sh"
test_env_cleanup() {
  stop_test_services
  wait 2>/dev/null
  rm -rf "$test_home"
}
trap test_env_cleanup EXIT

# A virtual display of our own, so tests never touch the user's screen, and a sound server of
# our own.
start_test_display "$test_home" || exit 1
start_test_sound_server "$test_home"

# Sourced by each whole-program scenario in cases/: a fresh home for the program, the checks and
# their report, waiting, and the X11 look-ups every scenario uses. The display and the sound
# server come from scripts/test-env.sh.
set -uo pipefail
e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${QUILLO_BUILD_DIR:-$e2e_root/build}
quillo=$build/quillo
close_request=$build/tests/e2e/e2e_close_request
debug_log=/tmp/quillo-debug.log
startup_line='[startup] ax_trusted_at_launch=true'

[[ -n ${DISPLAY:-} ]] || { echo "e2e: needs a display (run through scripts/test.sh)"; exit 1; }
[[ -x $quillo && -x $close_request ]] || { echo "e2e: build first (missing $quillo or $close_request)"; exit 1; }

# A home of our own: fresh storage, and no running instance to hand over to. The sound server of
# the test environment stays reachable through its socket in the environment's runtime folder.
work=$(mktemp -d /tmp/quillo-e2e.XXXXXX)
if [[ -z ${PULSE_SERVER:-} && -n ${XDG_RUNTIME_DIR:-} && -S $XDG_RUNTIME_DIR/pulse/native ]]; then
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
fi
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The program's MCP host listens on a port of this run, so runs side by side never meet.
export QUILLO_NOTES_MCP_PORT=${QUILLO_NOTES_MCP_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
pid=
e2e_cleanup_steps=()
# on_exit <command...>: run at the end of the scenario (helpers it started, servers).
on_exit() { e2e_cleanup_steps+=("$*"); }
# The program ends first, then the steps in the reverse of their order (a helper started later
# may hold what an earlier one waits on, as a pipe's other end).
e2e_cleanup() {
  local i
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  for ((i = ${#e2e_cleanup_steps[@]} - 1; i >= 0; i--)); do eval "${e2e_cleanup_steps[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap e2e_cleanup EXIT

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
check() { # check <description> <command...>
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}
# wait_for <seconds> <command...>: true once the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Top-level windows by their exact title.
window_id() { xwininfo -root -tree | awk -v name=" \"$1\": " 'index($0, name) { print $1; exit }'; }
window_count() { xwininfo -root -tree | awk -v name=" \"$1\": " 'index($0, name) { n++ } END { print n + 0 }'; }
map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ { print $2 }'; }
is_mapped() { [[ $(map_state "$1") == IsViewable ]]; }
is_unmapped() { [[ $(map_state "$1") == IsUnMapped ]]; }
alive() { kill -0 "$pid" 2>/dev/null; }
# The program's process and every process below it (the web and network processes).
descendants() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do descendants "$child"; done
}
# The notes window ($notes once found). The shortcuts are registered a moment after the windows
# appear: show_notes presses Alt+N until the window shows.
notes_mapped() {
  notes=$(window_id "Quillo Notes")
  [[ -n $notes ]] && is_mapped "$notes"
}
show_notes() {
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool key alt+n
    wait_for 3 notes_mapped && return 0
  done
  return 1
}
startup_lines() { [[ -f $debug_log ]] && grep -cxF "$startup_line" "$debug_log" || echo 0; }

# The program appends every event it sends to the pages to this file.
events_log=$work/events.log
count_events() { awk -v line="* $1" '$0 == line { n++ } END { print n + 0 }' "$events_log"; }
has_events() { [[ $(count_events "$1") -eq $2 ]]; }

# start_quillo [VAR=value...]: starts the program with the test event log and waits for its three
# windows; sets pid, main, overlay and notes. Exits the scenario when main never appears.
start_quillo() {
  env "$@" QUILLO_TEST_EVENT_LOG="$events_log" "$quillo" >>"$work/quillo.out" 2>>"$work/quillo.err" &
  pid=$!
  has_main() { [[ -n $(window_id Quillo) ]]; }
  if ! wait_for 30 has_main; then
    fail "the main window appears"
    cat "$work/quillo.err"
    exit 1
  fi
  main=$(window_id Quillo)
  overlay=$(window_id "Quillo Overlay")
  notes=$(window_id "Quillo Notes")
  wait_for 10 is_mapped "$main"
}

# stop_quillo: ends the program with SIGTERM and waits for it.
stop_quillo() {
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# A window of another program, to hold the focus: other_window prints its id.
start_other_window() {
  xmessage -name quillo-e2e-other -geometry 300x100+0+0 "another program" 2>/dev/null &
  local other_pid=$!
  on_exit "kill $other_pid"
  has_other() { [[ -n $(other_window) ]]; }
  wait_for 10 has_other
}
other_window() { xdotool search --classname '^quillo-e2e-other$' 2>/dev/null | head -n 1; }
focus_other() {
  local window
  window=$(other_window)
  [[ -n $window ]] && xdotool windowfocus --sync "$window" 2>/dev/null
}
has_other_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$(other_window)" ]]; }

# A fresh profile shows the first-run onboarding until it is finished. start_speech_stand_in
# <key> [transcript] starts the speech-service stand-in accepting that key and answering every
# transcription with the transcript (groq_url is its address; each request goes to
# $work/groq-requests.jsonl without the key); complete_onboarding <key> then
# passes the onboarding of the running program started with QUILLO_GROQ_BASE_URL="$groq_url",
# pressing the points the Chromium test measured (tests/e2e/onboarding-boxes.json).
start_speech_stand_in() {
  : >"$work/groq-requests.jsonl"
  node "$e2e_root/web/test-servers/groq.mjs" --api-key "$1" ${2:+--transcript "$2"} --requests "$work/groq-requests.jsonl" >"$work/groq.url" 2>"$work/groq.err" &
  on_exit "kill $!"
  has_groq_url() { [[ -s $work/groq.url ]]; }
  wait_for 10 has_groq_url || { fail "the speech-service stand-in starts"; cat "$work/groq.err"; return 1; }
  groq_url=$(head -n 1 "$work/groq.url")
}
onboarding_boxes=$e2e_root/tests/e2e/onboarding-boxes.json
onboarding_box_centre() {
  node -e "const b = require(process.argv[1])[process.argv[2]]; console.log(Math.round(b[0] + b[2] / 2), Math.round(b[1] + b[3] / 2))" "$onboarding_boxes" "$1"
}
press_onboarding_box() {
  local bx by
  read -r bx by < <(onboarding_box_centre "$1")
  xdotool mousemove --window "$main" "$bx" "$by" click 1
}
# type_into_main <text>: typed into main, which gets the keyboard first (no window manager gives it).
type_into_main() {
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool type --delay 20 "$1"
}
window_png() { # window_png <window> <width>x<height> <file>: the window as the screen shows it.
  local x y
  read -r x y < <(xwininfo -id "$1" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }')
  import -window root -crop "$2+$x+$y" +repage "$3" 2>/dev/null
}
# window_rendered <window> <width>x<height> <file>: true once the window's page shows more than a
# flat colour. A window maps before its page has painted (seconds on a busy machine), and a click
# before that is lost.
window_rendered() {
  window_png "$@" || return 1
  (($(convert "$3" -format %k info: 2>/dev/null || echo 0) > 8))
}
main_png() { window_png "$main" 920x620 "$1"; }
main_rendered() { window_rendered "$main" 920x620 "$1"; }
onboarding_key_checked() { grep -q '"authorized":true' "$work/groq-requests.jsonl"; }
complete_onboarding() {
  wait_for 30 main_rendered "$work/onboarding-start.png" || return 1
  sleep 1
  press_onboarding_box keyField
  type_into_main "$1"
  press_onboarding_box nextStep
  wait_for 15 onboarding_key_checked || return 1
  wait_for 10 grep -qx 'invoke prepare_native_audio' "$events_log" || return 1
  sleep 1
  press_onboarding_box testArea
  type_into_main "First run"
  press_onboarding_box finish
  sleep 1
}

# finish: the scenario's report and exit status.
finish() {
  if ((failures)); then
    echo "--- standard error of the program"
    cat "$work/quillo.err" 2>/dev/null
    echo "e2e $(basename "$0"): $failures check(s) failed"
    exit 1
  fi
  echo "e2e $(basename "$0"): all checks passed"
  exit 0
}

# Sourced by each whole-program scenario in cases/: a private /tmp, a fresh home, a display, a
# sound server and an MCP port of its own, the checks and their report, waiting, counting, and
# the X11 look-ups every scenario uses. A scenario judges only what happened after it started:
# the debug log is read from the offset it had then (new_debug_lines), and every count prints
# exactly one number, 0 when the file is missing.
#
# A scenario sources this file as its first command (the script then runs again inside its /tmp:
# nothing before may have effects) and keeps to it: its files in $work; the program started with
# start_quillo [VAR=value...]; the debug log read only through new_debug_lines,
# count_new_debug_lines and debug_logged; counts through count_matches and count_events; ports
# from free_port, the program's MCP host on $QUILLO_NOTES_MCP_PORT; the display, sound server and
# home this file set up; helpers started in the background ended through on_exit; conditions
# awaited with wait_for; finish at the end.
set -uo pipefail
e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The scenario runs again inside a /tmp of its own where the system allows it (scripts/private-tmp.sh):
# the program's debug log there holds only this run's lines.
source "$e2e_root/scripts/private-tmp.sh"
enter_private_tmp "$0" "$@"
source "$e2e_root/scripts/test-services.sh"
build=${QUILLO_BUILD_DIR:-$e2e_root/build}
quillo=$build/quillo
close_request=$build/tests/e2e/e2e_close_request
debug_log=/tmp/quillo-debug.log
startup_line='[startup] ax_trusted_at_launch=true'

[[ -x $quillo && -x $close_request ]] || { echo "e2e: build first (missing $quillo or $close_request)"; exit 1; }

# Where the debug log ended when the scenario started; with a shared /tmp the lines before it are
# other runs'.
debug_log_start=$(stat -c %s "$debug_log" 2>/dev/null || echo 0)
# new_debug_lines: the debug log's lines written since the scenario started (all of them when
# the file has been cut shorter meanwhile).
new_debug_lines() {
  local size
  size=$(stat -c %s "$debug_log" 2>/dev/null) || return 0
  if ((size >= debug_log_start)); then tail -c +$((debug_log_start + 1)) "$debug_log"; else cat "$debug_log"; fi
}
# count_matches <file> <grep arguments...>: how many lines of the file match; 0 when it is missing.
count_matches() {
  local file=$1 count
  shift
  count=$(grep -c "$@" -- "$file" 2>/dev/null)
  echo "${count:-0}"
}
# count_new_debug_lines <grep arguments...>: how many of the debug log's new lines match.
count_new_debug_lines() {
  local count
  count=$(new_debug_lines | grep -c "$@")
  echo "${count:-0}"
}
# debug_logged <grep arguments...>: true when one of the debug log's new lines matches.
debug_logged() { new_debug_lines | grep -q "$@"; }
# free_port: a loopback TCP port nobody listens on now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A home of our own: fresh storage, and no running instance to hand over to.
work=$(mktemp -d /tmp/quillo-e2e.XXXXXX)
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
# The target applications print what was typed into them in the locale's character set: a bare
# environment (the C locale) gets the UTF-8 one every system has.
[[ $(locale charmap 2>/dev/null) == UTF-8 ]] || export LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The program's MCP host listens on a port of this run, so runs side by side never meet, nor
# meet a Quillo that holds the default port.
QUILLO_NOTES_MCP_PORT=$(free_port)
export QUILLO_NOTES_MCP_PORT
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
  stop_test_services
  rm -rf "$work"
}
trap e2e_cleanup EXIT
# The display and the sound server of this scenario alone.
start_test_display "$work" || exit 1
start_test_sound_server "$work"

failures=0
e2e_last_passed=
pass() { echo "ok: $1"; e2e_last_passed=$1; }
# Stopped at its time limit (run.sh): the last check that passed, in one line for the run's
# table (QUILLO_E2E_STOP_NOTE), since a log's tail is often all that is kept of a run.
e2e_stopped() {
  echo "after the check \"${e2e_last_passed:-none}\"" | tee -a "${QUILLO_E2E_STOP_NOTE:-/dev/null}"
  exit 143
}
trap e2e_stopped TERM
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
check() { # check <description> <command...>: reported, and its status returned
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description" && return 1; fi
}
# wait_for <seconds> <command...>: true once the command succeeds. Every wait is given
# QUILLO_E2E_WAIT_FACTOR (3) times the seconds it names: a machine of two cores beside other
# work takes its time, and a condition that holds ends the wait at once.
e2e_wait_factor=${QUILLO_E2E_WAIT_FACTOR:-3}
wait_for() {
  local deadline=$((SECONDS + $1 * e2e_wait_factor))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# notes_editor_takes_keys <notes window> <notes.json> <word>: the editor has the keys once the word,
# typed at the end of the shown note, is saved; a click that comes before the editor takes clicks
# gives it none, so it goes again (three times at most).
notes_editor_takes_keys() {
  local attempt
  for attempt in 1 2 3; do
    xdotool mousemove --window "$1" 500 300 click 1
    xdotool key ctrl+End
    xdotool type --delay 20 " $3"
    wait_for 5 grep -qF "$3" "$2" && return 0
  done
  return 1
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

# The program appends every event it sends to the pages to this file.
events_log=$work/events.log
: >"$events_log"
count_events() { awk -v line="* $1" '$0 == line { n++ } END { print n + 0 }' "$events_log"; }
has_events() { [[ $(count_events "$1") -eq $2 ]]; }

# start_quillo [VAR=value...]: starts the program with the test event log and waits for its three
# windows; sets pid, main, overlay and notes. Exits the scenario when main never appears. With
# e2e_own_group=1 the program leads a process group of its own, as a session's programs do.
start_quillo() {
  local launcher=()
  [[ ${e2e_own_group:-} == 1 ]] && launcher=(setsid)
  env "$@" QUILLO_TEST_EVENT_LOG="$events_log" "${launcher[@]}" "$quillo" >>"$work/quillo.out" 2>>"$work/quillo.err" &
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
# store_speech_key <key>: the speech key as protected storage keeps it without a Secret Service,
# read by the program at its start.
store_speech_key() {
  mkdir -p "$XDG_CONFIG_HOME/Quillo"
  printf '{"apiKey":"%s"}' "$1" >"$XDG_CONFIG_HOME/Quillo/protected-keys.json"
  chmod 600 "$XDG_CONFIG_HOME/Quillo/protected-keys.json"
}
# wait_for_stand_in <url file> <error file>: a stand-in started in the background has printed its
# address; otherwise the scenario ends with what it said.
wait_for_stand_in() {
  has_url() { [[ -s $1 ]]; }
  wait_for 10 has_url "$1" && return 0
  fail "the speech-service stand-in starts"
  cat "$2"
  finish
}
# overlay_geometry: the overlay window's place and size on the screen, "x y width height".
overlay_geometry() {
  xwininfo -id "$overlay" | awk -F': *' '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } /^  Width/ { w = $2 } /^  Height/ { h = $2 }
    END { print x, y, w, h }'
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
# focus_onboarding_field <box>: a click into the text field, returning once the field shows the
# focus (its border takes the accent colour). Keys typed before the page has taken the click are
# lost.
onboarding_field_focused() {
  local bx by colour red blue
  read -r bx by < <(node -e "const b = require(process.argv[1])[process.argv[2]]; console.log(b[0], Math.round(b[1] + b[3] / 2))" "$onboarding_boxes" "$1")
  main_png "$work/field.png" || return 1
  colour=$(convert "$work/field.png" -crop "1x1+$bx+$by" +repage -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*b)]' info: 2>/dev/null)
  read -r red blue <<<"${colour:-255 0}"
  ((blue > red + 64))
}
focus_onboarding_field() {
  press_onboarding_box "$1"
  wait_for 10 onboarding_field_focused "$1" || { echo "  the field $1 did not take the focus"; return 1; }
}
# type_into_main <text>: typed into main, which gets the keyboard first (no window manager gives it).
type_into_main() {
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool type --delay 20 "$1"
}
# type_into_onboarding_field <box> <text>: the text typed into the field, then Tab; returns once
# the field has let the focus go, so the page has taken every key typed before the Tab. WebKit
# takes mouse and key events in queues of their own: a click right after typing may come before
# the last keys.
type_into_onboarding_field() {
  focus_onboarding_field "$1" || return 1
  type_into_main "$2"
  xdotool key Tab
  field_let_go() { ! onboarding_field_focused "$1"; }
  wait_for 10 field_let_go "$1" || { echo "  the field $1 kept the focus after Tab"; return 1; }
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
# pixels_differing <a> <b>: how many pixels of the two pictures differ (beyond a 10% fuzz).
pixels_differing() {
  local differing
  differing=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1)
  [[ $differing =~ ^[0-9]+$ ]] && echo "$differing" || echo 1000000
}
# main_changed_from <png>: true once main shows something else than the picture (more than a
# caret's worth of pixels differ). A press takes effect when the page has handled it, which on a
# loaded machine is later than any fixed pause.
main_changed_from() { main_png "$work/main-now.png" && (($(pixels_differing "$1" "$work/main-now.png") > 200)); }
# main_settled: true when two pictures of main a moment apart are the same (a page change or a
# scroll has ended).
main_settled() {
  main_png "$work/main-settle-a.png" && sleep 0.3 && main_png "$work/main-settle-b.png" &&
    (($(pixels_differing "$work/main-settle-a.png" "$work/main-settle-b.png") <= 200))
}
main_rendered() { window_rendered "$main" 920x620 "$1"; }
onboarding_key_checked() { grep -q '"authorized":true' "$work/groq-requests.jsonl"; }
# A step that does not come is named on the output.
onboarding_step() { # onboarding_step <what> <seconds> <command...>
  local what=$1
  shift
  wait_for "$@" && return 0
  echo "  onboarding: $what did not come"
  sed 's/^/  speech-service stand-in got: /' "$work/groq-requests.jsonl"
  return 1
}
complete_onboarding() {
  onboarding_step "the rendered first step" 30 main_rendered "$work/onboarding-start.png" || return 1
  sleep 1
  type_into_onboarding_field keyField "$1" || return 1
  press_onboarding_box nextStep
  onboarding_step "the key check with the typed key" 15 onboarding_key_checked || return 1
  onboarding_step "the microphone step" 10 grep -qx 'invoke prepare_native_audio' "$events_log" || return 1
  sleep 1
  type_into_onboarding_field testArea "First run" || return 1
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

#!/usr/bin/env bash
# Whole-program checks of build/quillo on the test environment's display. No window manager runs
# there, so the checks look at what the program asked the X server for.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUILLO_BUILD_DIR:-$root/build}
quillo=$build/quillo
close_request=$build/tests/e2e/e2e_close_request
debug_log=/tmp/quillo-debug.log
startup_line='[startup] ax_trusted_at_launch=true'

[[ -n ${DISPLAY:-} ]] || { echo "e2e: needs a display (run through scripts/test.sh)"; exit 1; }
[[ -x $quillo && -x $close_request ]] || { echo "e2e: build first (missing $quillo or $close_request)"; exit 1; }

# A home of our own: fresh storage, and no running instance to hand over to.
work=$(mktemp -d /tmp/quillo-e2e.XXXXXX)
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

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
startup_lines() { [[ -f $debug_log ]] && grep -cxF "$startup_line" "$debug_log" || echo 0; }

lines_before=$(startup_lines)
# The program appends every event it sends to the pages to this file.
events_log=$work/events.log
QUILLO_TEST_EVENT_LOG=$events_log "$quillo" >"$work/quillo.out" 2>"$work/quillo.err" &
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

# main: mapped, 920 x 620, centred on the screen; the other two exist unmapped.
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
read -r x y width height < <(xwininfo -id "$main" | awk -F': *' '
  /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } /^  Width/ { w = $2 } /^  Height/ { h = $2 }
  END { print x, y, w, h }')
check "main is mapped" is_mapped "$main"
check "main is 920x620 (is ${width}x${height})" test "$width" -eq 920 -a "$height" -eq 620
check "main is centred (at $x,$y on ${screen_width}x${screen_height})" \
  test "$x" -eq $(((screen_width - 920) / 2)) -a "$y" -eq $(((screen_height - 620) / 2))
check "the overlay window exists unmapped" is_unmapped "${overlay:-none}"
check "the notes window exists unmapped" is_unmapped "${notes:-none}"
hints=$(xprop -id "$main" WM_NORMAL_HINTS _MOTIF_WM_HINTS)
check "main asks for its size limits 560x360 to 1440x900" \
  bash -c "grep -q 'minimum size: 560 by 360' <<<'$hints' && grep -q 'maximum size: 1440 by 900' <<<'$hints'"
check "main asks for no decorations" bash -c "grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<'$hints'"

# The main page rendered: its part of the screen is not one flat colour.
rendered() {
  import -window root -crop "920x620+$x+$y" +repage "$work/main.png" 2>/dev/null || return 1
  colours=$(convert "$work/main.png" -format %k info: 2>/dev/null)
  ((${colours:-0} > 8))
}
colours=0
wait_for 30 rendered
check "the main page is rendered (the screenshot of main has $colours colours)" test "$colours" -gt 8

check "the debug log got the start-up line" wait_for 10 bash -c "(( \$(grep -cxF '$startup_line' '$debug_log') > $lines_before ))"

# A close request on main hides it; the program keeps running.
"$close_request" "$main"
check "a close request hides main" wait_for 10 is_unmapped "$main"
sleep 0.5
check "the program still runs after the close request" alive
check "main still exists after the close request" test "$(window_id Quillo)" = "$main"

# A second start hands over, exits 0 and brings main back; it makes no window of its own.
timeout 30 "$quillo" >"$work/second.out" 2>"$work/second.err"
second_status=$?
check "a second start exits 0 (status $second_status)" test "$second_status" -eq 0
check "the second start shows main again" wait_for 10 is_mapped "$main"
check "the second start made no window of its own" test "$(window_count Quillo)" -eq 1
check "the first instance still runs" alive

# Global shortcuts answer while another program's window has the focus.
check "every default shortcut registered (standard error names no failure)" \
  bash -c "! grep -q 'Failed to register\|No overlay toggle' '$work/quillo.err'"
xmessage -name quillo-e2e-other -geometry 300x100+0+0 "another program" 2>/dev/null &
other_pid=$!
other_window() { xdotool search --classname '^quillo-e2e-other$' 2>/dev/null | head -n 1; }
focus_other() {
  local window
  window=$(other_window)
  [[ -n $window ]] && xdotool windowfocus --sync "$window" 2>/dev/null
}
has_other_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$(other_window)" ]]; }
has_other() { [[ -n $(other_window) ]]; }
check "another program's window appears" wait_for 10 has_other
focus_other
check "the other window has the focus" has_other_focus
xdotool key alt+n
check "Alt+N shows the notes window" wait_for 10 is_mapped "${notes:-none}"
focus_other
check "the other window has the focus again" has_other_focus
xdotool key alt+n
check "Alt+N again hides the notes window" wait_for 10 is_unmapped "${notes:-none}"

focus_other
: >"$events_log"
xdotool keydown F6
sleep 1.5  # past the display's auto-repeat delay
xdotool keyup F6
count_events() { awk -v line="* $1" '$0 == line { n++ } END { print n + 0 }' "$events_log"; }
has_events() { [[ $(count_events "$1") -eq $2 ]]; }
check "holding F6 sends one overlay:record-start" wait_for 5 has_events overlay:record-start 1
check "letting F6 go sends one overlay:record-stop" wait_for 5 has_events overlay:record-stop 1
sleep 0.5
check "and nothing more (starts: $(count_events overlay:record-start), stops: $(count_events overlay:record-stop))" \
  test "$(count_events overlay:record-start)" -eq 1 -a "$(count_events overlay:record-stop)" -eq 1
kill "$other_pid" 2>/dev/null
wait "$other_pid" 2>/dev/null

if ((failures)); then
  echo "--- standard error of the program"
  cat "$work/quillo.err"
  echo "e2e: $failures check(s) failed"
  exit 1
fi
echo "e2e: all checks passed"

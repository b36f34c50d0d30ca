#!/usr/bin/env bash
# Without an X display the program says on standard error why dictated text cannot reach other
# applications: in a Wayland-only session (a headless weston, DISPLAY unset) it names the
# session and runs on, its pages loaded; with no display at all it ends with status 101.
source "$(dirname "$0")/../lib.sh"

wayland_line='No X display (a Wayland-only session): dictated text cannot reach other applications, only the notes window. Start Quillo in an X11 session or with XWayland (DISPLAY set).'
plain_line='No X display: dictated text cannot reach other applications, only the notes window.'
said() { grep -qxF "$1" "$work/quillo.err"; }

socket=wayland-quillo-e2e
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$work/weston.log" 2>&1 &
on_exit "kill $!"
has_socket() { [[ -S $XDG_RUNTIME_DIR/$socket ]]; }
if wait_for 15 has_socket; then
  pass "weston serves a Wayland display"
else
  fail "weston serves a Wayland display"
  cat "$work/weston.log"
  finish
fi

env -u DISPLAY WAYLAND_DISPLAY="$socket" QUILLO_TEST_EVENT_LOG="$events_log" "$quillo" >>"$work/quillo.out" 2>>"$work/quillo.err" &
pid=$!
check "Wayland only: standard error says why text cannot reach other applications" wait_for 30 said "$wayland_line"
page_started() { grep -qs '^invoke set_recent_transcription' "$events_log"; }
check "Wayland only: the main page starts" wait_for 60 page_started
check "Wayland only: the program runs on" alive
stop_quillo

: >"$work/quillo.err"
env -u DISPLAY -u WAYLAND_DISPLAY "$quillo" >>"$work/quillo.out" 2>>"$work/quillo.err"
status=$?
check "no display at all: the program ends with status 101 (it ended with $status)" test "$status" -eq 101
check "no display at all: standard error says text cannot reach other applications" said "$plain_line"
check "no display at all: ... and that the display cannot be opened" grep -q 'cannot open the display' "$work/quillo.err"

finish

#!/usr/bin/env bash
# The three real windows of a first run under openbox. The onboarding draws the window's bar: it
# moves the undecorated main window, minimises it and closes (hides) it. A press and release on a
# bar (the onboarding's, the notes window's), however short, leaves no move running: the window
# stays where it is while the pointer moves on. The key the onboarding saves reaches the notes
# window at once, without a restart: its Polish transform sends its request with that key to the
# speech-service stand-in.
source "$(dirname "$0")/../lib.sh"

key=gsk_e2eWindowsKey0123456789
notes_dir=$work/notes
mkdir -p "$notes_dir"
shots=${QUILLO_SCREENSHOT_DIR:-}
shoot() { [[ -n $shots ]] && mkdir -p "$shots" && import -window root "$shots/$1.png" 2>/dev/null; }

start_speech_stand_in "$key" || finish
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
on_exit "kill $openbox_pid; wait $openbox_pid"
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
check "openbox manages the screen" wait_for 15 wm_running
start_quillo QUILLO_GROQ_BASE_URL="$groq_url" QUILLO_NOTES_DATA_DIR="$notes_dir"
check "the onboarding is rendered" wait_for 30 main_rendered "$work/onboarding.png"
sleep 1
shoot 6-after-onboarding-bar

origin_of() { xwininfo -id "$1" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }'; }
is_at() { [[ $(origin_of "$1") == "$2" ]]; }
# drag_by <window> <x> <y> <dx> <dy>: the primary button held on the window's point while the
# pointer moves on by dx, dy in five steps (relative ones: the window moves with it), then
# released.
drag_by() {
  local step
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.5
  for step in 1 2 3 4 5; do
    xdotool mousemove_relative -- $(($4 / 5)) $(($5 / 5))
    sleep 0.2
  done
  xdotool mouseup 1
}
# quick_clicks_leave_no_move <window> <x> <y> <what>: five presses and releases with no pause on
# the point; after each the pointer goes 90 px on and the window must stay where it was.
quick_clicks_leave_no_move() {
  local window=$1 x=$2 y=$3 what=$4 trial place held=0
  for trial in 1 2 3 4 5; do
    place=$(origin_of "$window")
    xdotool mousemove --window "$window" "$x" "$y"
    sleep 0.3
    xdotool mousedown 1 mouseup 1
    sleep 0.5
    xdotool mousemove_relative 90 90
    sleep 0.5
    xdotool mousemove_relative -- -90 -90
    sleep 0.3
    is_at "$window" "$place" || { held=$((held + 1)); echo "  $what: trial $trial moved the window from $place to $(origin_of "$window")"; xdotool click 1; }
  done
  ((held == 0))
}

# The onboarding's bar: its empty stretch moves the window.
before=$(origin_of "$main")
read -r bx by <<<"$before"
drag_by "$main" 460 19 60 40
check "a drag on the onboarding's bar moves the main window (from $before)" wait_for 5 is_at "$main" "$((bx + 60)) $((by + 40))"
check "a quick click on the onboarding's bar leaves no move running" quick_clicks_leave_no_move "$main" 460 19 "the onboarding's bar"
# Its minimise and close buttons (the bar's right end); a second start brings the window back.
second_start() { timeout 30 "$quillo" >>"$work/second.out" 2>>"$work/second.err"; }
xdotool mousemove --window "$main" 810 19
sleep 0.3
xdotool click 1
check "the onboarding's minimise button minimises the main window" wait_for 10 is_unmapped "$main"
second_start
check "a second start shows it again" wait_for 10 is_mapped "$main"
wait_for 10 main_rendered "$work/onboarding-again.png"
xdotool mousemove --window "$main" 898 19
sleep 0.3
xdotool click 1
check "the onboarding's close button hides the main window" wait_for 10 is_unmapped "$main"
check "the program still runs" alive
second_start
check "a second start shows it again" wait_for 10 is_mapped "$main"
xdotool windowactivate --sync "$main" 2>/dev/null
check "the onboarding is rendered again" wait_for 30 main_rendered "$work/onboarding-back.png"

check "the first run's onboarding is passed, saving the key" complete_onboarding "$key"

# The notes window, open since the start, gets the key the onboarding saved.
check "Alt+N shows the notes window" show_notes
notes_size() { xwininfo -id "$notes" | awk -F': *' '/Width/ { w = $2 } /Height/ { h = $2 } END { print w "x" h }'; }
notes_rendered() { window_rendered "$notes" "$(notes_size)" "$work/notes.png"; }
check "the notes page shows" wait_for 30 notes_rendered
check "a quick click on the notes window's bar leaves no move running" quick_clicks_leave_no_move "$notes" 300 22 "the notes bar"
xdotool windowactivate --sync "$notes" 2>/dev/null
xdotool mousemove --window "$notes" 500 300 click 1
saves() { count_matches "$events_log" -x 'invoke quillo_notes_save_all'; }
saved_since() { (($(saves) > $1)); }
before_saves=$(saves)
xdotool key ctrl+n
check "Ctrl+N makes a note" wait_for 15 saved_since "$before_saves"
xdotool type --delay 20 "polish these words"
store_has() { grep -qF "$1" "$notes_dir/notes.json"; }
check "the note holds the words" wait_for 15 store_has "polish these words"
# The Transforms toggle on the title row opens the bar; Polish is its first chip.
xdotool mousemove --window "$notes" 631 65 click 1
sleep 1
chat_requests() { count_matches "$work/groq-requests.jsonl" -F '{"route":"POST /openai/v1/chat/completions","authorized":true}'; }
has_chat_request() { (($(chat_requests) > 0)); }
xdotool mousemove --window "$notes" 323 483 click 1
check "the notes window's Polish sends its request with the onboarding's key, without a restart" wait_for 15 has_chat_request
shoot 2-after-notes-transform
((failures)) && sed 's/^/  speech-service stand-in got: /' "$work/groq-requests.jsonl"
finish

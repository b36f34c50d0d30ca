#!/usr/bin/env bash
# The main window's shell in the whole program: the page's start-up pushes, a shortcut captured on
# the shortcuts page working with another program focused, a refused one taken back, both kept
# across a restart, close-to-hide, and the help page's Copy. Presses land on the points the
# Chromium test measured at the window's size (tests/e2e/main-window-boxes.json).
source "$(dirname "$0")/../lib.sh"

boxes=$e2e_root/tests/e2e/main-window-boxes.json
shots=${QUILLO_SHOTS_DIR:-}
point() { python3 -c 'import json, sys; p = json.load(open(sys.argv[1]))[sys.argv[2]]; print(p["x"], p["y"])' "$boxes" "$1"; }
main_origin() { xwininfo -id "$main" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print x, y }'; }
# press <box name>: a left click on the point inside main.
press() {
  local px py ox oy
  read -r px py < <(point "$1")
  read -r ox oy < <(main_origin)
  xdotool mousemove --sync $((ox + px)) $((oy + py)) click 1
}
placement_pushed() { grep -qs '^\* overlay:placement-changed {"placement":"bottom-center"}$' "$events_log"; }
toggles() { count_events overlay:toggle; }
# key_elsewhere <keys...>: each key pressed while the other program's window has the focus.
key_elsewhere() {
  focus_other
  for key in "$@"; do xdotool key "$key"; done
}
# The toggle shortcut's effect: <keys> pressed elsewhere, then Ctrl+Alt+K as the barrier that
# shows every earlier key has been handled.
toggles_after() {
  : >"$events_log"
  key_elsewhere "$@" ctrl+alt+k
  wait_for 10 bash -c "grep -qxF '* overlay:toggle' '$events_log'"
  toggles
}
# True once Ctrl+Alt+K, pressed elsewhere, toggles (the page's push has been applied).
ctrl_alt_k_toggles() {
  : >"$events_log"
  key_elsewhere ctrl+alt+k
  wait_for 2 bash -c "grep -qxF '* overlay:toggle' '$events_log'"
}
focus_main() { xdotool windowfocus --sync "$main" 2>/dev/null; }
# The newest state the page reported after the newest overlay action is one its dictation rests
# in: recording (the start has ended), idle, cancelled, or an error shown.
dictation_at_rest() {
  local newest
  newest=$(awk '/^\* overlay:action / { state = "" } /^\* overlay:(state|error) / { state = $0 } END { print state }' "$events_log")
  [[ $newest =~ ^\*\ overlay:state\ \{\"state\":\"(recording|idle|cancelled)\"\}$ || $newest == '* overlay:error '* ]]
}
capture_on_toggle_row() {
  focus_main
  press shortcutsEntry
  press toggleShortcut
  xdotool key "$1"
}

start_speech_stand_in gsk_e2eShellKey0123456789 || finish
start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "the page pushes the overlay placement at start" wait_for 30 placement_pushed
check "the first run's onboarding is passed" complete_onboarding gsk_e2eShellKey0123456789
overlay=$(window_id "Quillo Overlay")
check "first start: the overlay is shown" wait_for 10 is_mapped "${overlay:-none}"
check "first start: the autostart entry is written" wait_for 10 test -s "$XDG_CONFIG_HOME/autostart/quillo.desktop"
check "another program's window appears" start_other_window

# Ctrl+Alt+K captured on the toggle row replaces Alt+X.
capture_on_toggle_row ctrl+alt+k
check "the captured Ctrl+Alt+K comes into force" wait_for 20 ctrl_alt_k_toggles
count=$(toggles_after alt+x)
check "Ctrl+Alt+K toggles with another window focused, Alt+X does nothing (toggles: $count)" test "$count" -eq 1

# F5 alone is refused by the native side: the page takes Ctrl+Alt+K back, F5 does nothing.
capture_on_toggle_row F5
count=$(toggles_after F5)
check "F5 does nothing and Ctrl+Alt+K still toggles (toggles: $count)" test "$count" -eq 1
[[ -n $shots ]] && mkdir -p "$shots" && import -window "$main" "$shots/e2e-shortcut-refused.png" 2>/dev/null

# A restart: the stored shortcut comes back into force from the page's start-up push. The
# toggles start and stop dictations, whose recordings go to the stand-in too.
stop_quillo
: >"$events_log"
start_quillo QUILLO_GROQ_BASE_URL="$groq_url"
check "after a restart the page pushes again" wait_for 30 placement_pushed
check "after a restart the stored Ctrl+Alt+K comes into force" wait_for 20 ctrl_alt_k_toggles
count=$(toggles_after alt+x)
check "after a restart Ctrl+Alt+K toggles and Alt+X does not (toggles: $count)" test "$count" -eq 1

# The title bar's Close hides main; Alt+H brings it back, as does a second start. The page drops
# the history action while a step of its dictation runs, so Alt+H waits until the dictation the
# last toggle began or ended has come to rest.
check "the dictation of the last toggle comes to rest" wait_for 30 dictation_at_rest
focus_main
press closeButton
check "Close hides main" wait_for 10 is_unmapped "$main"
check "the program still runs" alive
key_elsewhere alt+h
check "Alt+H shows main again" wait_for 10 is_mapped "$main"
focus_main
press closeButton
check "Close hides main again" wait_for 10 is_unmapped "$main"
timeout 30 "$quillo" >/dev/null 2>&1
check "a second start shows main" wait_for 10 is_mapped "$main"

# Help: Copy puts the support address on the clipboard.
focus_main
press helpEntry
read -r ox oy < <(main_origin)
xdotool mousemove --sync $((ox + 550)) $((oy + 300))
for _ in $(seq 15); do xdotool click 5; done
clipboard_is_support() { [[ $(timeout 5 xclip -o -selection clipboard 2>/dev/null) == support@quillo.app ]]; }
press helpCopy
check "Help's Copy puts the support address on the clipboard" wait_for 10 clipboard_is_support

# At 700 pixels wide the narrow header replaces the sidebar.
xdotool windowsize --sync "$main" 700 620
read -r width < <(xwininfo -id "$main" | awk -F': *' '/^  Width/ { print $2 }')
check "main is 700 pixels wide (is $width)" test "$width" -eq 700
if [[ -n $shots ]]; then
  sleep 0.5 # the page lays itself out for the new width
  import -window "$main" "$shots/e2e-narrow-700x620.png" 2>/dev/null
fi

finish

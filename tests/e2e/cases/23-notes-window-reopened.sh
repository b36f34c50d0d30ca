#!/usr/bin/env bash
# The notes window closed by a close request and opened again: it comes back from its start-up
# definition (its minimum size, its transparent visual) at the size and place the user gave it,
# not at a smaller default, and the first click into its page acts.
source "$(dirname "$0")/../lib.sh"

start_quillo
place_of() { xwininfo -id "$1" | awk -F': *' '/Width/ { w = $2 } /Height/ { h = $2 } /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 } END { print w "x" h "+" x "+" y }'; }
size_of() { place_of "$1" | cut -d+ -f1; }
minimum_of() { xprop -id "$1" WM_NORMAL_HINTS | awk '/minimum size/ { print $(NF - 2) "x" $NF }'; }
depth_of() { xwininfo -id "$1" | awk -F': *' '/Depth/ { print $2 }'; }
rendered() { window_rendered "$notes" "$(size_of "$notes")" "$work/notes.png"; }

check "Alt+N shows the notes window" show_notes
check "at its start-up size, with its minimum" test "$(size_of "$notes") $(minimum_of "$notes")" = "780x580 640x480"
first_depth=$(depth_of "$notes")
check "the notes page shows" wait_for 30 rendered
# A note, so the title row and its tools are there; the window is then made larger.
xdotool mousemove --window "$notes" 500 300 click 1
xdotool key ctrl+n
xdotool windowsize "$notes" 900 640
is_size() { [[ $(size_of "$notes") == "$1" ]]; }
check "the window takes the size it is given" wait_for 5 is_size 900x640
before=$(place_of "$notes")
"$close_request" "$notes"
is_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
check "a close request closes it" wait_for 10 is_gone "$notes"

check "Alt+N makes it again" show_notes
check "at the size and place it had when it closed ($before)" test "$(place_of "$notes")" = "$before"
check "with its minimum" test "$(minimum_of "$notes")" = "640x480"
check "and its start-up window's visual (depth $first_depth)" test "$(depth_of "$notes")" = "$first_depth"
check "the notes page shows again" wait_for 30 rendered
sleep 1
# The first click, on the title row's Transforms toggle, opens the transforms bar at the foot of
# the editor area: where the empty editor was one flat colour, the bar's model choice shows.
# Where the toggle is and where the bar shows follow the window's size (at 900 px the tools
# stand on the title row, at its right end).
read -r width height < <(size_of "$notes" | tr x ' ')
foot_inked() {
  window_png "$notes" "${width}x$height" "$work/after.png" &&
    (($(convert "$work/after.png" -crop "$((width - 300))x40+290+$((height - 115))" -format %k info: 2>/dev/null || echo 0) > 8))
}
foot_empty() { ! foot_inked; }
check "the foot of the editor area is empty before" foot_empty
xdotool mousemove --window "$notes" $((width - 155)) 66 click 1
check "the first click after it was made again opens the transforms bar" wait_for 5 foot_inked
if [[ -n ${QUILLO_SHOTS_DIR:-} ]]; then
  mkdir -p "$QUILLO_SHOTS_DIR" && cp "$work/after.png" "$QUILLO_SHOTS_DIR/e2e-notes-reopened-${width}x$height.png"
fi
finish
